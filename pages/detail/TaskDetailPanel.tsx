// The task editor in the slide-over. Every control writes through a store action
// the moment it changes; only the title and the note are typed into fields of
// their own, written on blur and, for the task being left, when the panel
// switches to another task or closes. While it slides out the panel keeps
// showing the last task, so its content does not vanish mid-animation.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import type { TodoRow, TodoTagRow } from '../data/backend';
import { subtasksOf, tagLinksOf } from '../store/rowIndex';
import { runAction, useTaskStore, type TodoPatch } from '../store';
import { onExitRequested } from '../shell/core';
import { pressedKey } from '../ui/keys';
import { CloseButton } from '../ui/CloseButton';
import { priorityStyles } from '../ui/priorityStyles';
import { Card, cardClass, cardShapeClass } from './Card';
import { DueCard } from './DueCard';
import { ImageCard } from './ImageCard';
import { RepeatCard } from './RepeatCard';
import { SlideOver } from './SlideOver';
import { SubtaskCard } from './SubtaskCard';
import { TagCard } from './TagCard';
import { noteChange, titleChange } from './fieldCommits';
import { draftPatch, dropDraft, readDraft, typedWriter, type TypedFor } from './typedDraft';
import { useAutoGrow } from './useAutoGrow';

export const titleMaxPx = 138;
export const noteMaxPx = 77;

const priorityValues = [0, 1, 2, 3];
const noRows: TodoRow[] = [];
const noLinks: TodoTagRow[] = [];

const fieldClass = 'block w-full resize-none bg-transparent outline-none placeholder:text-slate-400';
const selectClass =
  'w-full rounded-md border border-slate-200 bg-white px-2 py-1 text-slate-700 outline-none focus:border-sky-300';

