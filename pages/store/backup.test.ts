import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as repo from '../data';
import { todoRow, twoListBackupText } from '../data/testRows';
import { backupEnvelopeText, backupFileName } from './backupFiles';
import {
  callsOf,
  emittedPayloads,
  installShell,
  installStorage,
  readyStore,
  seedFixture,
  settle,
  type ShellFake,
} from './testSupport';

beforeEach(() => installStorage());
let bridge: ShellFake | null = null;
afterEach(() => {
  vi.useRealTimers();
  bridge?.uninstall();
  bridge = null;
  repo.setDbForTests(null);
});

describe('backup file names', () => {
  it.each([
    [new Date(2025, 11, 31, 23, 59, 30), 'brisklist-backup-2025-12-31-2359.json'],
    [new Date(2026, 0, 2, 3, 4, 0), 'brisklist-backup-2026-01-02-0304.json'],
  ])('%s → %s', (at, name) => {
    expect(backupFileName(at)).toBe(name);
  });
});

// A backup of 2 lists and 5 top-level tasks (one in its bin) with 3 subtasks.
const row = (id: number, list_id: number, parent_id: number | null, deleted_at: string | null = null) =>
  todoRow({
    id,
    list_id,
    parent_id,
    title: `任务${id}`,
    sort_order: id,
    created_at: '2025-01-01 08:00:00',
    updated_at: '2025-01-01 08:00:00',
    deleted_at,
  });
const fixtureBackup = twoListBackupText([
  row(1, 10, null),
  row(2, 10, null),
  row(3, 11, null),
  row(4, 11, null),
  row(5, 11, null, '2025-01-20 08:00:00'),
  row(6, 10, 1),
  row(7, 10, 1),
  row(8, 11, 5, '2025-01-20 08:00:00'),
]);

describe('exporting', () => {
  it('writes the envelope with its keys in order to the chosen file', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 7, 21, 5, 9));
    bridge = installShell();
    bridge.on('plugin:dialog|save', () => '/home/u/备份.json');
    await seedFixture();
    const store = await readyStore();
    await store.getState().exportBackup();

    const [dialog] = callsOf(bridge, 'plugin:dialog|save');
    expect(dialog.options).toEqual({
      defaultPath: 'brisklist-backup-2025-03-07-2105.json',
      filters: [{ name: '素笺备份', extensions: ['json'] }],
    });
    expect(callsOf(bridge, 'backup_writer_open')).toEqual([{ path: '/home/u/备份.json' }]);
    const text = bridge.files.get('/home/u/备份.json') as string;
    expect(text).not.toContain('\n');
    const envelope = JSON.parse(text);
    expect(Object.keys(envelope)).toEqual(['app', 'version', 'exported_at', 'data']);
    expect(envelope).toMatchObject({ app: 'brisklist', version: 1, exported_at: '2025-03-07 21:05:09' });
    expect(Object.keys(envelope.data)).toEqual(['lists', 'todos', 'tags', 'todo_tags', 'images']);
    expect(envelope.data).toEqual(await repo.exportAllData());
    expect(store.getState().toast).toEqual({ message: '备份已导出：/home/u/备份.json' });
  });

  it('a cancelled save dialog writes nothing and shows nothing', async () => {
    bridge = installShell();
    bridge.on('plugin:dialog|save', () => null);
    await seedFixture();
    const store = await readyStore();
    await store.getState().exportBackup();
    expect(callsOf(bridge, 'backup_writer_open')).toEqual([]);
    expect(store.getState().toast).toBeNull();
  });

  it('a file that cannot be written is shown as an export failure', async () => {
    bridge = installShell();
    bridge.on('plugin:dialog|save', () => '/root/x.json');
    bridge.on('backup_writer_open', () => {
      throw new Error('Permission denied (os error 13)');
    });
    await seedFixture();
    const store = await readyStore();
    await store.getState().exportBackup();
    expect(store.getState().toast).toEqual({ message: '导出失败：Permission denied (os error 13)' });
  });

  it('a piece the program refuses ends the export: its words are shown and the file is never put in place', async () => {
    bridge = installShell();
    bridge.on('plugin:dialog|save', () => '/home/u/备份.json');
    const f = await seedFixture();
    // Pictures enough for several pieces; the program refuses the second.
    for (let i = 0; i < 3; i++) await repo.addImage(f.parent, `p${i}.png`, `data:${'QUJD'.repeat(800_000)}`, 'T');
    const appended: string[] = [];
    bridge.on('backup_writer_append', (args) => {
      appended.push(args.id as string);
      if (appended.length === 2) throw new Error('备份文件超过大小上限（2147483648 字节）');
      return null;
    });
    const store = await readyStore();
    await store.getState().exportBackup();
    expect(store.getState().toast).toEqual({ message: '导出失败：备份文件超过大小上限（2147483648 字节）' });
    expect(appended).toHaveLength(2);
    expect(callsOf(bridge, 'backup_writer_finish')).toEqual([]);
    expect(callsOf(bridge, 'backup_transfer_close')).toEqual([{ id: appended[0] }]);
    expect(bridge.files.has('/home/u/备份.json')).toBe(false);
  });
});

