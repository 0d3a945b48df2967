// Text typed into the detail panel's title or note field that its task does not
// hold yet: the fields write when they are left, and a page reloaded, closed or
// hidden (the desktop window closed to the tray, the program quitting) with the
// caret still in a field never leaves it. The panel then writes the text at
// once, and keeps it in local storage as a draft until that write is done: an
// IndexedDB write started as a page goes away often never finishes, and a quitting
// program may end before its write; local storage is written on the spot. The next
// start writes whatever draft is still there.
//
// A draft holds each field's stored text beside the typed one and is written
// only over that stored text: when the write did land, or the task was changed
// elsewhere meanwhile, the draft is dropped unused.
import type { TodoRow } from '../data';
import type { TodoPatch } from '../store';
import { readSetting, removeSetting, writeSetting } from '../store/storage';
import { noteChange, titleChange } from './fieldCommits';

export const typedDraftKey = 'brisklist-detail-draft';

export interface FieldDraft {
  /** The stored text when the draft was made. */
  from: string;
  /** The text to write. */
  to: string;
}

export interface TypedDraft {
  id: number;
  title?: FieldDraft;
  note?: FieldDraft;
}

export interface TypedText {
  title?: string;
  note?: string;
}

/** The draft of what leaving the fields would write for `todo`; null when that is nothing. */
export function draftOf(todo: Pick<TodoRow, 'id' | 'title' | 'note'>, typed: TypedText): TypedDraft | null {
  const title = typed.title === undefined ? null : titleChange(todo, typed.title)?.title;
  const note = typed.note === undefined ? null : noteChange(todo, typed.note)?.note;
  if (typeof title !== 'string' && typeof note !== 'string') return null;
  const draft: TypedDraft = { id: todo.id };
  if (typeof title === 'string') draft.title = { from: todo.title, to: title };
  if (typeof note === 'string') draft.note = { from: todo.note, to: note };
  return draft;
}

/** The patch of the draft's fields that still hold their stored text in `todo`; null when none does. */
export function draftPatch(todo: Pick<TodoRow, 'title' | 'note'>, draft: TypedDraft): TodoPatch | null {
  const patch: TodoPatch = {};
  if (draft.title && todo.title === draft.title.from) patch.title = draft.title.to;
  if (draft.note && todo.note === draft.note.from) patch.note = draft.note.to;
  return Object.keys(patch).length > 0 ? patch : null;
}

/** Everything the draft writes (for the row it was just made from, whose fields all hold their `from`). */
function draftWrites(draft: TypedDraft): TodoPatch {
  const patch: TodoPatch = {};
  if (draft.title) patch.title = draft.title.to;
  if (draft.note) patch.note = draft.note.to;
  return patch;
}

export function keepDraft(draft: TypedDraft): void {
  writeSetting(typedDraftKey, JSON.stringify(draft));
}

/** Drops the stored draft, only when it is still `draft` (a later one stays). */
export function dropDraft(draft: TypedDraft): void {
  if (readSetting(typedDraftKey) === JSON.stringify(draft)) removeSetting(typedDraftKey);
}

const isFieldDraft = (v: unknown): v is FieldDraft =>
  typeof v === 'object' && v !== null && typeof (v as FieldDraft).from === 'string' && typeof (v as FieldDraft).to === 'string';

/** The stored draft; an unreadable one is dropped. */
export function readDraft(): TypedDraft | null {
  const text = readSetting(typedDraftKey);
  if (text === null) return null;
  try {
    const v = JSON.parse(text) as Record<string, unknown>;
    if (
      Number.isInteger(v.id) &&
      (v.title === undefined || isFieldDraft(v.title)) &&
      (v.note === undefined || isFieldDraft(v.note))
    ) {
      return v as unknown as TypedDraft;
    }
  } catch {
    // handled below
  }
  removeSetting(typedDraftKey);
  return null;
}

export interface TypedFor extends TypedText {
  id: number;
}

export interface TypedWriterSource {
  /** The typed text not yet written, with its task; null when there is none. */
  typed(): TypedFor | null;
  /** The task as the store holds it now. */
  row(id: number): Pick<TodoRow, 'id' | 'title' | 'note'> | undefined;
  /** Writes the patch; the store holds the written row once it resolves. */
  write(id: number, patch: TodoPatch): Promise<void>;
}

/**
 * Writes typed text at once, one write at a time. A write asked for while one runs
 * follows it, with the text typed by then: a web page's writes may land in any
 * order, and keys that reach a hidden page after its first write (they were still
 * queued when the window went) must not be overwritten by it. `write` answers when
 * every write asked for so far is done.
 */
export function typedWriter(source: TypedWriterSource): { write(): Promise<void> } {
  let running: Promise<void> | undefined;
  let again = false;
  const writeOnce = async () => {
    const pending = source.typed();
    const row = pending ? source.row(pending.id) : undefined;
    const draft = pending && row ? draftOf(row, pending) : null;
    if (!draft) return;
    keepDraft(draft);
    await source.write(draft.id, draftWrites(draft));
    dropDraft(draft);
  };
  return {
    write() {
      if (running) {
        again = true;
        return running;
      }
      const run = async () => {
        try {
          do {
            again = false;
            await writeOnce();
          } while (again);
        } finally {
          running = undefined;
        }
      };
      running = run();
      return running;
    },
  };
}
