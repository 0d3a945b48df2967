import { describe, expect, it } from 'vitest';
import type { BrowserSqlBackend } from './browserBackend';
import { idbImageKey, memoryKv } from './kvStore';
import { schemaSql, splitStatements } from './schema';
import { createTestBackend, loadNodeEngine } from './testBackend';

/** A stored database image made by an older build, with one row in todos and images. */
async function oldImage(todosExtra: string, imagesExtra: string, version: number): Promise<Uint8Array> {
  const SQL = await loadNodeEngine();
  const db = new SQL.Database();
  db.run(`CREATE TABLE lists (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0,
    is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
  CREATE TABLE todos (id INTEGER PRIMARY KEY AUTOINCREMENT, list_id INTEGER NOT NULL REFERENCES lists(id) ON DELETE CASCADE,
    parent_id INTEGER REFERENCES todos(id), title TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', due_at TEXT, repeat_rule TEXT,
    flagged INTEGER NOT NULL DEFAULT 0, priority INTEGER NOT NULL DEFAULT 0, completed INTEGER NOT NULL DEFAULT 0,
    completed_at TEXT, notified_at TEXT, sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))${todosExtra});
  CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
    file_name TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))${imagesExtra});
  INSERT INTO lists (id, name) VALUES (1, 'l');
  INSERT INTO todos (id, list_id, title) VALUES (1, 1, 't');
  INSERT INTO images (id, todo_id, file_name) VALUES (1, 1, 'a.png');
  PRAGMA user_version = ${version};`);
  const image = db.export();
  db.close();
  return image;
}

/** Starts a page on the given stored image; `runs` are the statements its start wrote, in order. */
async function startWith(image: Uint8Array | null): Promise<{ backend: BrowserSqlBackend; runs: string[] }> {
  const kv = memoryKv();
  if (image) kv.data.set(idbImageKey, image);
  const backend = await createTestBackend(kv);
  const runs = (await kv.read(0)).records.flatMap(([, record]) => record.statements.map(([sql]) => sql));
  return { backend, runs };
}

const columns = async (b: BrowserSqlBackend, table: string) =>
  (await b.select<{ name: string }>(`PRAGMA table_info(${table})`)).map((r) => r.name.toLowerCase());

describe('migrations', () => {
  it.each([
    { name: 'a brand-new database only records version 2', image: async () => null, runs: ['PRAGMA user_version = 2'] },
    {
      name: 'version 0 without the columns gains all three',
      image: () => oldImage('', '', 0),
      runs: [
        'ALTER TABLE todos ADD COLUMN deleted_at TEXT',
        'ALTER TABLE images ADD COLUMN data TEXT',
        'ALTER TABLE images ADD COLUMN thumb TEXT',
        'PRAGMA user_version = 2',
      ],
    },
    {
      name: 'version 0 with DELETED_AT in capitals skips that column only',
      image: () => oldImage(', DELETED_AT TEXT', '', 0),
      runs: ['ALTER TABLE images ADD COLUMN data TEXT', 'ALTER TABLE images ADD COLUMN thumb TEXT', 'PRAGMA user_version = 2'],
    },
    {
      name: 'version 1 with images already complete only records the version',
      image: () => oldImage(', deleted_at TEXT', ', data TEXT, thumb TEXT', 1),
      runs: ['PRAGMA user_version = 2'],
    },
    { name: 'version 2 runs nothing', image: () => oldImage(', deleted_at TEXT', ', data TEXT, thumb TEXT', 2), runs: [] },
  ])('$name', async ({ image, runs: wanted }) => {
    const { backend, runs } = await startWith(await image());
    expect(runs).toEqual(wanted);
    expect(await backend.select('PRAGMA user_version')).toEqual([{ user_version: 2 }]);
    expect(await columns(backend, 'todos')).toContain('deleted_at');
    expect(await columns(backend, 'images')).toEqual(expect.arrayContaining(['data', 'thumb']));
  });

  it('keeps old rows, with null in the new columns, and a second start changes nothing', async () => {
    const kv = memoryKv();
    kv.data.set(idbImageKey, await oldImage('', '', 0));
    const first = await createTestBackend(kv);
    expect(await first.select('SELECT id, deleted_at FROM todos')).toEqual([{ id: 1, deleted_at: null }]);
    expect(await first.select('SELECT id, data, thumb FROM images')).toEqual([{ id: 1, data: null, thumb: null }]);
    first.flush();
    await first.lastSave;
    const { runs } = await startWith(kv.data.get(idbImageKey) as Uint8Array);
    expect(runs).toEqual([]);
  });

  it('a brand-new database has the five tables with all columns and the four indexes', async () => {
    const { backend } = await startWith(null);
    const tables = await backend.select<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
    );
    expect(tables.map((t) => t.name)).toEqual(['images', 'lists', 'tags', 'todo_tags', 'todos']);
    expect(await columns(backend, 'todos')).toHaveLength(16);
    expect(await columns(backend, 'images')).toEqual(['id', 'todo_id', 'file_name', 'data', 'thumb', 'sort_order', 'created_at']);
    const indexes = await backend.select<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name",
    );
    expect(indexes.map((i) => i.name)).toEqual(['idx_todo_tags_tag', 'idx_todos_due', 'idx_todos_list', 'idx_todos_parent']);
  });
});

describe('splitStatements', () => {
  it('cuts at every ";", trims and drops empty pieces', () => {
    expect(splitStatements(' a ;;\n b;\n')).toEqual(['a', 'b']);
    const schema = splitStatements(schemaSql);
    expect(schema).toHaveLength(9);
    expect(schema.every((s) => /^CREATE (TABLE|INDEX) IF NOT EXISTS /.test(s))).toBe(true);
  });
});
