// Malformed backups that pass the envelope checks: each is refused before anything
// is written, with a message that names what in the file is wrong, on both engines.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { exportAllData, importAllData, parseBackup, type BackupData } from './backup';
import { backupRowPrefix } from './backupCheck';
import { type DbBackend } from './backend';
import { getAllTodos } from './todos';
import { getLists } from './lists';
import { getTags } from './tags';
import { listDeletedTodos } from './recycleBin';
import { installTestDb, testBackendKinds } from './testBackend';
import { todoRow } from './testRows';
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
    message: '待办 1 的「repeat_rule」是数组，应为数字、文本或空值',
  },
  {
    name: 'an array as note',
    spoil: (d) => (todoOf(d, 2).note = ['x']),
    message: '待办 2 的「note」是数组，应为数字、文本或空值',
  },
  {
    name: 'an object as due',
    spoil: (d) => (todoOf(d, 4).due_at = { y: 2025 }),
    message: '待办 4 的「due_at」是对象，应为数字、文本或空值',
  },
  {
    name: 'a boolean flag',
    spoil: (d) => (todoOf(d, 4).flagged = true),
    message: '待办 4 的「flagged」是布尔值，应为数字、文本或空值',
  },
  {
    name: 'an array as a list order',
    spoil: (d) => ((d.lists[1] as unknown as Loose).sort_order = [1]),
    message: '列表 2 的「sort_order」是数组，应为数字、文本或空值',
  },
  {
    name: 'an object as image data',
    spoil: (d) => ((d.images[0] as unknown as Loose).data = {}),
    message: '图片 1 的「data」是对象，应为数字、文本或空值',
  },
  // Script errors before: "Cannot read properties of null (reading 'todo_id')".
  { name: 'a null link', spoil: (d) => (d.todo_tags as unknown[]).push(null), message: '标签关联第 2 项不是有效的记录' },
  { name: 'a number as an image', spoil: (d) => (d.images as unknown[]).unshift(5), message: '图片第 1 项不是有效的记录' },
  { name: 'a tag without a colour', spoil: (d) => delete (d.tags[0] as unknown as Loose).color, message: '标签 1 缺少「color」' },
  { name: 'a parent id as text', spoil: (d) => (todoOf(d, 2).parent_id = '1'), message: '待办 2 的「parent_id」不是整数' },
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
  // Engine English before ("FOREIGN KEY constraint failed", "UNIQUE constraint failed: lists.id").
  { name: 'a parent the file lacks', spoil: (d) => (todoOf(d, 2).parent_id = 42), message: '待办 2 的父任务 42 不在备份中' },
  {
    name: 'a link to a tag the file lacks',
    spoil: (d) => (d.todo_tags[0].tag_id = 9),
    message: '标签关联第 1 项指向不存在的标签 9',
  },
  {
    name: 'an image of a task the file lacks',
    spoil: (d) => (d.images[0].todo_id = 9),
    message: '图片 1 所属的待办 9 不在备份中',
  },
  {
    name: 'a list id given twice',
    spoil: (d) => d.lists.push({ ...d.lists[0], name: '又一个' }),
    message: '列表 id 1 出现了不止一次',
  },
  { name: 'a tag id given twice', spoil: (d) => d.tags.push({ ...d.tags[0] }), message: '标签 id 1 出现了不止一次' },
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
