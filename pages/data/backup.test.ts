import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backupMessages, exportAllData, importAllData, parseBackup, rollbackFailedMessage, type BackupData } from './backup';
import { persistDelayMs, type BrowserSqlBackend } from './browserBackend';
import { memoryKv } from './kvStore';
import { createTestBackend, installTestDb } from './testBackend';
import { errorMessage } from '../shell/core';
import { setDbForTests } from './db';
import { type DbBackend } from './backend';

let db: BrowserSqlBackend;
let kv: ReturnType<typeof memoryKv>;
beforeEach(async () => {
  kv = memoryKv();
  db = await createTestBackend(kv);
  setDbForTests(db);
});
afterEach(() => vi.restoreAllMocks());

/** A small database with a bit of everything: bin, subtask, links, images. */
async function fill(target: DbBackend = db): Promise<void> {
  await target.run(
    "INSERT INTO lists (id, name, sort_order, is_default, created_at) VALUES (1, '我的待办', 0, 1, '2025-01-01 00:00:00'), (3, '工作', 1, 0, '2025-01-02 00:00:00')",
  );
  await target.run(`INSERT INTO todos (id, list_id, parent_id, title, note, due_at, repeat_rule, flagged, priority, completed, completed_at, notified_at, sort_order, created_at, updated_at, deleted_at) VALUES
    (2, 1, NULL, '父', 'n', '2025-03-07', 'weekly', 1, 3, 0, NULL, NULL, 1700000000000, '2025-01-03 00:00:00', '2025-01-04 00:00:00', NULL),
    (5, 1, 2, '子', '', '2025-03-07 09:00:00', NULL, 0, 0, 1, '2025-01-05 01:02:03.456', '2025-01-05 00:00:00', 2, '2025-01-03 00:00:00', '2025-01-05 00:00:00', NULL),
    (7, 3, NULL, '回收站', '', NULL, NULL, 0, 1, 0, NULL, NULL, 3, '2025-01-03 00:00:00', '2025-01-06 00:00:00', '2025-01-06 00:00:00')`);
  await target.run("INSERT INTO tags (id, name, color, sort_order) VALUES (4, '重要', '#E24B4A', 1)");
  await target.run('INSERT INTO todo_tags (todo_id, tag_id) VALUES (5, 4), (7, 4)');
  await target.run(
    "INSERT INTO images (id, todo_id, file_name, data, thumb, sort_order, created_at) VALUES (6, 7, 'a.png', 'data:image/png;base64,AAAA', NULL, 1, '2025-01-07 00:00:00')",
  );
}

const envelope = (data: unknown, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ app: 'brisklist', version: 1, exported_at: '2025-01-01 00:00:00', data, ...extra });
const list = { id: 1, name: 'l' };
const todo = { id: 1, title: 't', list_id: 1 };
const full = (over: Record<string, unknown> = {}) => ({
  lists: [list],
  todos: [todo],
  tags: [],
  todo_tags: [],
  images: [],
  ...over,
});

