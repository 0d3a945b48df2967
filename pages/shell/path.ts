// Path queries (loaded on demand).
import { invoke } from './core';

export const appDataDir = () => invoke<string>('plugin:path|resolve_directory', { directory: 'AppData' });
export const join = (...paths: string[]) => invoke<string>('plugin:path|join', { paths });
