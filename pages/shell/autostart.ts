// Start at login (loaded on demand); the settings dialog's start-at-login switch is its caller.
import { invoke } from './core';

export const isEnabled = () => invoke<boolean>('plugin:autostart|is_enabled');
export const enable = () => invoke<null>('plugin:autostart|enable');
export const disable = () => invoke<null>('plugin:autostart|disable');