describe('parseBackup', () => {
  it.each([
    { name: 'not JSON', text: '{', message: backupMessages.notJson },
    { name: 'an empty array', text: '[]', message: backupMessages.notBackup },
    { name: 'an empty object', text: '{}', message: backupMessages.notBackup },
    { name: 'null', text: 'null', message: backupMessages.notBackup },
    { name: 'another app', text: JSON.stringify({ app: 'other', version: 1, data: full() }), message: backupMessages.notBackup },
    { name: 'version as text', text: envelope(full(), { version: '1' }), message: backupMessages.notBackup },
    { name: 'version 2', text: envelope(full(), { version: 2 }), message: backupMessages.notBackup },
    { name: 'no data', text: envelope(null), message: backupMessages.notBackup },
    { name: 'lists not an array', text: envelope(full({ lists: {} })), message: backupMessages.notBackup },
    { name: 'empty lists win over missing todos', text: envelope({ lists: [] }), message: backupMessages.noLists },
    { name: 'images missing', text: envelope(full({ images: undefined })), message: backupMessages.incomplete },
    { name: 'todo_tags not an array', text: envelope(full({ todo_tags: 'x' })), message: backupMessages.incomplete },
    { name: 'a list entry that is no object', text: envelope(full({ lists: [list, 3] })), message: backupMessages.badList },
    { name: 'a list id as text', text: envelope(full({ lists: [{ id: '1', name: 'l' }] })), message: backupMessages.badList },
    { name: 'a list without a name', text: envelope(full({ lists: [{ id: 1 }] })), message: backupMessages.badList },
    { name: 'a todo entry that is null', text: envelope(full({ todos: [null] })), message: backupMessages.badTodo },
    { name: 'a todo without a title', text: envelope(full({ todos: [{ id: 1, list_id: 1 }] })), message: backupMessages.badTodo },
    {
      name: 'a todo list_id as text',
      text: envelope(full({ todos: [{ ...todo, list_id: '9' }] })),
      message: backupMessages.badTodo,
    },
    {
      name: 'a todo in a list the file lacks',
      text: envelope(full({ todos: [{ ...todo, list_id: 9 }] })),
      message: backupMessages.orphanTodo,
    },
  ])('rejects $name', ({ text, message }) => {
    expect(() => parseBackup(text)).toThrow(new Error(message));
  });

  it('yields the whole object, extra keys included, and leaves dangling links to the import', () => {
    const data = full({ todo_tags: [{ todo_id: 1, tag_id: 99 }], extra: true });
    expect(parseBackup(envelope(data, { note: 'x' }))).toEqual({
      app: 'brisklist',
      version: 1,
      exported_at: '2025-01-01 00:00:00',
      data,
      note: 'x',
    });
  });
});

