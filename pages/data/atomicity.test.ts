// Every repository call that writes more than one statement is one transaction:
// with its Nth statement failing, on either engine, the database is exactly as
// before the call, and the retry yields exactly one result.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { exportAllData, importAllData, type BackupData } from './backup';
import { getDb, setDbForTests } from './db';
import { type DbBackend, type SqlExecutor, type SqlParam, type SqlRow } from './backend';
import { addImage, deleteImageById } from './images';
import { createList, deleteList, restoreListSnapshot, seedIfEmpty, snapshotList, type ListSnapshot } from './lists';
import {
  clearCompletedRows,
  purgeAllDeleted,
  purgeExpiredTodos,
  restoreClearCompleted,
  snapshotClearCompleted,
  softDeleteMany,
  type ClearCompletedSnapshot,
} from './recycleBin';
import { createTag, setTodoTags, updateTagRow } from './tags';
import { installTestDb, testBackendKinds, type TestBackendKind } from './testBackend';
import { createTodo, setTodoCompleted, setTodosCompleted, type NextInstance } from './todos';

/** Lets the Nth statement from now on fail, whether inside a transaction or not. */
class FaultyBackend implements DbBackend {
  seen = 0;
  failAt: number | null = null;
  constructor(private readonly inner: DbBackend) {}

  private check(sql: string): void {
    this.seen += 1;
    if (this.failAt !== null && this.seen === this.failAt) throw new Error(`injected fault at ${this.seen}: ${sql}`);
  }
  private wrap(exec: SqlExecutor): SqlExecutor {
    return {
      select: async <T = SqlRow>(sql: string, values?: SqlParam[]) => {
        this.check(sql);
        return exec.select<T>(sql, values);
      },
      run: async (sql: string, values?: SqlParam[]) => {
        this.check(sql);
        return exec.run(sql, values);
      },
    };
  }
  init = () => this.inner.init();
  flush = () => this.inner.flush();
  select = <T = SqlRow>(sql: string, values?: SqlParam[]) => this.wrap(this.inner).select<T>(sql, values);
  run = (sql: string, values?: SqlParam[]) => this.wrap(this.inner).run(sql, values);
  transaction<T>(work: (tx: SqlExecutor) => Promise<T>): Promise<T> {
    return this.inner.transaction((tx) => work(this.wrap(tx)));
  }
}

/** Lists 1 and 2, tags 1 and 2, a repeating task 10 with a tagged subtask 11, a done task 12 with an image. */
async function seed(db: DbBackend): Promise<void> {
  await db.run("INSERT INTO lists (id, name, sort_order, is_default) VALUES (1, '我的待办', 0, 1), (2, '工作', 1, 0)");
  await db.run("INSERT INTO tags (id, name, sort_order) VALUES (1, 'x', 1), (2, 'y', 2)");
  await db.run(`INSERT INTO todos (id, list_id, parent_id, title, due_at, repeat_rule, completed, completed_at, sort_order, deleted_at) VALUES
    (10, 1, NULL, '晨跑', '2025-01-01 07:00:00', 'daily', 0, NULL, 3, NULL),
    (11, 1, 10, '拉伸', NULL, NULL, 0, NULL, 2, NULL),
    (12, 2, NULL, '已完成', NULL, NULL, 1, '2025-01-02 00:00:00.000', 1, NULL),
    (13, 2, NULL, '回收站', NULL, NULL, 0, NULL, 1, '2000-01-01 00:00:00'),
    (14, 2, 13, '子', NULL, NULL, 0, NULL, 1, NULL)`);
  await db.run('INSERT INTO todo_tags (todo_id, tag_id) VALUES (10, 1), (11, 2), (12, 1)');
  await db.run("INSERT INTO images (id, todo_id, file_name, data, sort_order) VALUES (1, 12, 'a.png', 'data:a', 1)");
}

const count = async (db: DbBackend, sql: string) => (await db.select<{ n: number }>(sql))[0].n;

