// The page's side of updating: ask the shell's updater, install what it finds and
// restart. Two callers share one check at a time: the silent check 8 s after start
// and the settings' manual "检查更新". A caller that arrives while a check runs gets
// that check's result, texts included, whatever its own silent flag was.
//
// Nothing here throws: every outcome is an `UpdateResult`, a silent failure reaches
// only the console.
import { useEffect } from 'react';
import { errorMessage, inShell } from '../shell/core';
import { readSwitchOn } from '../store/storage';
import { useTaskStore } from '../store';

export const autoUpdateKey = 'brisklist-auto-update';
/** How long the updater may take to answer the check. */
export const updateCheckTimeoutMs = 15_000;
/** How long the "installing" toast of a silent check stays. */
export const updateToastMs = 8_000;
/** The start-up check waits this long after the main page mounts, so it never slows the start. */
export const startupCheckDelayMs = 8_000;

export interface UpdateResult {
  /** True only when an update was installed. */
  updated: boolean;
  /** The text the settings show under "应用更新". */
  msg: string;
}

/** Automatic updates are on unless the setting holds "0". */
export function isAutoUpdateOn(): boolean {
  return readSwitchOn(autoUpdateKey);
}

let running: Promise<UpdateResult> | null = null;

export function checkForUpdate(silent: boolean): Promise<UpdateResult> {
  if (running) return running;
  const check = runUpdateCheck(silent).finally(() => {
    running = null;
  });
  running = check;
  return check;
}

export function startupUpdateCheck(): void {
  void checkForUpdate(true);
}

/** Each step's failure has its own wording; this carries the finished text past the outer catch. */
class StepFailure extends Error {}

export async function runUpdateCheck(silent: boolean): Promise<UpdateResult> {
  try {
    const app = await import('../shell/app');
    const updater = await import('../shell/updater');

    let update: Awaited<ReturnType<typeof updater.check>>;
    try {
      const version = await app.getVersion();
      update = await updater.check({ headers: { 'X-App-Version': version }, timeout: updateCheckTimeoutMs });
    } catch (error) {
      const text = errorMessage(error);
      if (silent) console.warn('[updater] check failed (silent):', text);
      throw new StepFailure(`检查更新失败：${text}`);
    }
    if (!update) return { updated: false, msg: '当前已是最新版本' };

    const v = update.version;
    if (silent) {
      useTaskStore.getState().showToast({ message: `发现新版本 v${v}，正在自动安装，完成后将重启应用`, duration: updateToastMs });
    }
    try {
      await update.downloadAndInstall();
    } catch (error) {
      const text = errorMessage(error);
      if (silent) console.warn('[updater] download/install failed (silent):', text);
      throw new StepFailure(`安装更新失败：${text}（当前版本不受影响${silent ? '' : '，可稍后重试'}）`);
    }

    const process = await import('../shell/process');
    await process.relaunch();
    return { updated: true, msg: `已更新至 v${v}，应用将重启` };
  } catch (error) {
    if (error instanceof StepFailure) return { updated: false, msg: error.message };
    const text = errorMessage(error);
    return { updated: false, msg: silent ? text : `检查更新失败：${text}` };
  }
}

/**
 * The one start-up check, scheduled at mount when running in the shell with automatic
 * updates on. The setting is read once: switching it later takes effect at the next start.
 */
export function useStartupUpdateCheck(): void {
  useEffect(() => {
    if (!inShell() || !isAutoUpdateOn()) return;
    const timer = window.setTimeout(startupUpdateCheck, startupCheckDelayMs);
    return () => window.clearTimeout(timer);
  }, []);
}
