// Local storage that may be missing or throw (blocked storage, private modes):
// a failed read answers null and a failed write is dropped, so every caller can
// take its safe default without a try of its own.

export function readSetting(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Distinguishes "could not read" from "not set", for flags whose safe side is "set". */
export function readSettingOrFail(key: string): { ok: true; value: string | null } | { ok: false } {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return { ok: false };
    return { ok: true, value: storage.getItem(key) };
  } catch {
    return { ok: false };
  }
}

export function writeSetting(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // The state still changes; only its memory across loads is lost.
  }
}

export function removeSetting(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    // As for a failed write.
  }
}

export const settingKeys = {
  theme: 'brisklist-theme',
  sidebarCollapsed: 'brisklist-sidebar-collapsed',
  notifyEnabled: 'brisklist-notify-enabled',
  drawerEnabled: 'brisklist-drawer-enabled',
  onboardingDone: 'brisklist-onboarding-done',
  hintPrefix: 'brisklist-hint-',
} as const;

/** "0" switches a setting off; anything else, no value or a failing storage, on. */
export function readSwitchOn(key: string): boolean {
  return readSetting(key) !== '0';
}

export const isDrawerEnabledSetting = () => readSwitchOn(settingKeys.drawerEnabled);
export const isNotifyEnabledSetting = () => readSwitchOn(settingKeys.notifyEnabled);
