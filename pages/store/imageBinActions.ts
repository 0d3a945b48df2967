// Task images (the thumbnail map is adjusted in place rather than re-read whole:
// thumbnails are large texts) and the recycle bin.
import * as repo from '../data';
import { emitDataChanged } from './bridge';
import type { StoreContext } from './context';
import { loadThumbs, withThumbs } from './reads';
import type { TaskActions } from './types';

type ImageBinActionNames =
  | 'loadImages'
  | 'addTodoImage'
  | 'removeTodoImage'
  | 'openImagePreview'
  | 'closePreview'
  | 'openRecycle'
  | 'closeRecycle'
  | 'restoreFromBin'
  | 'purgeFromBin'
  | 'emptyBin';

export const binRowGoneMessage = '该待办已被彻底删除，无法恢复';

export function createImageBinActions({ set, get }: StoreContext): Pick<TaskActions, ImageBinActionNames> {
  /** The bin as the dialog shows it, the count, the live tasks and all thumbnails, in one update. */
  async function reloadAfterBinChange(): Promise<void> {
    const [deletedItems, todos, thumbs] = await Promise.all([repo.listDeletedTodos(), repo.getAllTodos(), loadThumbs()]);
    set({ deletedItems, recycleCount: deletedItems.length, todos, thumbs });
  }

  return {
    async loadImages(todoId) {
      set({ images: await repo.getImages(todoId) });
    },

    async addTodoImage(todoId, fileName, dataUrl) {
      const thumb = await repo.makeThumbnail(dataUrl);
      const imageId = await repo.addImage(todoId, fileName, dataUrl, thumb);
      const images = await repo.getImages(todoId);
      const { thumbs } = get();
      set({ images, thumbs: withThumbs(thumbs, todoId, [...(thumbs[todoId] ?? []), { id: imageId, src: thumb }]) });
      void emitDataChanged({ thumbsTouched: true });
    },

    async removeTodoImage(imageId) {
      const row = await repo.deleteImageById(imageId);
      if (!row) return;
      const images = await repo.getImages(row.todo_id);
      const { thumbs } = get();
      set({
        images,
        thumbs: withThumbs(
          thumbs,
          row.todo_id,
          (thumbs[row.todo_id] ?? []).filter((t) => t.id !== imageId),
        ),
      });
      void emitDataChanged({ thumbsTouched: true });
      get().showToast({
        message: '已删除图片',
        undo: async () => {
          await repo.restoreImage(row);
          const [again, items] = await Promise.all([repo.getImages(row.todo_id), repo.getThumbsByTodo(row.todo_id)]);
          set({ images: again, thumbs: withThumbs(get().thumbs, row.todo_id, items) });
        },
      });
    },

    async openImagePreview(imageId, name) {
      const src = await repo.getImageDataById(imageId);
      if (!src) return;
      set({ preview: { src, name: name || '图片预览' } });
    },

    closePreview() {
      set({ preview: null });
    },

    async openRecycle() {
      const deletedItems = await repo.listDeletedTodos();
      set({ recycleOpen: true, deletedItems });
    },

    closeRecycle() {
      set({ recycleOpen: false, deletedItems: [] });
    },

    async restoreFromBin(id) {
      const row = await repo.getTodo(id);
      if (!row) {
        // Purged meanwhile (by the other window or an expiry): there is nothing to restore.
        await reloadAfterBinChange();
        get().showToast({ message: binRowGoneMessage });
        return;
      }
      let chosen = id;
      let parentInstead = false;
      if (row.parent_id !== null) {
        const parent = await repo.getTodo(row.parent_id);
        if (parent && parent.deleted_at !== null) {
          chosen = parent.id;
          parentInstead = true;
        }
      }
      await repo.restoreSoftDeleted(chosen);
      await reloadAfterBinChange();
      void emitDataChanged({ thumbsTouched: true });
      get().showToast({ message: parentInstead ? '父任务在回收站，已一并恢复到原列表' : '已恢复到原列表' });
    },

    async purgeFromBin(id) {
      await repo.purgeTodo(id);
      await reloadAfterBinChange();
      void emitDataChanged({ thumbsTouched: true });
      get().showToast({ message: '已彻底删除' });
    },

    async emptyBin() {
      await repo.purgeAllDeleted();
      const [todos, thumbs] = await Promise.all([repo.getAllTodos(), loadThumbs()]);
      set({ deletedItems: [], recycleCount: 0, todos, thumbs });
      void emitDataChanged({ thumbsTouched: true });
      get().showToast({ message: '回收站已清空' });
    },
  };
}