export function TaskDetailPanel() {
  const lists = useTaskStore((s) => s.lists);
  const tags = useTaskStore((s) => s.tags);
  const selectedId = useTaskStore((s) => s.selectedId);
  const select = useTaskStore((s) => s.select);
  const updateTodo = useTaskStore((s) => s.updateTodo);
  const moveTodoToList = useTaskStore((s) => s.moveTodoToList);
  const deleteTodo = useTaskStore((s) => s.deleteTodo);

  // The panel reads only its own task's rows from the store, not the whole table:
  // with 10,000 tasks every write elsewhere re-rendered it (and scanned the table
  // three times over) even while it was closed. A re-read keeps the rows that did
  // not change (store/stableRows.ts), so these selections stay equal across it.
  const selected = useTaskStore((s) => (s.selectedId === null ? undefined : s.todos.find((t) => t.id === s.selectedId)));
  // The last selected task, kept so that a closing panel keeps its content.
  const [lastShown, setLastShown] = useState(selected);
  if (selected && selected !== lastShown) setLastShown(selected);
  const todo = selected ?? lastShown;
  const parentId = todo?.parent_id ?? null;
  const ownId = todo && todo.parent_id === null ? todo.id : null;
  const parent = useTaskStore((s) => (parentId === null ? undefined : s.todos.find((t) => t.id === parentId)));
  const subtaskRows = useTaskStore(useShallow((s) => (ownId === null ? noRows : subtasksOf(s.todos, ownId))));
  const links = useTaskStore(useShallow((s) => (todo ? tagLinksOf(s.todoTags, todo.id) : noLinks)));

  const [title, setTitle] = useState(() => selected?.title ?? '');
  const [note, setNote] = useState(() => selected?.note ?? '');
  const [menuOpen, setMenuOpen] = useState(false);
  const [newTag, setNewTag] = useState('');
  const [subDraft, setSubDraft] = useState('');
  const titleRef = useRef<HTMLTextAreaElement>(null);
  const noteRef = useRef<HTMLTextAreaElement>(null);
  useAutoGrow(titleRef, title, titleMaxPx);
  useAutoGrow(noteRef, note, noteMaxPx);

  // A newly selected task brings its own texts (the new tag input keeps its text).
  const [loadedFor, setLoadedFor] = useState(selectedId);
  if (selectedId !== loadedFor) {
    setLoadedFor(selectedId);
    if (selectedId !== null) {
      setTitle(selected?.title ?? '');
      setNote(selected?.note ?? '');
      setMenuOpen(false);
      setSubDraft('');
    }
  }

  // Text typed into the title or note field and not yet written, with its task.
  // Only typed text is ever written: a field left untouched must not put its old
  // text back over a change that reached the store meanwhile (the other window,
  // a restored backup).
  const typed = useRef<TypedFor | null>(null);

  // Leaving a task (another one selected, or the panel closed) writes what was
  // typed for it, never for the task now selected; a task that left the store
  // meanwhile (deleted) gets nothing.
  useEffect(() => {
    const pending = typed.current;
    if (!pending || pending.id === selectedId) return;
    typed.current = null;
    const left = useTaskStore.getState().todos.find((t) => t.id === pending.id);
    if (!left) return;
    const titlePatch = pending.title === undefined ? null : titleChange(left, pending.title);
    if (titlePatch) runAction(updateTodo(left.id, titlePatch));
    const notePatch = pending.note === undefined ? null : noteChange(left, pending.note);
    if (notePatch) runAction(updateTodo(left.id, notePatch));
  }, [selectedId, updateTodo]);

  // A hidden or departing page, or a quitting program, writes the typed text at
  // once, with a draft kept until the write is done (typedDraft.ts); the next
  // start writes a draft left over. Keys still queued for the page when its window
  // hid arrive after that write: typed into a hidden page, they are written too.
  const writer = useMemo(
    () =>
      typedWriter({
        typed: () => typed.current,
        row: (id) => useTaskStore.getState().todos.find((t) => t.id === id),
        write: (id, patch) => updateTodo(id, patch),
      }),
    [updateTodo],
  );
  useEffect(() => {
    const saveTyped = () => runAction(writer.write());
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') saveTyped();
    };
    const left = readDraft();
    if (left) {
      const row = useTaskStore.getState().todos.find((t) => t.id === left.id);
      const patch = row ? draftPatch(row, left) : null;
      if (patch) runAction(updateTodo(left.id, patch).then(() => dropDraft(left)));
      else dropDraft(left);
    }
    const stopExit = onExitRequested(() => writer.write().catch(() => undefined));
    window.addEventListener('pagehide', saveTyped);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      stopExit();
      window.removeEventListener('pagehide', saveTyped);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [updateTodo, writer]);

  const close = useCallback(() => select(null), [select]);

  const related = useMemo(() => {
    if (!todo) return null;
    const subtasks = [...subtaskRows].sort((a, b) => a.id - b.id);
    const tagIds = links.map((l) => l.tag_id);
    const byId = new Map(tags.map((t) => [t.id, t]));
    const chips = tagIds.flatMap((id) => byId.get(id) ?? []);
    return { parent, subtasks, tagIds: new Set(tagIds), chips };
  }, [todo, parent, subtaskRows, tags, links]);

  if (!todo || !related) return null;

  const write = (patch: TodoPatch) => runAction(updateTodo(todo.id, patch));
  const onType = (field: 'title' | 'note', text: string) => {
    const pending = typed.current?.id === todo.id ? typed.current : { id: todo.id };
    typed.current = { ...pending, [field]: text };
    if (field === 'title') setTitle(text);
    else setNote(text);
    if (document.visibilityState === 'hidden') runAction(writer.write());
  };
  /** The field's typed text, taken out of the pending record. */
  const takeTyped = (field: 'title' | 'note'): string | undefined => {
    const pending = typed.current;
    if (!pending || pending.id !== todo.id) return undefined;
    typed.current = { ...pending, [field]: undefined };
    return pending[field];
  };
  const commitTitle = () => {
    const text = takeTyped('title');
    const patch = text === undefined ? null : titleChange(todo, text);
    if (patch) write(patch);
    // An emptied (or untouched) title goes back to the stored one.
    else setTitle(todo.title);
  };
  const commitNote = () => {
    const text = takeTyped('note');
    const patch = text === undefined ? null : noteChange(todo, text);
    if (patch) write(patch);
    else setNote(todo.note);
  };
  const flagged = Boolean(todo.flagged);

  return (
    <SlideOver open={selected !== undefined} onClose={close}>
      <div className="flex h-full min-h-0 flex-col" data-detail-panel={todo.id}>
        <header className="flex shrink-0 items-center justify-between px-4 py-2.5">
          <span className="text-[11px] text-slate-400">详情</span>
          <CloseButton title="关闭 (Esc)" onClick={close} />
        </header>

        <div className="min-h-0 flex-1 space-y-2 overflow-y-auto px-4 pb-4">
          <Card caption="任务" data="title">
            <textarea
              ref={titleRef}
              rows={1}
              className={`${fieldClass} text-sm font-medium text-slate-800`}
              value={title}
              aria-label="任务标题"
              onChange={(e) => onType('title', e.target.value)}
              onBlur={commitTitle}
              onKeyDown={(e) => {
                // A title is one line: Enter, with any modifier, leaves the field.
                if (pressedKey(e) !== 'Enter') return;
                e.preventDefault();
                e.currentTarget.blur();
              }}
            />
          </Card>

          {todo.parent_id === null && (
            <SubtaskCard parent={todo} subtasks={related.subtasks} draft={subDraft} onDraftChange={setSubDraft} />
          )}

          <div className="flex flex-col gap-2 text-[12.5px]">
            <Card caption="所属列表" data="list">
              {todo.parent_id !== null ? (
                <div className="flex items-start justify-between gap-2">
                  <span className="line-clamp-2 min-w-0 text-slate-600">
                    跟随父任务{related.parent ? `「${related.parent.title}」` : ''}
                  </span>
                  {related.parent && (
                    <button
                      type="button"
                      className="shrink-0 text-[11.5px] text-sky-600 hover:underline"
                      onClick={() => select(todo.parent_id)}
                    >
                      打开父任务
                    </button>
                  )}
                </div>
              ) : (
                <select
                  className={selectClass}
                  value={todo.list_id}
                  aria-label="所属列表"
                  onChange={(e) => runAction(moveTodoToList(todo.id, Number(e.target.value)))}
                >
                  {lists.map((l) => (
                    <option key={l.id} value={l.id}>
                      {l.name}
                    </option>
                  ))}
                </select>
              )}
            </Card>

            <Card caption="备注" data="note">
              <textarea
                ref={noteRef}
                rows={1}
                className={`${fieldClass} text-slate-700`}
                placeholder="添加备注…"
                value={note}
                aria-label="备注"
                onChange={(e) => onType('note', e.target.value)}
                onBlur={commitNote}
              />
            </Card>

            <DueCard todo={todo} />
            <RepeatCard todo={todo} />
            <TagCard
              todo={todo}
              chips={related.chips}
              tagIds={related.tagIds}
              menuOpen={menuOpen}
              onMenuOpenChange={setMenuOpen}
              newTag={newTag}
              onNewTagChange={setNewTag}
            />
            <ImageCard todo={todo} />

            <div className="grid grid-cols-2 gap-2">
              <Card caption="优先级" data="priority">
                <select
                  className={selectClass}
                  value={todo.priority}
                  aria-label="优先级"
                  onChange={(e) => write({ priority: Number(e.target.value) })}
                >
                  {priorityValues.map((p) => (
                    <option key={p} value={p}>
                      {priorityStyles[p].name}
                    </option>
                  ))}
                </select>
              </Card>
              <button
                type="button"
                // One set of colours per state: layered over the plain card's, the
                // style sheet's order, not the class order, would pick the winner.
                className={`${cardShapeClass} text-left transition-colors ${
                  flagged
                    ? 'border-orange-300 bg-orange-50 text-orange-600'
                    : 'border-slate-200 bg-white text-slate-500 hover:border-slate-300'
                }`}
                onClick={() => write({ flagged: flagged ? 0 : 1 })}
                aria-pressed={flagged}
                data-detail-card="flag"
              >
                <div className="mb-1 text-[11px] opacity-70">旗标</div>
                <div>{flagged ? '已旗标' : '无旗标'}</div>
              </button>
            </div>

            <div className={`${cardClass} text-[11.5px] text-slate-400`} data-detail-card="info">
              <div>创建于 {todo.created_at.slice(0, 16)}</div>
              <div>更新于 {todo.updated_at.slice(0, 16)}</div>
            </div>
          </div>
        </div>

        <footer className="shrink-0 border-t border-slate-200 px-4 py-3">
          <button
            type="button"
            className="flex w-full items-center justify-center gap-1 rounded-lg py-1.5 text-[12.5px] text-slate-500 transition-colors hover:bg-red-50 hover:text-red-500"
            onClick={() => runAction(deleteTodo(todo.id))}
          >
            <Trash2 size={13} /> 删除（可在通知条撤销）
          </button>
        </footer>
      </div>
    </SlideOver>
  );
}
