// Backups that pass the envelope checks, on both engines: a value the tables keep as
// the file meant it is restored in the form its column stores it; a file whose rows
// could not all be shown and kept as written is refused before anything is written,
// with a message that names the place; what the database itself refuses is refused
// with the engine's own text, and the rows before stay.
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { exportAllData, importAllData, parseBackup, type BackupData } from './backup';
import { backupRowPrefix, maxBackupId } from './backupCheck';
import { type DbBackend } from './backend';
import { errorMessage } from '../shell/core';
import { createTodo, getAllTodos } from './todos';
import { createList, getLists } from './lists';
import { createTag, getTags } from './tags';
import { listDeletedTodos, purgeAllDeleted, purgeTodo, restoreSoftDeleted, softDeleteTodo } from './recycleBin';
import { addImage } from './images';
import { installTestDb, testBackendKinds } from './testBackend';
import { listRow, todoRow } from './testRows';
import { repeatLabel, dueLabel, isOverdue, nextDueAt, repeatKind } from './time';

/** A sound file: two lists, a task with a subtask, one in the bin, a tag, a link, an image. */
function base(): BackupData {
  return {
    lists: [
      { id: 1, name: '我的待办', sort_order: 0, is_default: 1, created_at: '2025-01-01 00:00:00' },
      { id: 2, name: '工作', sort_order: 1, is_default: 0, created_at: '2025-01-01 00:00:00' },
    ],
    todos: [
      todoRow({ id: 1, sort_order: 1, due_at: '2025-03-07', repeat_rule: 'weekly' }),
      todoRow({ id: 2, sort_order: 2, parent_id: 1 }),
      todoRow({ id: 3, sort_order: 3, list_id: 2, deleted_at: '2025-01-02 00:00:00' }),
      todoRow({ id: 4, sort_order: 4, list_id: 2 }),
    ],
    tags: [{ id: 1, name: '重要', color: '#E24B4A', sort_order: 1 }],
    todo_tags: [{ todo_id: 2, tag_id: 1 }],
    images: [
      {
        id: 1,
        todo_id: 1,
        file_name: 'a.png',
        data: 'data:image/png;base64,AAAA',
        thumb: null,
        sort_order: 1,
        created_at: '2025-01-01 00:00:00',
      },
    ],
  } as unknown as BackupData;
}

type Loose = Record<string, unknown>;
const todoOf = (d: BackupData, id: number) => d.todos.find((t) => t.id === id) as unknown as Loose;

