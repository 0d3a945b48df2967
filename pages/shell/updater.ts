// Updater (loaded on demand). `check` asks the update server; when it answers
// with a newer version, `downloadAndInstall` fetches that version, verifies its
// signature and puts it in place of the running program.
import { invoke } from './core';

export interface UpdateMetadata {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export interface Update extends UpdateMetadata {
  downloadAndInstall(): Promise<void>;
}

export async function check(options: { headers?: Record<string, string>; timeout?: number } = {}): Promise<Update | null> {
  const found = await invoke<UpdateMetadata | null>('plugin:updater|check', options);
  if (!found) return null;
  return {
    ...found,
    // The shell keeps the update that this check found; it installs exactly that one.
    downloadAndInstall: async () => {
      await invoke<null>('plugin:updater|download_and_install', { version: found.version });
    },
  };
}
