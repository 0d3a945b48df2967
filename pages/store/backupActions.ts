// Backup export and restore, reported by toast. A restore replaces every row;
// inside the desktop program the data as they were are written aside first. A
// backup is written and read in pieces (backupFiles.ts).
import * as repo from '../data';
import { inShell, errorMessage } from '../shell/core';
import { failureText } from './runAction';
import { openBackupFile, readBackupText, saveBackupFile, writePreImportSnapshot } from './backupFiles';
import { emitDataChanged } from './bridge';
import type { StoreContext } from './context';
import { loadAll, loadThumbs, readRecycleCount } from './reads';
import type { TaskActions } from './types';

export const importFailedPrefix = '导入失败：';

export function createBackupActions({
  set,
  get,
}: StoreContext): Pick<TaskActions, 'exportBackup' | 'importBackup' | 'restoreFromText'> {
  return {
    async exportBackup() {
      try {
        const place = await saveBackupFile();
        if (place) get().showToast({ message: `备份已导出：${place}` });
      } catch (error) {
        get().showToast({ message: `导出失败：${failureText(error)}` });
      }
    },

    async importBackup(file) {
      let opened;
      try {
        opened = await openBackupFile(file);
      } catch (error) {
        get().showToast({ message: importFailedPrefix + failureText(error) });
        return;
      }
      if (!opened) return;
      try {
        await get().restoreFromText(opened.text);
      } catch (error) {
        get().showToast({ message: importFailedPrefix + failureText(error) });
      }
    },

    async restoreFromText(text) {
      try {
        const { data } = await readBackupText(text);
        if (inShell()) {
          try {
            await writePreImportSnapshot();
          } catch {
            // The snapshot is a courtesy copy; the restore goes on without it.
          }
        }
        // Counted as stored: a task id the file gives twice is one task.
        const { lists: listCount, todos: todoCount } = await repo.importAllData(data);
        // The other window shows rows of the data just replaced, whose ids may now
        // name other tasks: it hears of it at once, not after this page's own reload
        // (all thumbnails, long for a large backup). The tabs of a plain browser
        // learn of it from the database itself.
        void emitDataChanged({ thumbsTouched: true });
        // The bin count is re-read as well: a plain browser gets no own change event.
        const [loaded, thumbs, recycleCount] = await Promise.all([loadAll(), loadThumbs(), readRecycleCount()]);
        set({ ...loaded, thumbs, recycleCount, selectedId: null, images: [] });
        get().showToast({ message: `已从备份恢复：${listCount} 个列表、${todoCount} 条待办` });
      } catch (error) {
        if (errorMessage(error).startsWith(repo.rollbackFailedMessage)) {
          // The data may be partly replaced: show what the database holds now,
          // in both windows, and keep the warning up until the user closes it.
          try {
            const [loaded, thumbs, recycleCount] = await Promise.all([loadAll(), loadThumbs(), readRecycleCount()]);
            set({ ...loaded, thumbs, recycleCount, selectedId: null, images: [] });
            void emitDataChanged({ thumbsTouched: true });
          } catch {
            // The warning below says what to do either way.
          }
          get().showToast({ message: importFailedPrefix + failureText(error), duration: Infinity });
          throw error;
        }
        get().showToast({ message: importFailedPrefix + failureText(error) });
        // Rejecting lets a caller that waits (the WebDAV restore) tell failure from success.
        throw error;
      }
    },
  };
}