const nextOf10: NextInstance = {
  listId: 1,
  title: '晨跑',
  options: { repeat_rule: 'daily', due_at: '2099-01-01 07:00:00', tagIds: [1] },
  subtasks: [{ title: '拉伸', options: { tagIds: [2] } }],
};

interface Case {
  name: string;
  /** Sets the stage before the action (the deletion an undo undoes); its statements are not counted. */
  prepare?: () => Promise<unknown>;
  /** The one call under test, given what `prepare` yielded. */
  action: (prepared: never) => Promise<unknown>;
  /** Checks the state after the action succeeded, also when it was a retry. */
  after: (db: DbBackend) => Promise<void>;
}

const cases: Case[] = [
  {
    name: 'creating a task with tags',
    action: () => createTodo(1, '新', { tagIds: [1, 2] }),
    after: async (db) => {
      expect(await count(db, "SELECT count(*) AS n FROM todos WHERE title = '新'")).toBe(1);
      expect(await count(db, "SELECT count(*) AS n FROM todo_tags JOIN todos ON id = todo_id WHERE title = '新'")).toBe(2);
    },
  },
  {
    name: 'completing a repeating task with its next instance',
    action: () => setTodoCompleted(10, true, nextOf10),
    after: async (db) => {
      expect(await count(db, "SELECT count(*) AS n FROM todos WHERE title = '晨跑' AND completed = 0")).toBe(1);
      expect(await count(db, "SELECT count(*) AS n FROM todos WHERE title = '拉伸' AND completed = 0 AND parent_id <> 10")).toBe(
        1,
      );
      expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE id = 10 AND completed = 1')).toBe(1);
      expect(await count(db, 'SELECT count(*) AS n FROM todo_tags')).toBe(5);
    },
  },
  {
    name: 'completing a selection with its next instances',
    action: () => setTodosCompleted([10, 12], true, [nextOf10]),
    after: async (db) => {
      expect(await count(db, "SELECT count(*) AS n FROM todos WHERE title = '晨跑'")).toBe(2);
      expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE id IN (10, 11, 12) AND completed = 1')).toBe(3);
    },
  },
  {
    name: 'replacing the tags of a task',
    action: () => setTodoTags(10, [2]),
    after: async (db) => expect(await db.select('SELECT tag_id FROM todo_tags WHERE todo_id = 10')).toEqual([{ tag_id: 2 }]),
  },
  {
    name: 'deleting a list into the bin',
    action: () => deleteList(2, 'cascade', 1),
    after: async (db) => {
      expect(await count(db, 'SELECT count(*) AS n FROM lists')).toBe(1);
      expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE list_id = 1 AND deleted_at IS NOT NULL')).toBe(3);
    },
  },
  {
    name: 'undoing a list deletion',
    prepare: async () => {
      const snapshot = (await snapshotList(2, 'cascade'))!;
      await deleteList(2, 'cascade', 1);
      return snapshot;
    },
    action: (snapshot: ListSnapshot) => restoreListSnapshot(snapshot),
    after: async (db) => {
      expect(await count(db, 'SELECT count(*) AS n FROM lists')).toBe(2);
      expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE list_id = 2 AND deleted_at IS NULL')).toBe(2);
    },
  },
  {
    name: 'undoing a clearing of completed tasks',
    prepare: async () => {
      const snapshot = await snapshotClearCompleted(null);
      await clearCompletedRows(snapshot);
      return snapshot;
    },
    action: (snapshot: ClearCompletedSnapshot) => restoreClearCompleted(snapshot),
    after: async (db) => {
      expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE id = 12')).toBe(1);
      expect(await count(db, 'SELECT count(*) AS n FROM todo_tags WHERE todo_id = 12')).toBe(1);
      expect(await count(db, 'SELECT count(*) AS n FROM images WHERE todo_id = 12')).toBe(1);
    },
  },
  {
    name: 'batch deletion into the bin',
    action: () => softDeleteMany([10]),
    after: async (db) => expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE deleted_at IS NOT NULL')).toBe(3),
  },
  {
    name: 'seeding the default list',
    prepare: async () => {
      const db = await getDb();
      await db.run('DELETE FROM todos');
      await db.run('DELETE FROM lists');
    },
    action: () => seedIfEmpty(),
    after: async (db) => expect(await count(db, 'SELECT count(*) AS n FROM lists')).toBe(1),
  },
  {
    name: 'emptying the bin',
    action: () => purgeAllDeleted(),
    after: async (db) => {
      expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE deleted_at IS NOT NULL')).toBe(0);
      // The live subtask 14 goes with its binned parent 13.
      expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE id = 14')).toBe(0);
    },
  },
  {
    name: 'purging expired bin rows',
    action: () => purgeExpiredTodos(30),
    after: async (db) => expect(await count(db, 'SELECT count(*) AS n FROM todos WHERE id IN (13, 14)')).toBe(0),
  },
  {
    name: 'adding a list',
    action: () => createList('新列表'),
    after: async (db) => expect(await count(db, "SELECT count(*) AS n FROM lists WHERE name = '新列表'")).toBe(1),
  },
  {
    name: 'adding a tag',
    action: () => createTag('新标签', '#378ADD'),
    after: async (db) => expect(await count(db, "SELECT count(*) AS n FROM tags WHERE name = '新标签'")).toBe(1),
  },
  {
    name: 'renaming and recolouring a tag',
    action: () => updateTagRow(1, { name: '改名', color: '#5DCAA5' }),
    after: async (db) =>
      expect(await db.select('SELECT name, color FROM tags WHERE id = 1')).toEqual([{ name: '改名', color: '#5DCAA5' }]),
  },
  {
    name: 'adding an image',
    action: () => addImage(10, 'b.png', 'data:b', null),
    after: async (db) => expect(await count(db, 'SELECT count(*) AS n FROM images WHERE todo_id = 10')).toBe(1),
  },
  {
    name: 'deleting an image',
    action: () => deleteImageById(1),
    after: async (db) => expect(await count(db, 'SELECT count(*) AS n FROM images')).toBe(0),
  },
  {
    name: 'restoring a backup',
    action: async () => {
      const data: BackupData = await exportAllData();
      data.lists.push({ id: 9, name: '备份', sort_order: 5, is_default: 0, created_at: '2025-01-01 00:00:00' });
      data.todos = data.todos.map((t) => ({ ...t, title: `${t.title}·备份` }));
      await importAllData(data);
    },
    after: async (db) => {
      expect(await count(db, 'SELECT count(*) AS n FROM lists')).toBe(3);
      expect(await count(db, "SELECT count(*) AS n FROM todos WHERE title LIKE '%·备份'")).toBe(5);
    },
  },
];

async function fresh(kind: TestBackendKind): Promise<FaultyBackend> {
  const inner = await installTestDb(kind);
  await seed(inner);
  const faulty = new FaultyBackend(inner);
  setDbForTests(faulty);
  return faulty;
}

afterEach(() => vi.restoreAllMocks());

describe.each(testBackendKinds)('on the %s backend', (kind) => {
  it.each(cases)('$name: a failure at any statement changes nothing, and the retry applies once', async (c) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const run = c.action as (prepared: unknown) => Promise<unknown>;
    const probe = await fresh(kind);
    let prepared = await c.prepare?.();
    const start = probe.seen;
    await run(prepared);
    const statements = probe.seen - start;
    expect(statements).toBeGreaterThan(1);

    for (let n = 1; n <= statements; n++) {
      const db = await fresh(kind);
      prepared = await c.prepare?.();
      const before = await exportAllData();
      db.failAt = db.seen + n;
      await expect(run(prepared), `statement ${n} of ${statements}`).rejects.toThrow(/injected fault/);
      db.failAt = null;
      expect(await exportAllData(), `after a failure at statement ${n}`).toEqual(before);
      await run(prepared);
      await c.after(db);
    }
  });
});
