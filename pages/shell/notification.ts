// Desktop notifications (loaded on demand).
import { invoke } from './core';

export type Permission = 'granted' | 'denied' | 'default';

export const isPermissionGranted = () => invoke<boolean>('plugin:notification|is_permission_granted');
export const requestPermission = () => invoke<Permission>('plugin:notification|request_permission');
export const sendNotification = (options: { title: string; body?: string }) =>
  invoke<null>('plugin:notification|notify', { options });