describe('restoring', () => {
  it('replaces the data, clears the selection, writes the snapshot and reports the counts', async () => {
    bridge = installShell();
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().select(f.parent);
    await settle();
    const before = await repo.exportAllData();

    await store.getState().restoreFromText(fixtureBackup);
    await settle();
    const s = store.getState();
    expect(s.toast).toEqual({ message: '已从备份恢复：2 个列表、5 条待办' });
    expect(s.lists.map((l) => l.name)).toEqual(['家', '公司']);
    expect(s.todos).toHaveLength(6);
    expect(s.recycleCount).toBe(2);
    expect(s).toMatchObject({ selectedId: null, images: [], thumbs: {} });
    expect(emittedPayloads(bridge)).toEqual([{ thumbsTouched: true }]);

    const snapshot = bridge.files.get('/data/brisklist/brisklist-preimport-backup.json') as string;
    expect(JSON.parse(snapshot).data).toEqual(before);
  });

  it('tells the other window before this page reads the data again', async () => {
    bridge = installShell();
    await seedFixture();
    const store = await readyStore();
    // What this page shows when the event goes out: the other window's reload need
    // not wait for this one's (all thumbnails) to learn that the ids changed meaning.
    const shownAtEvent: string[][] = [];
    bridge.on('plugin:event|emit', () => void shownAtEvent.push(store.getState().lists.map((l) => l.name)));
    const before = store.getState().lists.map((l) => l.name);
    await store.getState().restoreFromText(fixtureBackup);
    expect(shownAtEvent).toEqual([before]);
    expect((await repo.getLists()).map((l) => l.name)).toEqual(['家', '公司']);
  });

  it('a failing snapshot write does not stop the restore', async () => {
    bridge = installShell();
    bridge.on('backup_writer_append', () => {
      throw new Error('No space left on device (os error 28)');
    });
    await seedFixture();
    const store = await readyStore();
    await store.getState().restoreFromText(fixtureBackup);
    expect(store.getState().toast?.message).toBe('已从备份恢复：2 个列表、5 条待办');
  });

  it('in a plain browser the bin badge follows the restore without an event', async () => {
    await seedFixture();
    const store = await readyStore();
    expect(store.getState().recycleCount).toBe(1);
    await store.getState().restoreFromText(fixtureBackup);
    expect(store.getState().recycleCount).toBe(2);
  });

  const invalid = [
    { name: 'not JSON', text: '{"app":', message: '导入失败：文件不是有效的 JSON' },
    { name: 'another app', text: '{"app":"x","version":1,"data":{"lists":[]}}', message: '导入失败：不是有效的素笺备份文件' },
    {
      name: 'a link to a missing tag',
      text: JSON.stringify({
        ...JSON.parse(fixtureBackup),
        data: { ...JSON.parse(fixtureBackup).data, todo_tags: [{ todo_id: 1, tag_id: 99 }] },
      }),
      message: '导入失败：FOREIGN KEY constraint failed',
    },
    // Accepted before: stored as a blob that blanked the page at every start.
    {
      name: 'an array as repeat rule',
      text: JSON.stringify({
        ...JSON.parse(fixtureBackup),
        data: {
          ...JSON.parse(fixtureBackup).data,
          todos: (JSON.parse(fixtureBackup).data.todos as object[]).map((t, i) =>
            i === 0 ? { ...t, due_at: '2025-03-07', repeat_rule: [1] } : t,
          ),
        },
      }),
      message: '导入失败：备份数据异常：待办 1 的「repeat_rule」是数组，应为文本',
    },
    // Restored with success before, then shown as an open task and exported as 0.
    {
      name: 'a completed flag given as text',
      text: readFileSync(new URL('../data/backupFixtures/completed-text.json', import.meta.url), 'utf8'),
      message: '导入失败：备份数据异常：待办 1 的「completed」是“true”，应为 0 或 1',
    },
    // A script error before: "Cannot read properties of null (reading 'todo_id')".
    {
      name: 'a null link',
      text: JSON.stringify({ ...JSON.parse(fixtureBackup), data: { ...JSON.parse(fixtureBackup).data, todo_tags: [null] } }),
      message: '导入失败：备份数据异常：标签关联第 1 项不是有效的记录',
    },
  ];
  it.each(invalid)('$name: shows "$message", rejects, and leaves the data as they were', async ({ text, message }) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await seedFixture();
    const store = await readyStore();
    const before = await repo.exportAllData();
    const shownBefore = store.getState().todos;
    await expect(store.getState().restoreFromText(text)).rejects.toThrow(message.replace('导入失败：', ''));
    expect(store.getState().toast).toEqual({ message });
    expect(await repo.exportAllData()).toEqual(before);
    expect(store.getState().todos).toBe(shownBefore);
    vi.restoreAllMocks();
  });

  it('after a restore whose rollback failed, shows the database as it is and a warning that stays', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().select(f.parent);
    const db = (await repo.getDb()) as repo.BrowserSqlBackend;
    db.flush();
    await db.lastSave;
    const engine = db.db!;
    const realRun = engine.run.bind(engine);
    vi.spyOn(engine, 'run').mockImplementation((sql, params) => {
      if (sql === 'ROLLBACK') throw new Error('disk I/O error');
      return realRun(sql, params);
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // The engine refuses a row part way (a trigger plays it), in its own English.
    await db.run(
      "CREATE TRIGGER refuse_tag BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed'); END",
    );
    const bad = JSON.parse(fixtureBackup) as { data: repo.BackupData };
    bad.data.tags.push({ id: 1, name: '新', color: '#378ADD', sort_order: 1 });
    await expect(store.getState().restoreFromText(JSON.stringify(bad))).rejects.toThrow(repo.rollbackFailedMessage);
    const s = store.getState();
    // The warning stays whole, and the engine's own words follow it.
    expect(s.toast).toEqual({
      message: `导入失败：${repo.rollbackFailedMessage}FOREIGN KEY constraint failed`,
      duration: Infinity,
    });
    expect(s.selectedId).toBeNull();
    expect(s.todos.map((t) => t.id).sort()).toEqual((await repo.getAllTodos()).map((t) => t.id).sort());
    expect(s.lists.map((l) => l.name)).toEqual(['我的待办', '工作']);
  });

  it('a task id given twice is counted once, as it is stored', async () => {
    await seedFixture();
    const store = await readyStore();
    const file = JSON.parse(fixtureBackup) as { data: repo.BackupData };
    file.data.todos.push({ ...file.data.todos[1], title: '同一个 id' });
    await store.getState().restoreFromText(JSON.stringify(file));
    expect(store.getState().toast).toEqual({ message: '已从备份恢复：2 个列表、5 条待办' });
    expect((await repo.exportAllData()).todos.filter((t) => t.parent_id === null)).toHaveLength(5);
  });

  it('a task added while a restore runs waits for it and lands after it', async () => {
    await seedFixture();
    const store = await readyStore();
    // The task is added once the restore's transaction is open. Its list exists
    // only in the backup: had it run inside or before the restore, it would fail.
    const db = await repo.getDb();
    const transaction = db.transaction.bind(db);
    let adding: Promise<void> | null = null;
    vi.spyOn(db, 'transaction').mockImplementation(((work: (tx: repo.SqlExecutor) => Promise<unknown>) =>
      transaction(async (tx) => {
        adding ??= store.getState().addTodo('恢复时添加', { listId: 10 });
        return work(tx);
      })) as typeof db.transaction);
    await store.getState().restoreFromText(fixtureBackup);
    await adding;
    vi.restoreAllMocks();
    const titles = (await repo.getAllTodos()).map((t) => t.title);
    expect(titles).toContain('恢复时添加');
    expect(titles).toContain('任务1');
    expect((await repo.getLists()).map((l) => l.name)).toEqual(['家', '公司']);
    expect(store.getState().toast?.message).toBe('已从备份恢复：2 个列表、5 条待办');
  });

  it('an invalid text writes no snapshot', async () => {
    bridge = installShell();
    await seedFixture();
    const store = await readyStore();
    await expect(store.getState().restoreFromText('nope')).rejects.toThrow();
    expect(callsOf(bridge, 'backup_writer_open')).toEqual([]);
    expect(emittedPayloads(bridge)).toEqual([]);
  });
});

