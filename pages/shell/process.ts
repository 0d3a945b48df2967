// Process control (loaded on demand). The pages only ever restart.
import { invoke } from './core';

export const relaunch = () => invoke<null>('plugin:process|restart');
export const exit = (code = 0) => invoke<null>('plugin:process|exit', { code });
