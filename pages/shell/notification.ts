// Desktop notifications (loaded on demand).
import { invoke } from './core';

export type Permission = 'granted' | 'denied' | 'default';

export const isPermissionGranted = () => invoke<boolean>('plugin:notification|is_permission_granted');
export const requestPermission = () => invoke<Permission>('plugin:notification|request_permission');
/**
 * `todo` (a task id) or `view` (a smart view's key): what a click on the notification
 * opens in the main window, where the notification service reports clicks.
 */
export interface NotificationOptions {
  title: string;
  body?: string;
  todo?: number;
  view?: string;
}

export const sendNotification = (options: NotificationOptions) => invoke<null>('plugin:notification|notify', { options });
