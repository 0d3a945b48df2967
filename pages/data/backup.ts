// The backup data: the whole database as one JSON value, its validation with
// messages for the user, and an import that puts the previous rows back when it fails.
import { RollbackFailedError } from './backend';
import { getDb } from './db';
import { type ImageRow, type ListRow, type SqlExecutor, type TagRow, type TodoRow, type TodoTagRow } from './backend';
import { maxBackupId, prepareBackupRows } from './backupCheck';
import { readableImages, readableLists, readableTags, readableTodos } from './readable';
import { insertTodoRawOn, parentsFirst } from './recycleBin';
import { nowText } from './time';

export interface BackupData {
  lists: ListRow[];
  todos: TodoRow[];
  tags: TagRow[];
  todo_tags: TodoTagRow[];
  images: ImageRow[];
}

export interface BackupEnvelope {
  app: string;
  version: number;
  exported_at: string;
  data: BackupData;
}

export const backupMessages = {
  notJson: '文件不是有效的 JSON',
  notBackup: '不是有效的素笺备份文件',
  noLists: '备份文件中没有列表数据',
  incomplete: '备份数据不完整（缺少 todos/tags/关联/图片 部分）',
  badList: '备份数据异常：列表缺少 id 或名称',
  badTodo: '备份数据异常：待办缺少 id、标题或所属列表',
  orphanTodo: '备份数据异常：存在指向不存在列表的待办',
} as const;

export const rollbackFailedMessage = '导入失败且回滚未完成，请立即使用「导出备份」外的最近一次备份文件恢复数据：';

export async function exportAllData(): Promise<BackupData> {
  const db = await getDb();
  const [lists, todos, tags, todo_tags, images] = await Promise.all([
    db.select<ListRow>('SELECT * FROM lists ORDER BY id'),
    db.select<TodoRow>('SELECT * FROM todos ORDER BY id'),
    db.select<TagRow>('SELECT * FROM tags ORDER BY id'),
    db.select<TodoTagRow>('SELECT todo_id, tag_id FROM todo_tags'),
    db.select<ImageRow>('SELECT * FROM images ORDER BY id'),
  ]);
  // Written as the views read them: a value of a kind the tables should never
  // hold (a blob) would make a backup that the import refuses.
  return {
    lists: readableLists(lists),
    todos: readableTodos(todos),
    tags: readableTags(tags),
    todo_tags,
    images: readableImages(images),
  };
}

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === 'object' && value !== null;
}

/** A backup text already read (in pieces, `readBackup`): its value, or its fault as JSON thrown. */
export interface ParsedBackupText {
  value(): unknown;
}

/** Checks a backup text; the first failing check decides the message. */
export function parseBackup(text: string | ParsedBackupText): BackupEnvelope {
  let parsed: unknown;
  try {
    parsed = typeof text === 'string' ? JSON.parse(text) : text.value();
  } catch {
    throw new Error(backupMessages.notJson);
  }
  if (!parsed || !isObject(parsed) || parsed.app !== 'brisklist' || parsed.version !== 1) {
    throw new Error(backupMessages.notBackup);
  }
  const data = parsed.data;
  if (!data || !isObject(data) || !Array.isArray(data.lists)) throw new Error(backupMessages.notBackup);
  const lists: unknown[] = data.lists;
  if (lists.length === 0) throw new Error(backupMessages.noLists);
  if (!['todos', 'tags', 'todo_tags', 'images'].every((k) => Array.isArray(data[k]))) {
    throw new Error(backupMessages.incomplete);
  }
  if (lists.some((l) => !isObject(l) || typeof l.id !== 'number' || typeof l.name !== 'string')) {
    throw new Error(backupMessages.badList);
  }
  const todos = data.todos as unknown[];
  if (
    todos.some((t) => !isObject(t) || typeof t.id !== 'number' || typeof t.title !== 'string' || typeof t.list_id !== 'number')
  ) {
    throw new Error(backupMessages.badTodo);
  }
  const listIds = new Set(lists.map((l) => (l as Loose).id));
  if (todos.some((t) => !listIds.has((t as Loose).list_id))) throw new Error(backupMessages.orphanTodo);
  return parsed as unknown as BackupEnvelope;
}

