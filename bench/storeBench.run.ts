// Times the task list's view model and a full store reload over 10,000 tasks.
// Results go to the file named by STORE_BENCH_OUT; store.bench.sh prints them.
import { writeFileSync } from 'node:fs';
import { it } from 'vitest';
import type { TodoRow } from '../pages/data';
import { installTestDb } from '../pages/data/testBackend';
import { buildTaskView, countSmartViews, createTaskStore, type ViewSelector } from '../pages/store';

const taskCount = 10_000;
const listCount = 20;

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(runs: number, work: () => unknown): number {
  for (let i = 0; i < 3; i++) work(); // warm-up
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    work();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

async function timeAsync(runs: number, work: () => Promise<unknown>): Promise<number> {
  await work();
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await work();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

/** Every tenth task a subtask, a third completed, half with a due day around today. */
async function fillDatabase(): Promise<void> {
  const db = await installTestDb();
  for (let l = 1; l <= listCount; l++) {
    await db.run('INSERT INTO lists (name, sort_order, is_default) VALUES (?, ?, ?)', [`列表${l}`, l, l === 1 ? 1 : 0]);
  }
  for (let g = 1; g <= 8; g++)
    await db.run('INSERT INTO tags (name, color, sort_order) VALUES (?, ?, ?)', [`标签${g}`, '#378ADD', g]);
  await db.run(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO todos (id, list_id, parent_id, title, note, due_at, flagged, completed, completed_at, sort_order)
     SELECT i, (i % ?) + 1,
            CASE WHEN i % 10 = 0 THEN i - 1 ELSE NULL END,
            '任务 ' || i, CASE WHEN i % 7 = 0 THEN '备注 Note ' || i ELSE '' END,
            CASE WHEN i % 2 = 0 THEN date('now', 'localtime', ((i % 30) - 10) || ' days') ||
                 CASE WHEN i % 4 = 0 THEN ' 09:00:00' ELSE '' END ELSE NULL END,
            CASE WHEN i % 11 = 0 THEN 1 ELSE 0 END,
            CASE WHEN i % 3 = 0 THEN 1 ELSE 0 END,
            CASE WHEN i % 3 = 0 THEN datetime('now', 'localtime', '-' || (i % 400) || ' days') || '.000' ELSE NULL END,
            i
     FROM n`,
    [taskCount, listCount],
  );
  await db.run(`INSERT INTO todo_tags (todo_id, tag_id) SELECT id, (id % 8) + 1 FROM todos WHERE id % 5 = 0`);
}

it('store benchmark', async () => {
  await fillDatabase();
  const store = createTaskStore({ isMainPage: true });
  const refreshMs = await timeAsync(10, () => store.getState().refreshAll(null));
  const refreshThumbsMs = await timeAsync(10, () => store.getState().refreshAll({ thumbsTouched: true }));
  const { lists, todos, tags, todoTags } = store.getState();
  if (todos.length !== taskCount) throw new Error(`expected ${taskCount} tasks, got ${todos.length}`);

  const views: [string, ViewSelector, string][] = [
    ['all', { type: 'smart', key: 'all' }, ''],
    ['today', { type: 'smart', key: 'today' }, ''],
    ['upcoming', { type: 'smart', key: 'upcoming' }, ''],
    ['completed', { type: 'smart', key: 'completed' }, ''],
    ['list', { type: 'list', id: 1 }, ''],
    ['all, searching "note"', { type: 'smart', key: 'all' }, 'note'],
  ];
  const rows = views.map(([name, view, search]) => {
    const viewMs = time(50, () => buildTaskView(view, lists, todos as TodoRow[], search, tags, todoTags));
    return { name, viewMs };
  });
  const countMs = time(50, () => countSmartViews(todos));

  const lines = [
    `tasks: ${taskCount} (${lists.length} lists, ${tags.length} tags, ${todoTags.length} links)`,
    ...rows.map(
      (r) =>
        `buildTaskView ${r.name}: ${r.viewMs.toFixed(2)} ms; with countSmartViews: ${(r.viewMs + countMs).toFixed(2)} ms (goal < 8 ms)`,
    ),
    `countSmartViews: ${countMs.toFixed(2)} ms`,
    `refreshAll (sql.js in node): ${refreshMs.toFixed(1)} ms; with thumbnails: ${refreshThumbsMs.toFixed(1)} ms`,
  ];
  writeFileSync(process.env.STORE_BENCH_OUT ?? '/dev/stdout', `${lines.join('\n')}\n`);
});