/** Each case spoils the sound file one way; `message` is what the refusal says after the common prefix. */
const malformed: { name: string; spoil: (d: BackupData) => void; message: string }[] = [
  // An array in a text column was stored as a blob, and a card that drew it blanked the page.
  {
    name: 'an array as repeat rule',
    spoil: (d) => (todoOf(d, 1).repeat_rule = [1]),
    message: '待办 1 的「repeat_rule」是数组，应为文本',
  },
  { name: 'an array as note', spoil: (d) => (todoOf(d, 2).note = ['x']), message: '待办 2 的「note」是数组，应为文本' },
  { name: 'an object as due', spoil: (d) => (todoOf(d, 4).due_at = { y: 2025 }), message: '待办 4 的「due_at」是对象，应为文本' },
  {
    name: 'an array as a list order',
    spoil: (d) => ((d.lists[1] as unknown as Loose).sort_order = [1]),
    message: '列表 2 的「sort_order」是数组，应为数字',
  },
  {
    name: 'an object as image data',
    spoil: (d) => ((d.images[0] as unknown as Loose).data = {}),
    message: '图片 1 的「data」是对象，应为文本',
  },
  {
    name: 'a boolean priority',
    spoil: (d) => (todoOf(d, 4).priority = true),
    message: '待办 4 的「priority」是布尔值，应为数字',
  },
  { name: 'a boolean note', spoil: (d) => (todoOf(d, 4).note = false), message: '待办 4 的「note」是布尔值，应为文本' },
  // Texts a number column keeps as texts, which every view reads as 0.
  {
    name: 'a hexadecimal order',
    spoil: (d) => (todoOf(d, 4).sort_order = '0x10'),
    message: '待办 4 的「sort_order」是“0x10”，应为数字',
  },
  { name: 'a flag "true"', spoil: (d) => (todoOf(d, 4).flagged = 'true'), message: '待办 4 的「flagged」是“true”，应为 0 或 1' },
  // Stored as the real number infinity, which reads back as null.
  {
    name: 'an order past any number',
    spoil: (d) => (todoOf(d, 4).sort_order = '1e400'),
    message: '待办 4 的「sort_order」是“1e400”，应为数字',
  },
  // Read back as a number with other digits than the file's.
  {
    name: 'a long whole number as a note',
    spoil: (d) => (todoOf(d, 4).note = 2 ** 64),
    message: '待办 4 的「note」超出了能准确保存的整数范围',
  },
  {
    name: 'a fraction as a parent id',
    spoil: (d) => (todoOf(d, 2).parent_id = 1.5),
    message: '待办 2 的「parent_id」是 1.5，应为整数',
  },
  // Script errors before: "Cannot read properties of null (reading 'todo_id')".
  { name: 'a null link', spoil: (d) => (d.todo_tags as unknown[]).push(null), message: '标签关联第 2 项不是有效的记录' },
  { name: 'a number as an image', spoil: (d) => (d.images as unknown[]).unshift(5), message: '图片第 1 项不是有效的记录' },
  {
    name: 'a parent id as a word',
    spoil: (d) => (todoOf(d, 2).parent_id = '一'),
    message: '待办 2 的「parent_id」是“一”，应为整数',
  },
  // Ids the database would hand out after these pass 2^53 before long.
  ...(
    [
      ['a list', (d: BackupData) => d.lists[d.lists.push(listRow({ id: 3 })) - 1] as unknown as Loose, '列表第 3 项'],
      ['a task', (d: BackupData) => todoOf(d, 4), '待办第 4 项'],
      ['a tag', (d: BackupData) => d.tags[0] as unknown as Loose, '标签第 1 项'],
      ['an image', (d: BackupData) => d.images[0] as unknown as Loose, '图片第 1 项'],
    ] as const
  ).map(([what, row, place]) => ({
    name: `${what} id of 2^53 − 1`,
    spoil: (d: BackupData) => (row(d).id = Number.MAX_SAFE_INTEGER),
    message: `${place}的「id」是 9007199254740991，超过了 id 的上限 9000000000000000：此后新建的条目将无法得到准确的 id`,
  })),
  {
    name: 'an id one past the limit',
    spoil: (d) => (todoOf(d, 4).id = maxBackupId + 1),
    message: '待办第 4 项的「id」是 9000000000000001，超过了 id 的上限 9000000000000000：此后新建的条目将无法得到准确的 id',
  },
  // Stored, but shown by no view: only one level of subtasks exists.
  { name: 'a task that is its own parent', spoil: (d) => (todoOf(d, 4).parent_id = 4), message: '待办 4 以自己为父任务' },
  {
    name: 'a task in the bin that is its own parent',
    spoil: (d) => (todoOf(d, 3).parent_id = 3),
    message: '待办 3 以自己为父任务',
  },
  {
    name: 'a subtask of a subtask',
    spoil: (d) => (todoOf(d, 4).parent_id = 2),
    message: '待办 4 的父任务 2 本身是子任务（子任务只能有一层）',
  },
  {
    name: 'a three-level chain',
    spoil: (d) => {
      todoOf(d, 4).parent_id = 3;
      todoOf(d, 3).parent_id = 2;
    },
    message: '待办 3 的父任务 2 本身是子任务（子任务只能有一层）',
  },
  {
    name: 'a two-task cycle',
    spoil: (d) => {
      todoOf(d, 3).parent_id = 4;
      todoOf(d, 4).parent_id = 3;
    },
    message: '待办 3 的父任务 4 本身是子任务（子任务只能有一层）',
  },
];

/**
 * Values of another kind than the column's that SQLite stores as the file meant
 * them (a number column turns a numeric text into that number, a text column a
 * number into its text): restored, and stored as that value on both engines.
 */
