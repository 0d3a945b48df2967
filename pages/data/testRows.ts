// Row builders for unit tests: a plain live task or list that each test bends to its case.
import type { ListRow, TodoRow } from './backend';

/** An open, top-level, undated task in list 1; the fields given replace the defaults. */
export function todoRow(fields: Partial<TodoRow> & { id: number }): TodoRow {
  return {
    list_id: 1,
    parent_id: null,
    title: `t${fields.id}`,
    note: '',
    due_at: null,
    repeat_rule: null,
    flagged: 0,
    priority: 0,
    completed: 0,
    completed_at: null,
    notified_at: null,
    sort_order: 0,
    created_at: '2025-01-01 00:00:00',
    updated_at: '2025-01-01 00:00:00',
    deleted_at: null,
    ...fields,
  };
}

/** A list that is not the default one, ordered by its id; the fields given replace the defaults. */
export function listRow(fields: Partial<ListRow> & { id: number }): ListRow {
  return { name: `L${fields.id}`, sort_order: fields.id, is_default: 0, created_at: '2025-01-01 00:00:00', ...fields };
}

/**
 * The text of a backup file holding lists 10 "家" (the default) and 11 "公司" with the
 * given task rows, and no tags or images.
 */
export function twoListBackupText(todos: object[]): string {
  return JSON.stringify({
    app: 'brisklist',
    version: 1,
    exported_at: '2025-02-01 12:00:00',
    data: {
      lists: [
        { id: 10, name: '家', sort_order: 0, is_default: 1, created_at: '2025-01-01 08:00:00' },
        { id: 11, name: '公司', sort_order: 1, is_default: 0, created_at: '2025-01-01 08:00:00' },
      ],
      todos,
      tags: [],
      todo_tags: [],
      images: [],
    },
  });
}