describe('importing a file', () => {
  it('in a plain browser restores from the picked file, and does nothing without one', async () => {
    await seedFixture();
    const store = await readyStore();
    await store.getState().importBackup(null);
    expect(store.getState().toast).toBeNull();
    await store.getState().importBackup(new File([fixtureBackup], 'b.json', { type: 'application/json' }));
    expect(store.getState().toast?.message).toBe('已从备份恢复：2 个列表、5 条待办');
  });

  it('inside the desktop program reads the chosen file in pieces and restores it', async () => {
    bridge = installShell();
    bridge.on('plugin:dialog|open', () => '/home/u/b.json');
    bridge.files.set('/home/u/b.json', fixtureBackup);
    await seedFixture();
    const store = await readyStore();
    await store.getState().importBackup();
    expect(store.getState().toast?.message).toBe('已从备份恢复：2 个列表、5 条待办');
    expect(callsOf(bridge, 'backup_reader_next').length).toBeGreaterThan(2);
  });

  it('a read error becomes the import failure, also one after the text went wrong', async () => {
    bridge = installShell();
    bridge.on('plugin:dialog|open', () => '/home/u/b.json');
    await seedFixture();
    const store = await readyStore();
    await store.getState().importBackup();
    expect(store.getState().toast).toEqual({ message: '导入失败：No such file or directory (os error 2)' });

    // Not JSON from the first piece, then a byte the program cannot read.
    bridge.files.set('/home/u/b.json', `{"app":}${'x'.repeat(5000)}`);
    let pieces = 0;
    bridge.on('backup_reader_next', () => {
      pieces += 1;
      if (pieces === 3) throw new Error('stream did not contain valid UTF-8');
      return '{"app":}';
    });
    await store.getState().importBackup();
    expect(store.getState().toast).toEqual({ message: '导入失败：stream did not contain valid UTF-8' });
  });

  it("asks for the file in the program's open dialog", async () => {
    bridge = installShell();
    bridge.on('plugin:dialog|open', () => '/home/u/b.json');
    bridge.on('backup_reader_open', () => {
      throw new Error('No such file or directory (os error 2)');
    });
    await seedFixture();
    const store = await readyStore();
    await store.getState().importBackup();
    expect(callsOf(bridge, 'plugin:dialog|open')[0].options).toEqual({
      multiple: false,
      filters: [{ name: '素笺备份', extensions: ['json'] }],
    });
    expect(store.getState().toast).toEqual({ message: '导入失败：No such file or directory (os error 2)' });
  });

  it('a cancelled open dialog does nothing; a failed restore is reported once and not rethrown', async () => {
    bridge = installShell();
    bridge.on('plugin:dialog|open', () => null);
    await seedFixture();
    const store = await readyStore();
    await store.getState().importBackup();
    expect(store.getState().toast).toBeNull();
    bridge.on('plugin:dialog|open', () => '/home/u/b.json');
    bridge.files.set('/home/u/b.json', 'not json');
    await expect(store.getState().importBackup()).resolves.toBeUndefined();
    expect(store.getState().toast).toEqual({ message: '导入失败：文件不是有效的 JSON' });
  });
});

it('the envelope text of an export restores to identical data', async () => {
  await seedFixture();
  const store = await readyStore();
  const data = await repo.exportAllData();
  await store.getState().restoreFromText(backupEnvelopeText(data));
  expect(await repo.exportAllData()).toEqual(data);
});