const keptValues: { name: string; amend: (d: BackupData) => void; column: string; from: string; stored: [string, unknown] }[] = [
  {
    name: '"1" as a flag',
    amend: (d) => ((d.lists[1] as unknown as Loose).is_default = '1'),
    column: 'is_default',
    from: 'lists WHERE id = 2',
    stored: ['integer', 1],
  },
  {
    name: '"1.0" as a flag',
    amend: (d) => (todoOf(d, 4).completed = '1.0'),
    column: 'completed',
    from: 'todos WHERE id = 4',
    stored: ['integer', 1],
  },
  {
    name: '" 0 " as a flag',
    amend: (d) => (todoOf(d, 4).flagged = ' 0 '),
    column: 'flagged',
    from: 'todos WHERE id = 4',
    stored: ['integer', 0],
  },
  {
    name: '1.5 as an order',
    amend: (d) => (todoOf(d, 4).sort_order = 1.5),
    column: 'sort_order',
    from: 'todos WHERE id = 4',
    stored: ['real', 1.5],
  },
  {
    name: '"-2.5" as an order',
    amend: (d) => (d.tags[0].sort_order = '-2.5' as unknown as number),
    column: 'sort_order',
    from: 'tags',
    stored: ['real', -2.5],
  },
  {
    name: '"1e3" as an order',
    amend: (d) => (d.images[0].sort_order = '1e3' as unknown as number),
    column: 'sort_order',
    from: 'images',
    stored: ['integer', 1000],
  },
  {
    name: '"2" as a priority',
    amend: (d) => (todoOf(d, 4).priority = '2'),
    column: 'priority',
    from: 'todos WHERE id = 4',
    stored: ['integer', 2],
  },
  {
    name: 'a number as a note',
    amend: (d) => (todoOf(d, 4).note = 5),
    column: 'note',
    from: 'todos WHERE id = 4',
    stored: ['text', '5'],
  },
  {
    name: 'a fraction as a file name',
    amend: (d) => (d.images[0].file_name = 0.25 as unknown as string),
    column: 'file_name',
    from: 'images',
    stored: ['text', '0.25'],
  },
  {
    name: '"1" as a parent id',
    amend: (d) => (todoOf(d, 2).parent_id = '1'),
    column: 'parent_id',
    from: 'todos WHERE id = 2',
    stored: ['integer', 1],
  },
  {
    name: '"1" as a link\'s tag',
    amend: (d) => (d.todo_tags[0].tag_id = '1' as unknown as number),
    column: 'tag_id',
    from: 'todo_tags',
    stored: ['integer', 1],
  },
  {
    name: '"7" as an image id',
    amend: (d) => (d.images[0].id = '7' as unknown as number),
    column: 'id',
    from: 'images',
    stored: ['integer', 7],
  },
];

/** A backup file kept beside the tests, as its text. */
const fixture = (name: string) => readFileSync(new URL(`./backupFixtures/${name}.json`, import.meta.url), 'utf8');

/**
 * Small files from fuzzing the restore. Each is refused whole, with the message
 * given: ours (after the common prefix) where the rows could be stored but not
 * all shown or kept as written, the engine's own where the database refuses them.
 */
const refusedFiles: { file: string; message: string }[] = [
  // The later row of a task id is the one stored, so it is the one checked.
  {
    file: 'later-row-grandchild-over-top-level',
    message: backupRowPrefix + '待办 3 的父任务 2 本身是子任务（子任务只能有一层）',
  },
  // Kept as a text, which every view reads, and a backup exports, as 0.
  { file: 'completed-text', message: backupRowPrefix + '待办 1 的「completed」是“true”，应为 0 或 1' },
  { file: 'priority-text', message: backupRowPrefix + '待办 1 的「priority」是“high”，应为数字' },
  { file: 'flagged-text', message: backupRowPrefix + '待办 1 的「flagged」是“yes”，应为 0 或 1' },
  // Stored as 2, a flag that is neither set nor clear.
  { file: 'flagged-two', message: backupRowPrefix + '待办 1 的「flagged」是 2，应为 0 或 1' },
  // Ids the pages read as a different number (the desktop program even stored a negative one).
  { file: 'id-beyond-int64', message: backupRowPrefix + '待办第 1 项的「id」超出了能准确保存的整数范围' },
  { file: 'id-beyond-2-53', message: backupRowPrefix + '待办第 1 项的「id」超出了能准确保存的整数范围' },
  // Within 2^53, but the ids handed out after it would not be.
  {
    file: 'id-2-53-minus-1',
    message:
      backupRowPrefix +
      '待办第 1 项的「id」是 9007199254740991，超过了 id 的上限 9000000000000000：此后新建的条目将无法得到准确的 id',
  },
  { file: 'parent-id-uint64-max', message: backupRowPrefix + '待办 2 的「parent_id」超出了能准确保存的整数范围' },
  { file: 'tag-id-int64-max', message: backupRowPrefix + '标签关联第 1 项的「tag_id」超出了能准确保存的整数范围' },
  // Left to the database.
  { file: 'link-to-missing-tag', message: 'FOREIGN KEY constraint failed' },
  { file: 'parent-not-in-file', message: 'FOREIGN KEY constraint failed' },
  { file: 'image-of-missing-task', message: 'FOREIGN KEY constraint failed' },
  { file: 'list-id-twice', message: 'UNIQUE constraint failed: lists.id' },
  { file: 'tag-without-colour', message: 'NOT NULL constraint failed: tags.color' },
];

