// In a plain browser the data live in the browser's storage, which every tab shares
// and which can refuse a write (a full quota, say). The database keeps such writes in
// the page and tries them again (data/browserBackend.ts); this tells the user, as a
// toast, what became of them. And when another tab restores a backup, this page
// reads its data again before its next write may go through.
import { onDataReplaced, onSaveProblem, type SaveProblem } from '../data';
import { errorMessage } from '../shell/core';
import { failureText } from './runAction';
import type { TaskStore } from './types';

/** Why the storage refused: a full quota in words, anything else as the browser said it. */
function refusalText(error: unknown): string {
  if (error instanceof Error && error.name === 'QuotaExceededError') return '浏览器存储空间不足';
  // The sentence goes on after it.
  return errorMessage(error).replace(/[\s.。]+$/, '');
}

export function saveProblemToast(problem: SaveProblem): { message: string; duration?: number } {
  switch (problem.kind) {
    case 'unsaved':
      // Stays until the writes are stored (the toast below replaces it) or the user closes it.
      return {
        message: `保存失败：${refusalText(problem.error)}。修改暂留在本页并会自动重试，请先不要关闭或刷新页面`,
        duration: Infinity,
      };
    case 'saved':
      return { message: '暂留在本页的修改已保存' };
    case 'dropped':
      return { message: `另一个标签页同时修改了数据，本页 ${problem.count} 项未保存的修改无法保留，已显示最新数据` };
  }
}

/**
 * Shows every save problem of the page's database as a toast of the store; after
 * dropped writes the store reloads, since it shows rows that are gone. Yields the removal.
 */
export function showSaveProblems(state: () => Pick<TaskStore, 'showToast' | 'refreshAll'>): () => void {
  return onSaveProblem((problem) => {
    state().showToast(saveProblemToast(problem));
    if (problem.kind !== 'dropped') return;
    state()
      .refreshAll({ thumbsTouched: true })
      .catch(() => {
        // A reload that fails leaves the rows shown; the toast has said they are stale.
      });
  });
}

export const reloadedAfterRestoreMessage = '另一个标签页从备份恢复了数据，本页已重新载入';
export const refusedBeforeReloadMessage = '另一个标签页从备份恢复了数据，本页已重新载入；刚才的修改未执行，请重试';

/**
 * Reads the data again when another tab has replaced them from a backup: the
 * selection (whose row may now be another task) is cleared, the open recycle bin
 * re-read, and the toast (whose undo belongs to the rows before) replaced by the
 * notice. The database refuses this page's writes until the reload is done.
 * Yields the removal.
 */
export function reloadWhenReplaced(
  state: () => Pick<TaskStore, 'showToast' | 'refreshAll' | 'select' | 'openRecycle' | 'recycleOpen'>,
): () => void {
  // Notices that come while a reload runs are taken by one more reload after it: its
  // reads then start after the newest restore was caught up with.
  let next: (() => number) | null = null;
  let running = false;
  const drain = async () => {
    running = true;
    while (next) {
      const reloaded = next;
      next = null;
      try {
        state().select(null);
        await state().refreshAll({ thumbsTouched: true });
        if (state().recycleOpen) await state().openRecycle();
        const refused = reloaded();
        state().showToast({ message: refused > 0 ? refusedBeforeReloadMessage : reloadedAfterRestoreMessage });
      } catch (error) {
        // The writes stay refused, with a message that says so; the next one asks again.
        state().showToast({ message: failureText(error) });
      }
    }
    running = false;
  };
  return onDataReplaced((reloaded) => {
    next = reloaded;
    if (!running) void drain();
  });
}
