// Creating, editing, completing (with repeat roll-over), reordering, moving and
// deleting tasks. Each action writes through the repository, re-reads what it
// touched in one update, then tells the other window. Adding, editing and completing
// a task show the rows the write handed back (or that were read for it), and tell
// the other window, before any full re-read: with thousands of tasks a full re-read
// takes longer than the rest of the action, and it changes nothing on screen unless
// the other window wrote meanwhile.
import * as repo from '../data';
import type { TodoRow } from '../data';
import { emitDataChanged } from './bridge';
import type { StoreContext } from './context';
import { loadAll, loadThumbs, readRecycleCount } from './reads';
import { isDone, listNameOf } from './viewModel';
import type { DropPosition, TaskActions, TaskState, ToastRecord } from './types';

type TaskActionNames =
  | 'addTodo'
  | 'updateTodo'
  | 'toggleTodo'
  | 'batchToggle'
  | 'batchDelete'
  | 'deleteTodo'
  | 'reorderTodo'
  | 'reorderSubtask'
  | 'moveTodoToList'
  | 'clearCompleted'
  | 'addSubtask';

const deletionToastMs = 7000;

/**
 * How long an add's or an edit's full re-read waits once the written row shows.
 * The change event just sent makes the other window reload, in the same web process
 * and through the same SQL facility, and this re-read changes nothing on screen: it
 * lets that reload go first. With 10,000 tasks the quick panel showed a task added
 * in the main window in 127-132 ms with the re-read sent at once, 104 ms with it
 * sent this much later.
 */
export const ownRereadDelayMs = 60;
const displayOrder = (a: TodoRow, b: TodoRow) => b.sort_order - a.sort_order || b.id - a.id;

export const vanishedTagMessage = '所选标签已被删除，待办未添加';

export const deletedManyMessage = (count: number) => `已删除 ${count} 项（可在回收站恢复）`;

/** The ids in display order with the dragged one put above or below the target; null when the target is missing. */
function reordered(siblings: TodoRow[], dragged: TodoRow, targetId: number, position: DropPosition): number[] | null {
  const order = siblings.filter((t) => t.id !== dragged.id).sort(displayOrder);
  const at = order.findIndex((t) => t.id === targetId);
  if (at < 0) return null;
  order.splice(position === 'below' ? at + 1 : at, 0, dragged);
  return order.map((t) => t.id);
}