const todoShape = (d: BackupData) => d.todos.map((t) => [t.id, t.parent_id, t.title, t.deleted_at]);

/** Files that are restored: what the database holds afterwards, and the counts reported. */
const acceptedFiles: { file: string; todos: number; stored: (d: BackupData) => void }[] = [
  // Task 3 given twice: the later, top-level row is stored, not a subtask of a subtask.
  {
    file: 'later-row-top-level-over-grandchild',
    todos: 2,
    stored: (d) =>
      expect(todoShape(d)).toEqual([
        [1, null, '任务1', null],
        [2, 1, '任务2', null],
        [3, null, '较晚的丙', null],
      ]),
  },
  // Task 5, first its own parent, then top-level: stored top-level.
  {
    file: 'later-row-top-level-over-own-parent',
    todos: 1,
    stored: (d) => expect(todoShape(d)).toEqual([[5, null, '较晚', null]]),
  },
  // Image 1, first of a task the file lacks, then of task 1.
  {
    file: 'later-row-image',
    todos: 1,
    stored: (d) => expect(d.images.map((i) => [i.id, i.todo_id, i.file_name])).toEqual([[1, 1, 'new.png']]),
  },
  // Images without ids take new ones: none of them replaces another.
  {
    file: 'images-without-id',
    todos: 1,
    stored: (d) =>
      expect(d.images.map((i) => [i.todo_id, i.file_name])).toEqual([
        [1, 'a.png'],
        [1, 'b.png'],
      ]),
  },
  {
    file: 'boolean-flags',
    todos: 2,
    stored: (d) => {
      expect(d.lists[0].is_default).toBe(1);
      expect(d.todos.map((t) => [t.id, t.flagged, t.completed])).toEqual([
        [1, 1, 0],
        [2, 0, 1],
      ]);
    },
  },
  // Values the tables keep as the file meant them.
  { file: 'list-default-text', todos: 0, stored: (d) => expect(d.lists[0].is_default).toBe(1) },
  { file: 'sort-order-fraction', todos: 1, stored: (d) => expect(d.todos[0].sort_order).toBe(1.5) },
  { file: 'note-number', todos: 1, stored: (d) => expect(d.todos[0].note).toBe('5') },
  // A live subtask under a parent in the bin: it stays with its parent.
  {
    file: 'live-subtask-binned-parent',
    todos: 1,
    stored: (d) =>
      expect(todoShape(d)).toEqual([
        [1, null, '任务1', '2025-01-02 00:00:00'],
        [2, 1, '任务2', null],
      ]),
  },
  // A subtask in the bin under a live parent, and one under a parent in the bin.
  {
    file: 'binned-subtasks',
    todos: 2,
    stored: (d) =>
      expect(todoShape(d)).toEqual([
        [1, null, '任务1', null],
        [2, 1, '任务2', '2025-01-02 00:00:00'],
        [3, null, '任务3', '2025-01-02 00:00:00'],
        [4, 3, '任务4', '2025-01-02 00:00:00'],
      ]),
  },
];

const envelope = (data: BackupData) => JSON.stringify({ app: 'brisklist', version: 1, exported_at: '2025-01-01 00:00:00', data });

