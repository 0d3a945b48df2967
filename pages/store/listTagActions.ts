// Lists and tags. List changes are announced to the other window; tag changes
// are not (it shows them at its next reload).
import * as repo from '../data';
import { emitDataChanged } from './bridge';
import type { StoreContext } from './context';
import { loadAll, readRecycleCount } from './reads';
import type { TaskActions } from './types';

export function createListActions({ set, get }: StoreContext): Pick<TaskActions, 'addList' | 'renameList' | 'removeList'> {
  return {
    async addList(name) {
      await repo.createList(name);
      set({ lists: await repo.getLists() });
      void emitDataChanged();
    },

    async renameList(id, name) {
      await repo.renameList(id, name);
      set({ lists: await repo.getLists() });
      void emitDataChanged();
    },

    async removeList(id, mode) {
      if (get().lists.length <= 1) return;
      const fallback = await repo.getDefaultList();
      const snapshot = await repo.snapshotList(id, mode);
      if (!snapshot || !fallback) return;
      // Moving a list's tasks into itself would delete them with the list.
      if (mode === 'move' && fallback.id === id) return;
      await repo.deleteList(id, mode, fallback.id);
      const [loaded, recycleCount] = await Promise.all([loadAll(), readRecycleCount()]);
      const { view } = get();
      if (view.type === 'list' && view.id === id) set({ view: { type: 'smart', key: 'all' } });
      set({ lists: loaded.lists, todos: loaded.todos, selectedId: null, recycleCount });
      void emitDataChanged();
      get().showToast({
        message: `已删除列表「${snapshot.list.name}」`,
        undo: async () => {
          await repo.restoreListSnapshot(snapshot);
          const [again, againCount] = await Promise.all([loadAll(), readRecycleCount()]);
          set({ ...again, recycleCount: againCount });
        },
      });
    },
  };
}

export function createTagActions({
  set,
  get,
}: StoreContext): Pick<TaskActions, 'addTag' | 'updateTag' | 'removeTag' | 'toggleTodoTag'> {
  return {
    async addTag(name, color) {
      const trimmed = name.trim();
      if (!trimmed) return;
      const palette = repo.tagPalette;
      const chosen = color ?? palette[get().tags.length % palette.length];
      await repo.createTag(trimmed, chosen);
      set({ tags: await repo.getTags() });
    },

    async updateTag(id, changes) {
      await repo.updateTagRow(id, changes);
      set({ tags: await repo.getTags() });
    },

    async removeTag(id) {
      await repo.deleteTagById(id);
      const { view } = get();
      if (view.type === 'tags' && view.ids.includes(id)) {
        const ids = view.ids.filter((t) => t !== id);
        set({ view: ids.length > 0 ? { type: 'tags', ids } : { type: 'smart', key: 'all' } });
      }
      const [tags, todoTags] = await Promise.all([repo.getTags(), repo.getAllTodoTags()]);
      set({ tags, todoTags });
    },

    async toggleTodoTag(todoId, tagId) {
      const carried = get()
        .todoTags.filter((l) => l.todo_id === todoId)
        .map((l) => l.tag_id);
      const next = carried.includes(tagId) ? carried.filter((t) => t !== tagId) : [...carried, tagId];
      await repo.setTodoTags(todoId, next);
      set({ todoTags: await repo.getAllTodoTags() });
    },
  };
}
