// File and message dialogs (loaded on demand).
import { invoke } from './core';

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface OpenDialogOptions extends SaveDialogOptions {
  multiple?: boolean;
  directory?: boolean;
}

/** The chosen path, or null when the user cancelled. */
export const save = (options: SaveDialogOptions = {}) => invoke<string | null>('plugin:dialog|save', { options });

/** The chosen path (a list with `multiple`), or null when the user cancelled. */
export const open = (options: OpenDialogOptions = {}) => invoke<string | string[] | null>('plugin:dialog|open', { options });

export const message = (text: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}) =>
  invoke<null>('plugin:dialog|message', { message: text, ...options });
