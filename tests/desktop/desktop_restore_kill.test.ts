// A restore replaces every row in one transaction on one connection of the SQL
// facility. Killed with SIGKILL during a large restore, the program leaves a
// database that is whole: integrity_check ok, no dangling reference, and either
// the old data complete (killed half way) or the new (killed after the commit).
import { afterEach, describe, expect, it } from 'vitest';
import {
  appDb as db,
  makeHome,
  programPids,
  removeHome,
  runSql,
  startReadyDesktop,
  waitFor,
  type DesktopHome,
  type DesktopSession,
} from './harness';

let home: DesktopHome | null = null;
let apps: DesktopSession[] = [];
afterEach(async () => {
  for (const app of apps) await app.close();
  apps = [];
  if (home) await removeHome(home);
  home = null;
});

/** The rows of a select through the page's bridge, as the pages send it. */
const selectAll = <T>(app: DesktopSession, query: string) => runSql<T[]>(app, 'select', query);

describe('a restore killed by SIGKILL', () => {
  it.each([
    { when: 'half way', committed: false },
    { when: 'right after its commit', committed: true },
  ])('$when leaves one whole data set: the old or the new', async ({ committed }) => {
    home = makeHome();
    const first = await startReadyDesktop({ home });
    apps.push(first);
    // The page's own start creates the schema; the seeding waits until it has.
    await waitFor('the schema', async () => {
      const [row] = await selectAll<{ n: number }>(first, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'images'");
      return row?.n === 1;
    });
    // The old data: two lists, 200 tasks (every fourth a subtask), tags, links and images.
    const seeded = await first.executeAsync<string>(
      `const done = arguments[0];
       (async () => {
         const ipc = window.__BRISKLIST_IPC__;
         await ipc.invoke('plugin:sql|load', { db: '${db}' });
         const run = (query, values = []) => ipc.invoke('plugin:sql|execute', { db: '${db}', query, values });
         await run("INSERT INTO lists (id, name, sort_order) VALUES (100, '旧列表一', 10), (101, '旧列表二', 11)");
         await run("INSERT INTO tags (id, name, color, sort_order) VALUES (100, '旧标签', '#378ADD', 1)");
         for (let i = 0; i < 200; i++) {
           const parent = i % 4 === 3 ? 1000 + i - 1 : null;
           await run('INSERT INTO todos (id, list_id, parent_id, title, sort_order) VALUES (?,?,?,?,?)', [1000 + i, 100 + (i % 2) * (parent ? 0 : 1), parent, '旧' + i, i]);
         }
         // A subtask shares its parent's list.
         await run('UPDATE todos SET list_id = (SELECT p.list_id FROM todos p WHERE p.id = todos.parent_id) WHERE parent_id IS NOT NULL');
         await run('INSERT INTO todo_tags (todo_id, tag_id) SELECT id, 100 FROM todos WHERE id >= 1000 AND id % 5 = 0');
         await run("INSERT INTO images (id, todo_id, file_name, data, sort_order) SELECT id, id, 'old.png', 'data:image/png;base64,OLD', 1 FROM todos WHERE id >= 1000 AND id % 10 = 0");
         return 'ok';
       })().then(done, (e) => done(String(e && e.message)));`,
    );
    expect(seeded).toBe('ok');
    const before = await selectAll<{ n: number }>(first, 'SELECT count(*) AS n FROM todos WHERE id >= 1000');
    expect(before).toEqual([{ n: 200 }]);

    // The restore: the same statements the page's import sends, in one
    // transaction: empty the five tables, then 4,000 tasks with 1,500 images.
    await first.execute(
      `const ipc = window.__BRISKLIST_IPC__;
       window.__restore = { sent: 0, total: 0, error: null };
       (async () => {
         const image = 'data:image/jpeg;base64,' + 'A'.repeat(24 * 1024);
         const statements = [];
         for (const table of ['images', 'todo_tags', 'todos', 'tags', 'lists']) statements.push(['DELETE FROM ' + table, []]);
         for (let l = 0; l < 20; l++) statements.push(['INSERT INTO lists (id, name, sort_order, is_default, created_at) VALUES (?,?,?,?,?)', [l + 1, '新列表' + l, l, l === 0 ? 1 : 0, '2025-01-01 00:00:00']]);
         for (let i = 0; i < 4000; i++) statements.push(['INSERT OR REPLACE INTO todos (id, list_id, parent_id, title, note, due_at, repeat_rule, flagged, priority, completed, completed_at, notified_at, sort_order, created_at, updated_at, deleted_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)', [i + 1, (i % 20) + 1, null, '新' + i, '', null, null, 0, 0, 0, null, null, i, '2025-01-01 00:00:00', '2025-01-01 00:00:00', null]]);
         for (let i = 0; i < 1500; i++) statements.push(['INSERT OR REPLACE INTO images (id, todo_id, file_name, data, thumb, sort_order, created_at) VALUES (?,?,?,?,?,?,?)', [i + 1, i + 1, 'new.jpg', image, null, 1, '2025-01-01 00:00:00']]);
         window.__restore.total = statements.length;
         const tx = await ipc.invoke('plugin:sql|begin', { db: '${db}' });
         for (const [query, values] of statements) {
           await ipc.invoke('plugin:sql|execute', { db: '${db}', query, values, tx });
           window.__restore.sent += 1;
         }
         await ipc.invoke('plugin:sql|commit', { db: '${db}', tx });
         window.__restore.committed = true;
       })().catch((e) => (window.__restore.error = String(e && e.message)));
       return true;`,
    );
    const progress = () =>
      first.execute<{ sent: number; total: number; error: string | null; committed?: boolean }>('return window.__restore');
    await waitFor(committed ? 'the commit' : 'half of the restore', async () => {
      const p = await progress();
      if (p.error) throw new Error(p.error);
      return committed ? p.committed === true : p.total > 0 && p.sent >= p.total / 2;
    });
    const [pid] = programPids(home);
    process.kill(pid, 'SIGKILL');
    await waitFor('the killed program to be gone', () => programPids(home!).length === 0);
    await first.close();
    apps = [];

    const second = await startReadyDesktop({ home });
    apps.push(second);
    expect(await selectAll(second, 'PRAGMA integrity_check')).toEqual([{ integrity_check: 'ok' }]);
    expect(await selectAll(second, 'PRAGMA foreign_key_check')).toEqual([]);
    if (committed) {
      expect(await selectAll(second, "SELECT count(*) AS n FROM todos WHERE title LIKE '新%'")).toEqual([{ n: 4000 }]);
      expect(await selectAll(second, "SELECT count(*) AS n FROM todos WHERE id >= 1000 AND title LIKE '旧%'")).toEqual([
        { n: 0 },
      ]);
      expect(await selectAll(second, 'SELECT count(*) AS n FROM images')).toEqual([{ n: 1500 }]);
      expect(await selectAll(second, 'SELECT count(*) AS n FROM lists')).toEqual([{ n: 20 }]);
      return;
    }
    expect(await selectAll(second, "SELECT count(*) AS n FROM todos WHERE title LIKE '新%'")).toEqual([{ n: 0 }]);
    expect(await selectAll(second, 'SELECT count(*) AS n FROM todos WHERE id >= 1000')).toEqual([{ n: 200 }]);
    expect(await selectAll(second, 'SELECT count(*) AS n FROM images')).toEqual([{ n: 20 }]);
    expect(await selectAll(second, 'SELECT count(*) AS n FROM todo_tags')).toEqual([{ n: 40 }]);
    expect(await selectAll(second, 'SELECT name FROM lists WHERE id >= 100 ORDER BY id')).toEqual([
      { name: '旧列表一' },
      { name: '旧列表二' },
    ]);
  });
});