/** Empties the five tables and fills them with the data, every row keeping its id. */
export async function replaceAllData(data: BackupData): Promise<void> {
  const rows = prepareBackupRows(data);
  const db = await getDb();
  await db.transaction((tx) => replaceAllDataOn(tx, rows), { replacesData: true });
}

/** Writes rows made ready by `prepareBackupRows`: a task or image id stands once among them. */
async function replaceAllDataOn(db: SqlExecutor, data: BackupData): Promise<void> {
  for (const table of ['images', 'todo_tags', 'todos', 'tags', 'lists']) await db.run(`DELETE FROM ${table}`);
  // New rows continue after the highest id a table has held (AUTOINCREMENT keeps it
  // in sqlite_sequence), so an id counter that a file of an older build pushed past
  // what the pages can hold would outlive every later restore. Such a counter starts
  // again from the ids of the rows brought here; one within reach stays, so no id
  // that the replaced rows had is handed out again.
  await db.run('UPDATE sqlite_sequence SET seq = 0 WHERE seq > ?', [maxBackupId]);
  for (const l of data.lists) {
    await db.run('INSERT INTO lists (id, name, sort_order, is_default, created_at) VALUES (?,?,?,?,?)', [
      l.id,
      l.name,
      l.sort_order,
      l.is_default,
      l.created_at,
    ]);
  }
  for (const t of parentsFirst(data.todos)) await insertTodoRawOn(db, t);
  for (const t of data.tags) {
    await db.run('INSERT INTO tags (id, name, color, sort_order) VALUES (?,?,?,?)', [t.id, t.name, t.color, t.sort_order]);
  }
  for (const link of data.todo_tags) {
    await db.run('INSERT OR IGNORE INTO todo_tags (todo_id, tag_id) VALUES (?,?)', [link.todo_id, link.tag_id]);
  }
  for (const img of data.images) {
    await db.run(
      'INSERT OR REPLACE INTO images (id, todo_id, file_name, data, thumb, sort_order, created_at) VALUES (?,?,?,?,?,?,?)',
      [img.id, img.todo_id, img.file_name, img.data, img.thumb ?? null, img.sort_order, img.created_at ?? nowText()],
    );
  }
}

/** What an import stored: its lists, and its top-level tasks (those in the bin included). */
export interface ImportCounts {
  lists: number;
  todos: number;
}

/**
 * Replaces the database with a backup in one transaction: a failure, or the
 * program killed half way, leaves the old data whole. Only when the engine could
 * not even roll back does the user hear that the data may be partly replaced.
 * A file whose rows could not all be shown and kept as written is refused before
 * anything is written (`prepareBackupRows`). Yields the counts read back inside
 * the transaction, so a task id given twice is counted once, as it is stored.
 */
export async function importAllData(data: BackupData): Promise<ImportCounts> {
  const rows = prepareBackupRows(data);
  const db = await getDb();
  let counts: ImportCounts;
  try {
    counts = await db.transaction(
      async (tx) => {
        await replaceAllDataOn(tx, rows);
        const [row] = await tx.select<ImportCounts>(
          'SELECT (SELECT COUNT(*) FROM lists) AS lists, (SELECT COUNT(*) FROM todos WHERE parent_id IS NULL) AS todos',
        );
        return row;
      },
      { replacesData: true },
    );
  } catch (error) {
    if (!(error instanceof RollbackFailedError)) throw error;
    const detail = error.cause instanceof Error ? error.cause.message : String(error.cause);
    throw new Error(rollbackFailedMessage + detail, { cause: error });
  }
  db.flush();
  return counts;
}