describe('export and import', () => {
  it('export → import → export gives every row back identical', async () => {
    await fill();
    const first = await exportAllData();
    expect(first.todos.map((t) => t.id)).toEqual([2, 5, 7]);
    await db.run('DELETE FROM todos WHERE id = 5');
    await db.run("INSERT INTO lists (name) VALUES ('多余')");
    await importAllData(parseBackup(envelope(first)).data);
    expect(await exportAllData()).toEqual(first);
  });

  it('imports subtasks before parents no matter the file order, links once, the later image of an id, and a missing created_at', async () => {
    const data = {
      lists: [{ id: 1, name: 'l', sort_order: 0, is_default: 1, created_at: '2025-01-01 00:00:00' }],
      todos: [
        { id: 2, list_id: 1, parent_id: 1, title: 'sub', note: '', sort_order: 0, created_at: 'c', updated_at: 'u' },
        { id: 1, list_id: 1, title: 'parent', note: '', sort_order: 0, created_at: 'c', updated_at: 'u' },
      ],
      tags: [{ id: 1, name: 't', color: '#378ADD', sort_order: 1 }],
      todo_tags: [
        { todo_id: 2, tag_id: 1 },
        { todo_id: 2, tag_id: 1 },
      ],
      images: [
        { id: 1, todo_id: 1, file_name: 'old.png', data: 'data:old', sort_order: 1, created_at: '2025-01-01 00:00:00' },
        { id: 1, todo_id: 1, file_name: 'new.png', data: 'data:new', sort_order: 1 },
      ],
    } as unknown as BackupData;
    await importAllData(data);
    const out = await exportAllData();
    expect(out.todos.map((t) => [t.id, t.parent_id, t.deleted_at])).toEqual([
      [1, null, null],
      [2, 1, null],
    ]);
    expect(out.todo_tags).toEqual([{ todo_id: 2, tag_id: 1 }]);
    expect(out.images).toHaveLength(1);
    expect(out.images[0]).toMatchObject({ file_name: 'new.png', thumb: null });
    expect(out.images[0].created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  // Faults of the file are refused before the transaction (backupRows.test.ts); what
  // the engine itself refuses part way is rolled back. A trigger plays that engine.
  const engineRefuses = (target: DbBackend = db) =>
    target.run(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON tags WHEN NEW.name = 'boom' BEGIN SELECT RAISE(ABORT, 'boom refused'); END",
    );

  it.each([
    {
      name: 'a tag the engine refuses',
      break: (d: BackupData) => d.tags.push({ id: 8, name: 'boom', color: '#378ADD', sort_order: 2 }),
      error: /boom refused/,
    },
  ])('$name fails with the engine error and leaves the database as it was', async ({ break: spoil, error }) => {
    await fill();
    await engineRefuses();
    const before = await exportAllData();
    const sequences = await db.select('SELECT * FROM sqlite_sequence ORDER BY name');
    const bad = structuredClone(before);
    bad.lists[0].name = '备份中的名字';
    spoil(bad);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(importAllData(bad)).rejects.toThrow(error);
    expect(await exportAllData()).toEqual(before);
    expect(await db.select('SELECT * FROM sqlite_sequence ORDER BY name')).toEqual(sequences);
    // What gets saved is the old data too.
    db.flush();
    await db.lastSave;
    setDbForTests(await createTestBackend(kv));
    expect(await exportAllData()).toEqual(before);
  });

  it('a failed rollback reports both errors and goes back to the last saved image, which later edits reach', async () => {
    await fill();
    await engineRefuses();
    db.flush();
    await db.lastSave;
    const saved = await exportAllData();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // Once the import has failed, the engine cannot roll back either.
    const engine = db.db!;
    const realRun = engine.run.bind(engine);
    vi.spyOn(engine, 'run').mockImplementation((sql, params) => {
      if (sql === 'ROLLBACK') throw new Error('disk I/O error');
      return realRun(sql, params);
    });
    const bad = structuredClone(saved);
    bad.lists[0].name = '半途';
    bad.tags.push({ id: 8, name: 'boom', color: '#378ADD', sort_order: 2 });
    await expect(importAllData(bad)).rejects.toThrow(new Error(`${rollbackFailedMessage}boom refused`));
    // The page now works on the saved image, not on the half-replaced copy …
    expect(await exportAllData()).toEqual(saved);
    // … and what it does from here on is saved as usual.
    const restored = structuredClone(saved);
    restored.lists[0].name = '从文件恢复';
    await importAllData(restored);
    await new Promise((r) => setTimeout(r, persistDelayMs * 2));
    await db.lastSave;
    const reopened = await createTestBackend(kv);
    expect(await reopened.select('SELECT name FROM lists ORDER BY id')).toEqual([{ name: '从文件恢复' }, { name: '工作' }]);
  });
});

describe('through the shell backend', () => {
  it('round-trips every row and rolls a refused import back to the rows before', async () => {
    const shell = await installTestDb('shell');
    await fill(shell);
    const first = await exportAllData();
    await importAllData(structuredClone(first));
    expect(await exportAllData()).toEqual(first);
    const bad = structuredClone(first);
    bad.tags.push({ id: 8, name: 'boom', color: '#378ADD', sort_order: 2 });
    await shell.run(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON tags WHEN NEW.name = 'boom' BEGIN SELECT RAISE(ABORT, 'boom refused'); END",
    );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failure = await importAllData(bad).catch((e: unknown) => e);
    expect(errorMessage(failure)).toMatch(/boom refused/);
    expect(await exportAllData()).toEqual(first);
  });
});

describe('a backup text with a lone UTF-16 surrogate', () => {
  // A file may hold one as a \u escape, which JSON.parse keeps. Both engines store
  // U+FFFD in its place: the desktop's bridge takes no lone surrogate, and sql.js
  // would store bytes that are no UTF-8.
  it.each(['browser', 'shell'] as const)('restores with U+FFFD in its place (%s)', async (engine) => {
    const target = engine === 'browser' ? db : await installTestDb('shell');
    await fill(target);
    const text = envelope(await exportAllData()).replace('"title":"父"', '"title":"甲\\ud800乙\\udc00"');
    await importAllData(parseBackup(text).data);
    const stored = await target.select('SELECT hex(title) AS h FROM todos WHERE id = 2');
    expect(stored).toEqual([{ h: 'E794B2EFBFBDE4B999EFBFBD' }]);
    expect((await exportAllData()).todos[0].title).toBe('甲\ufffd乙\ufffd');
  });
});
