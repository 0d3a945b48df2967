// Notifications in two worlds: the window shell's notification facility inside
// the desktop program, the web Notifications interface in a plain browser.
// None of these functions ever fails.
import { inShell } from '../shell/core';
import { isNotifyEnabledSetting } from './storage';
import type { NotifyPermission } from './types';

type NotificationApi = typeof import('../shell/notification');

let notificationApi: Promise<NotificationApi> | null = null;

/** The facility's module, loaded on first use so it stays out of the start-up chunk. */
export function loadNotificationApi(): Promise<NotificationApi> {
  if (!notificationApi) {
    const loading = import('../shell/notification');
    notificationApi = loading;
    loading.catch(() => {
      if (notificationApi === loading) notificationApi = null;
    });
  }
  return notificationApi;
}

function webNotification(): typeof Notification | undefined {
  return typeof globalThis.Notification === 'function' ? globalThis.Notification : undefined;
}

/** The permission a page has at load, before anything is asked. */
export function initialNotifyPermission(): NotifyPermission {
  const web = webNotification();
  return web ? (web.permission as NotifyPermission) : 'unsupported';
}

export async function notifyPermissionState(): Promise<NotifyPermission> {
  if (inShell()) {
    try {
      const api = await loadNotificationApi();
      return (await api.isPermissionGranted()) ? 'granted' : 'default';
    } catch {
      return 'unsupported';
    }
  }
  return initialNotifyPermission();
}

export async function askNotifyPermission(): Promise<NotifyPermission> {
  if (inShell()) {
    try {
      const api = await loadNotificationApi();
      return (await api.requestPermission()) === 'granted' ? 'granted' : 'denied';
    } catch {
      return 'denied';
    }
  }
  const web = webNotification();
  if (!web) return 'unsupported';
  try {
    return (await web.requestPermission()) as NotifyPermission;
  } catch {
    return 'denied';
  }
}

/** What a click on a desktop notification opens in the main window: a task. */
export interface NotificationTarget {
  todo: number;
}

export interface NotificationOptions {
  /** Plain browser: runs on a click. */
  onClick?: () => void;
  /** Inside the desktop program: the click is carried out natively, so it is described, not run. */
  opens?: NotificationTarget;
}

export async function showNotification(title: string, body: string, options: NotificationOptions = {}): Promise<void> {
  try {
    if (inShell()) {
      const api = await loadNotificationApi();
      if (!(await api.isPermissionGranted())) return;
      await api.sendNotification({ title, body, ...options.opens });
      return;
    }
    const web = webNotification();
    if (!web || web.permission !== 'granted') return;
    const shown = new web(title, { body });
    const { onClick } = options;
    if (onClick) {
      shown.onclick = () => {
        try {
          globalThis.focus?.();
        } catch {
          // Focusing is a courtesy; the jump below still happens.
        }
        onClick();
        shown.close();
      };
    }
  } catch {
    // The caller never learns whether a notification appeared.
  }
}

/** Whether a reminder scan should notify, given the store's last known permission. */
export function notificationsWanted(storePermission: NotifyPermission): boolean {
  if (!isNotifyEnabledSetting()) return false;
  if (inShell()) return storePermission === 'granted';
  return webNotification()?.permission === 'granted';
}
