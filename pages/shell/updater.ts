// Updater (loaded on demand).
import { invoke } from './core';

export interface UpdateMetadata {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export const check = (options: { headers?: Record<string, string>; timeout?: number } = {}) =>
  invoke<UpdateMetadata | null>('plugin:updater|check', options);
export const downloadAndInstall = () => invoke<null>('plugin:updater|download_and_install');
