// Light, dark and "follow the system" themes: the class "dark" on the root
// element, and the native window frame to match (main window only).
import { setWindowTheme } from './bridge';
import { readSetting, settingKeys } from './storage';
import type { Theme } from './types';

const darkQuery = '(prefers-color-scheme: dark)';

export function readThemeSetting(): Theme {
  const stored = readSetting(settingKeys.theme);
  return stored === 'dark' || stored === 'system' ? stored : 'light';
}

export function nextTheme(theme: Theme): Theme {
  return theme === 'light' ? 'dark' : theme === 'dark' ? 'system' : 'light';
}

function systemPrefersDark(): boolean {
  try {
    return globalThis.matchMedia?.(darkQuery).matches === true;
  } catch {
    return false;
  }
}

export function isDarkTheme(theme: Theme): boolean {
  return theme === 'dark' || (theme === 'system' && systemPrefersDark());
}

/** Two frames at 60 Hz, for engines without animation frames. */
const twoFramesMs = 32;

function afterTwoFrames(run: () => void): void {
  const raf = globalThis.requestAnimationFrame;
  if (typeof raf !== 'function') {
    setTimeout(run, twoFramesMs);
    return;
  }
  raf(() => raf(() => run()));
}

/**
 * Puts the page in the light or dark theme at once (transitions paused for two
 * frames). `ownsWindowFrame` is true for the main page only: the quick panel must
 * not reset the main window's frame.
 */
export interface ThemeLook {
  dark: boolean;
  /** The user chose light or dark (not "system"): the window frame follows that choice. */
  explicit: boolean;
  ownsWindowFrame: boolean;
}

export function applyTheme({ dark, explicit, ownsWindowFrame }: ThemeLook): void {
  const root = globalThis.document?.documentElement;
  if (root) {
    root.classList.add('theme-switching');
    root.classList.toggle('dark', dark);
  }
  if (ownsWindowFrame) void setWindowTheme(explicit ? dark : null);
  if (root) afterTwoFrames(() => root.classList.remove('theme-switching'));
}

let systemThemeWatched = false;

/**
 * Follows the system colour scheme while the theme is "system"; once per page,
 * the listener lives as long as the page.
 */
export function watchSystemTheme(currentTheme: () => Theme, { ownsWindowFrame }: Pick<ThemeLook, 'ownsWindowFrame'>): void {
  if (systemThemeWatched) return;
  let query: MediaQueryList;
  try {
    if (typeof globalThis.matchMedia !== 'function') return;
    query = globalThis.matchMedia(darkQuery);
  } catch {
    return;
  }
  systemThemeWatched = true;
  query.addEventListener('change', (e) => {
    if (currentTheme() === 'system') applyTheme({ dark: e.matches, explicit: false, ownsWindowFrame });
  });
}