export function createTaskActions({ set, get }: StoreContext): Pick<TaskActions, TaskActionNames> {
  const togglesInFlight = new Set<number>();
  /** The batch actions running now: a second start of one of them while it runs does nothing. */
  const batchInFlight = new Set<'toggle' | 'delete'>();

  const find = (id: number) => get().todos.find((t) => t.id === id);

  /** The tasks with the given rows put in place of those with the same ids (no order field changes). */
  const withRows = (todos: TodoRow[], rows: TodoRow[]): TodoRow[] => {
    const fresh = new Map(rows.map((r) => [r.id, r]));
    return todos.map((t) => fresh.get(t.id) ?? t);
  };

  /**
   * Updates that showed rows of the action's own write without a full re-read. A
   * full re-read sent before one of them may be older than what shows.
   */
  let writesShown = 0;

  function showWritten(partial: Partial<TaskState>): void {
    writesShown++;
    set(partial);
  }

  /**
   * The full re-read of an action whose written rows already show. It waits a
   * moment first (see `ownRereadDelayMs`); its answer is dropped when a later
   * write's rows showed meanwhile, since it may predate that write, and that
   * action's own re-read follows. Nothing of this action's own is lost: it shows.
   */
  async function rereadAfterShown<T>(read: () => Promise<T>, apply: (fresh: T) => void): Promise<void> {
    await new Promise((resolve) => setTimeout(resolve, ownRereadDelayMs));
    const shownBefore = writesShown;
    const fresh = await read();
    if (writesShown === shownBefore) apply(fresh);
  }

  /** The tasks with a new row put where a re-read places it (`getAllTodos` order). */
  const withNewRow = (todos: TodoRow[], row: TodoRow): TodoRow[] => {
    let at = todos.findIndex((t) => displayOrder(row, t) < 0);
    if (at < 0) at = todos.length;
    return [...todos.slice(0, at), row, ...todos.slice(at)];
  };

  /**
   * The next instance of a repeating task about to be completed, from the store's
   * state as it is now; the repository creates it together with the completion.
   */
  function planRollOver(row: TodoRow): repo.NextInstance | null {
    if (!row.repeat_rule || !row.due_at) return null;
    const next = repo.nextDueAt(row.due_at, row.repeat_rule);
    if (!next) return null;
    const { todos, todoTags } = get();
    const tagIdsOf = (id: number) => todoTags.filter((l) => l.todo_id === id).map((l) => l.tag_id);
    const subtasks =
      row.parent_id === null ? todos.filter((t) => t.parent_id === row.id).sort((a, b) => a.sort_order - b.sort_order) : [];
    return {
      listId: row.list_id,
      title: row.title,
      options: {
        flagged: row.flagged,
        priority: row.priority,
        note: row.note,
        repeat_rule: row.repeat_rule,
        parent_id: row.parent_id,
        due_at: next,
        tagIds: tagIdsOf(row.id),
      },
      subtasks: subtasks.map((sub) => ({
        title: sub.title,
        options: { flagged: sub.flagged, priority: sub.priority, note: sub.note, tagIds: tagIdsOf(sub.id) },
      })),
    };
  }

  async function deleteMany(listed: number[]): Promise<void> {
    await repo.softDeleteMany(listed);
    const affected = new Set(listed);
    for (const t of get().todos) if (t.parent_id !== null && affected.has(t.parent_id)) affected.add(t.id);
    const [todos, recycleCount] = await Promise.all([repo.getAllTodos(), readRecycleCount()]);
    const { selectedId } = get();
    set({ todos, recycleCount, selectedId: selectedId !== null && affected.has(selectedId) ? null : selectedId });
    void emitDataChanged();
    get().showToast({
      message: deletedManyMessage(listed.length),
      kind: 'delete',
      count: listed.length,
      duration: deletionToastMs,
      undo: async () => {
        await repo.restoreSoftDeletedMany(listed);
        await reloadTodosAndBin();
      },
    });
  }

  /**
   * A completion that failed wrote nothing; the store is re-read (a tag deleted
   * by the other window, say) so that the retry plans from what is there.
   */
  async function reloadAfterFailure(write: Promise<void>): Promise<void> {
    try {
      await write;
    } catch (error) {
      await reloadTodosAndLinks().catch(() => undefined);
      throw error;
    }
  }

  async function reloadTodosAndLinks(): Promise<void> {
    const [todos, todoTags] = await Promise.all([repo.getAllTodos(), repo.getAllTodoTags()]);
    set({ todos, todoTags });
  }

  async function reloadTodosAndBin(): Promise<void> {
    const [todos, recycleCount] = await Promise.all([repo.getAllTodos(), readRecycleCount()]);
    set({ todos, recycleCount });
  }

  return {
    async addTodo(title, options = {}) {
      const trimmed = title.trim();
      if (!trimmed) return;
      const { listId: wanted, ...createOptions } = options;
      const state = get();
      let listId: number | null;
      let seeded = false;
      if (wanted != null && state.lists.some((l) => l.id === wanted)) listId = wanted;
      else if (state.view.type === 'list') listId = state.view.id;
      else {
        if (get().lists.length === 0) {
          await repo.seedIfEmpty();
          seeded = true;
        }
        listId = (await repo.getDefaultList())?.id ?? get().lists[0]?.id ?? null;
      }
      if (listId === null) return;
      let created: TodoRow;
      try {
        created = await repo.createTodoRow(listId, trimmed, createOptions);
      } catch (error) {
        // Nothing of the task was kept; show what the database holds now, and
        // name a tag that went away meanwhile as the reason.
        const [todos, todoTags, tags] = await Promise.all([repo.getAllTodos(), repo.getAllTodoTags(), repo.getTags()]);
        set({ todos, todoTags, tags });
        const known = new Set(tags.map((t) => t.id));
        if ((createOptions.tagIds ?? []).some((id) => !known.has(id))) throw new Error(vanishedTagMessage, { cause: error });
        throw error;
      }
      if (!seeded) {
        // The new task shows at once from the row the write handed back, and the
        // other window starts its reload meanwhile; the full re-read below finds the
        // same rows unless the other window wrote too, and then renders nothing new.
        const links = createOptions.tagIds?.length ? await repo.getTodoTagsOf(created.id) : [];
        const held = get();
        showWritten({
          todos: withNewRow(held.todos, created),
          todoTags: links.length ? [...held.todoTags, ...links] : held.todoTags,
        });
        void emitDataChanged();
        await rereadAfterShown(
          () => Promise.all([repo.getAllTodos(), repo.getAllTodoTags()]),
          ([todos, todoTags]) => set({ todos, todoTags }),
        );
        return;
      }
      const [todos, todoTags, lists] = await Promise.all([repo.getAllTodos(), repo.getAllTodoTags(), repo.getLists()]);
      set({ todos, todoTags, lists });
      void emitDataChanged();
    },

    async updateTodo(id, patch) {
      let written = patch;
      const current = find(id);
      // A changed due time must remind again.
      if (patch.due_at !== undefined && current && current.due_at !== patch.due_at) {
        written = { ...patch, notified_at: null };
      }
      const row = await repo.updateTodo(id, written);
      // As with adding: the row the write handed back shows and the other window is
      // told, unless the row's place in the order moved, which the full re-read gives.
      const early = row !== undefined && current !== undefined && row.sort_order === current.sort_order;
      if (!early) {
        set({ todos: await repo.getAllTodos() });
        void emitDataChanged();
        return;
      }
      showWritten({ todos: withRows(get().todos, [row]) });
      void emitDataChanged();
      await rereadAfterShown(repo.getAllTodos, (todos) => set({ todos }));
    },

    async toggleTodo(id) {
      // A double click must complete (and roll over) a task once.
      if (togglesInFlight.has(id)) return;
      togglesInFlight.add(id);
      try {
        const before = find(id);
        if (!before) return;
        const completing = !isDone(before);
        // The completion and the next instance commit together: a failure leaves
        // the task open with nothing created, so a retry creates exactly one.
        const next = completing ? planRollOver(before) : null;
        await reloadAfterFailure(repo.setTodoCompleted(id, completing, next));
        // Without a next instance the write touched the task and its subtasks only:
        // re-reading those keeps a click quick in a list of thousands of tasks.
        if (next) await reloadTodosAndLinks();
        else showWritten({ todos: withRows(get().todos, await repo.getTodoWithSubtasks(id)) });
        void emitDataChanged();
      } finally {
        togglesInFlight.delete(id);
      }
    },

    async batchToggle(ids) {
      if (ids.length === 0) return;
      // Two overlapping runs would both see a repeating task open and roll it over twice.
      if (batchInFlight.has('toggle')) return;
      batchInFlight.add('toggle');
      try {
        const wanted = new Set(ids);
        const opening = get().todos.filter((t) => wanted.has(t.id) && !isDone(t));
        const next = opening.map(planRollOver).filter((n): n is repo.NextInstance => n !== null);
        await reloadAfterFailure(repo.setTodosCompleted(ids, true, next));
        await reloadTodosAndLinks();
        void emitDataChanged();
      } finally {
        batchInFlight.delete('toggle');
      }
    },

    async batchDelete(ids) {
      if (ids.length === 0) return;
      if (batchInFlight.has('delete')) return;
      batchInFlight.add('delete');
      try {
        await deleteMany([...ids]);
      } finally {
        batchInFlight.delete('delete');
      }
    },

    async deleteTodo(id) {
      const row = find(id);
      if (!row) return;
      await repo.softDeleteTodo(id);
      const affected = new Set([
        id,
        ...get()
          .todos.filter((t) => t.parent_id === id)
          .map((t) => t.id),
      ]);
      const [todos, recycleCount] = await Promise.all([repo.getAllTodos(), readRecycleCount()]);
      const { selectedId } = get();
      set({ todos, recycleCount, selectedId: selectedId !== null && affected.has(selectedId) ? null : selectedId });
      void emitDataChanged();

      const ownUndo = async () => {
        await repo.restoreSoftDeleted(id);
        await reloadTodosAndBin();
      };
      // Deletions in quick succession gather in the deletion toast still shown.
      const current = get().toast;
      let toast: ToastRecord;
      if (current?.kind === 'delete' && current.undo) {
        const count = (current.count ?? 1) + 1;
        const earlierUndo = current.undo;
        toast = {
          message: deletedManyMessage(count),
          count,
          undo: async () => {
            await ownUndo();
            await earlierUndo();
          },
          kind: 'delete',
          duration: deletionToastMs,
        };
      } else {
        toast = {
          message: `已删除「${row.title}」（可在回收站恢复）`,
          count: 1,
          undo: ownUndo,
          kind: 'delete',
          duration: deletionToastMs,
        };
      }
      get().showToast(toast);
    },

    async reorderTodo(draggedId, targetId, position) {
      if (draggedId === targetId) return;
      const dragged = find(draggedId);
      const target = find(targetId);
      if (!dragged || !target) return;
      if (dragged.parent_id !== null || target.parent_id !== null) return;
      if (dragged.list_id !== target.list_id || isDone(dragged) || isDone(target)) return;
      const siblings = get().todos.filter((t) => t.list_id === dragged.list_id && t.parent_id === null && !isDone(t));
      const order = reordered(siblings, dragged, targetId, position);
      if (!order) return;
      await repo.setSortOrder(order);
      set({ todos: await repo.getAllTodos() });
      void emitDataChanged();
    },

    async reorderSubtask(draggedId, targetId, position) {
      if (draggedId === targetId) return;
      const dragged = find(draggedId);
      const target = find(targetId);
      if (!dragged || !target || dragged.parent_id === null || dragged.parent_id !== target.parent_id) return;
      const siblings = get().todos.filter((t) => t.parent_id === dragged.parent_id);
      const order = reordered(siblings, dragged, targetId, position);
      if (!order) return;
      await repo.setSortOrder(order);
      // No event: the other window picks the new order up at its next reload.
      set({ todos: await repo.getAllTodos() });
    },

    async moveTodoToList(id, listId) {
      const row = find(id);
      if (!row || row.parent_id !== null || row.list_id === listId) return;
      const from = row.list_id;
      await repo.moveTodoList(id, listId);
      const loaded = await loadAll();
      set(loaded);
      void emitDataChanged();
      const name = listNameOf(loaded.lists, listId);
      get().showToast({
        message: `已移动到「${name}」`,
        undo: async () => {
          await repo.moveTodoList(id, from);
          set(await loadAll());
        },
      });
    },

    async clearCompleted() {
      const { view } = get();
      let scope: number | null;
      if (view.type === 'list') scope = view.id;
      else if (view.type === 'smart' && view.key === 'completed') scope = null;
      else return;
      const snapshot = await repo.snapshotClearCompleted(scope);
      if (snapshot.todos.length === 0) return;
      const cleared = new Set(snapshot.todos.map((t) => t.id));
      await repo.clearCompletedRows(snapshot);
      // The bin count is re-read too: cleared tasks may have been in the bin, and a
      // plain browser gets no own change event to correct the badge.
      const [loaded, thumbs, recycleCount] = await Promise.all([loadAll(), loadThumbs(), readRecycleCount()]);
      const { selectedId } = get();
      set({ ...loaded, thumbs, recycleCount, selectedId: selectedId !== null && cleared.has(selectedId) ? null : selectedId });
      void emitDataChanged({ thumbsTouched: true });
      const count = snapshot.todos.filter((t) => t.parent_id === null).length;
      get().showToast({
        message: `已清除 ${count} 项已完成`,
        undo: async () => {
          await repo.restoreClearCompleted(snapshot);
          const [again, againThumbs, againCount] = await Promise.all([loadAll(), loadThumbs(), readRecycleCount()]);
          set({ ...again, thumbs: againThumbs, recycleCount: againCount });
        },
      });
    },

    async addSubtask(parentId, title) {
      const parent = find(parentId);
      const trimmed = title.trim();
      if (!parent || !trimmed) return;
      await repo.createTodo(parent.list_id, trimmed, { parent_id: parentId });
      set({ todos: await repo.getAllTodos() });
      void emitDataChanged();
    },
  };
}