describe.each(testBackendKinds)('on the %s backend', (kind) => {
  let db: DbBackend;
  beforeEach(async () => {
    db = await installTestDb(kind);
    await importAllData(base());
  });
  afterEach(() => vi.restoreAllMocks());

  describe('a malformed file is refused before anything is written', () => {
    it.each(malformed)('$name', async ({ spoil, message }) => {
      const before = await exportAllData();
      const file = base();
      file.lists[0].name = '备份中的名字';
      spoil(file);
      const run = vi.spyOn(db, 'transaction');
      // The text round trip is the one a restore makes.
      const data = parseBackup(envelope(file)).data;
      await expect(importAllData(data)).rejects.toThrow(new Error(backupRowPrefix + message));
      expect(run).not.toHaveBeenCalled();
      expect(await exportAllData()).toEqual(before);
    });
  });

  describe('a value the tables keep as the file meant it is restored', () => {
    it.each(keptValues)('$name', async ({ amend, column, from, stored }) => {
      const file = base();
      amend(file);
      await expect(importAllData(parseBackup(envelope(file)).data)).resolves.toEqual({ lists: 2, todos: 3 });
      const rows = await db.select<{ kind: string; value: unknown }>(
        `SELECT typeof(${column}) AS kind, ${column} AS value FROM ${from}`,
      );
      expect(rows.map((r) => [r.kind, r.value])).toEqual([stored]);
    });
  });

  describe('fuzz files', () => {
    it.each(refusedFiles)('$file is refused with "$message" and changes nothing', async ({ file, message }) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const before = await exportAllData();
      const failure: unknown = await importAllData(parseBackup(fixture(file)).data).catch((e: unknown) => e);
      expect(errorMessage(failure)).toBe(message);
      expect(await exportAllData()).toEqual(before);
    });

    it.each(acceptedFiles)('$file is restored', async ({ file, todos, stored }) => {
      await expect(importAllData(parseBackup(fixture(file)).data)).resolves.toEqual({ lists: 1, todos });
      stored(await exportAllData());
    });
  });

  describe('a live subtask under a parent in the bin', () => {
    /** Task 1 in the bin and its subtask 2 back on its own, as the repository can leave them; exported. */
    async function binnedParentBackup(): Promise<BackupData> {
      await softDeleteTodo(1);
      await restoreSoftDeleted(2);
      return exportAllData();
    }
    const shape = async () => todoShape(await exportAllData()).filter(([id]) => id === 1 || id === 2);

    it('is exported and restored to the same rows, and comes back with its parent', async () => {
      const backup = await binnedParentBackup();
      expect(todoShape(backup).slice(0, 2)).toEqual([
        [1, null, 't1', expect.any(String)],
        [2, 1, 't2', null],
      ]);
      await db.run("UPDATE todos SET title = '改过' WHERE id = 2");
      await expect(importAllData(parseBackup(envelope(backup)).data)).resolves.toEqual({ lists: 2, todos: 3 });
      expect(await exportAllData()).toEqual(backup);
      await restoreSoftDeleted(1);
      expect(await shape()).toEqual([
        [1, null, 't1', null],
        [2, 1, 't2', null],
      ]);
    });

    it.each([
      ['purging its parent', () => purgeTodo(1)],
      ['emptying the bin', () => purgeAllDeleted()],
    ])('goes with its parent on %s', async (_, purge) => {
      const backup = await binnedParentBackup();
      await importAllData(parseBackup(envelope(backup)).data);
      await purge();
      expect(await shape()).toEqual([]);
    });
  });

  describe('the id counters after a restore', () => {
    /** Rows with these ids once stood in every table, as a restore of an older build could leave them. */
    async function heldIds(id: number): Promise<void> {
      await db.run('INSERT INTO lists (id, name) VALUES (?, ?)', [id, '旧']);
      await db.run('INSERT INTO tags (id, name) VALUES (?, ?)', [id, '旧']);
      await db.run('INSERT INTO todos (id, list_id, title) VALUES (?, 1, ?)', [id, '旧']);
      await db.run("INSERT INTO images (id, todo_id, file_name) VALUES (?, 1, 'old.png')", [id]);
      for (const table of ['images', 'todos', 'tags', 'lists']) await db.run(`DELETE FROM ${table} WHERE id = ?`, [id]);
    }

    /** The ids that new rows of each table get now. */
    async function nextIds() {
      const todos = [await createTodo(1, '新一'), await createTodo(1, '新二'), await createTodo(1, '新三')];
      await createList('新列表');
      await createTag('新标签', '#378ADD');
      const newest = async (table: string) => (await db.select<{ id: number }>(`SELECT max(id) AS id FROM ${table}`))[0].id;
      return {
        todos,
        list: await newest('lists'),
        tag: await newest('tags'),
        image: await addImage(1, 'new.png', 'data:image/png;base64,AAAA', null),
      };
    }

    it("a counter past the pages' reach starts again after the rows restored", async () => {
      await heldIds(Number.MAX_SAFE_INTEGER);
      await importAllData(parseBackup(envelope(base())).data);
      expect(await nextIds()).toEqual({ todos: [5, 6, 7], list: 3, tag: 2, image: 2 });
    });

    it('a counter within reach stays: no id the replaced rows had is given again', async () => {
      await heldIds(50);
      await importAllData(parseBackup(envelope(base())).data);
      expect(await nextIds()).toEqual({ todos: [51, 52, 53], list: 51, tag: 51, image: 51 });
    });

    it('the highest id a file may give is taken, and the ids after it are still exact', async () => {
      const file = base();
      todoOf(file, 4).id = maxBackupId;
      await importAllData(parseBackup(envelope(file)).data);
      expect((await nextIds()).todos).toEqual([maxBackupId + 1, maxBackupId + 2, maxBackupId + 3]);
    });
  });

  it('a task id given twice keeps its later row, and the counts are what was stored', async () => {
    const file = base();
    file.todos.push({ ...file.todos[3], title: '后来的', list_id: 1 });
    file.todos.push({ ...file.todos[0], id: 5, parent_id: null, due_at: null, repeat_rule: null });
    const counts = await importAllData(parseBackup(envelope(file)).data);
    // Five top-level rows in the file (one id twice): four top-level tasks are stored.
    expect(file.todos.filter((t) => t.parent_id === null)).toHaveLength(5);
    expect(counts).toEqual({ lists: 2, todos: 4 });
    const stored = await exportAllData();
    expect(stored.todos.filter((t) => t.parent_id === null)).toHaveLength(4);
    expect(stored.todos.find((t) => t.id === 4)).toMatchObject({ title: '后来的', list_id: 1 });
  });

  it('no value but a number, a text or null reaches the engine', async () => {
    await expect(db.run('UPDATE todos SET note = ? WHERE id = 1', [[1] as unknown as string])).rejects.toThrow(
      '无法写入数据库：第 1 个值是数组，只能是数字、文本或空值',
    );
    await expect(db.select('SELECT ? AS v', [{ a: 1 } as unknown as string])).rejects.toThrow('第 1 个值是object');
    await expect(db.run('UPDATE todos SET flagged = ? WHERE id = 1', [true as unknown as number])).rejects.toThrow('boolean');
    expect((await exportAllData()).todos[0]).toMatchObject({ note: '', flagged: 0 });
  });

  it('rows holding values the views cannot read come out readable, the rest of the row intact', async () => {
    // Written as another program (or an earlier build) could: blobs and wrong kinds.
    const blob = "X'0102'";
    await db.run(
      `UPDATE todos SET repeat_rule = ${blob}, due_at = ${blob}, note = ${blob}, flagged = 'x', created_at = 5 WHERE id = 1`,
    );
    await db.run(`UPDATE todos SET title = ${blob}, completed_at = ${blob} WHERE id = 3`);
    await db.run(`UPDATE lists SET name = ${blob}, sort_order = 'a' WHERE id = 2`);
    await db.run(`UPDATE tags SET color = ${blob} WHERE id = 1`);
    const todos = await getAllTodos();
    expect(todos.find((t) => t.id === 1)).toMatchObject({
      title: 't1',
      repeat_rule: null,
      due_at: null,
      note: '',
      flagged: 0,
      created_at: '5',
      updated_at: '2025-01-01 00:00:00',
    });
    expect((await listDeletedTodos()).find((t) => t.id === 3)).toMatchObject({ title: '', completed_at: null });
    expect((await getLists()).find((l) => l.id === 2)).toMatchObject({ name: '', sort_order: 0 });
    expect((await getTags())[0]).toMatchObject({ name: '重要', color: '' });
    // A backup of it can be restored: what could not be read is left out of it.
    await db.run(`UPDATE images SET thumb = ${blob} WHERE id = 1`);
    const exported = await exportAllData();
    expect(exported.todos.find((t) => t.id === 1)).toMatchObject({ repeat_rule: null, note: '', title: 't1' });
    expect(exported.images[0]).toMatchObject({ thumb: null, data: 'data:image/png;base64,AAAA' });
    await expect(importAllData(parseBackup(envelope(exported)).data)).resolves.toEqual({ lists: 2, todos: 3 });
  });
});

describe('the time readers take a value of the wrong kind as none', () => {
  it.each([[[1]], [{}], [new Uint8Array([1, 2])], [7]])('%o', (value) => {
    const v = value as unknown as string;
    expect(repeatLabel(v)).toBe('永不');
    expect(repeatKind(v)).toBe('none');
    expect(dueLabel(v)).toBe('');
    expect(isOverdue(v, 0)).toBe(false);
    expect(nextDueAt(v, 'daily')).toBeNull();
    expect(nextDueAt('2025-01-01', v)).toBeNull();
  });
});
