// In a plain browser the data live in the browser's storage, which can refuse a
// write (a full quota, say). The database keeps such writes in the page and tries
// them again (data/browserBackend.ts); this tells the user, as a toast, what became
// of them.
import { onSaveProblem, type SaveProblem } from '../data';
import { errorMessage } from '../shell/core';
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
