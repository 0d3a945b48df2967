// Figures of the real program (bench/native.bench.sh): cold start to the main
// page's store being ready (empty and 10,000-task databases), the bridge's round
// trip and the shortcut to the quick panel's end of opening (memory:
// memory.bench-driver.ts).
import { execFileSync } from 'node:child_process';
import { appendFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { it } from 'vitest';
import { limitLine } from '../../bench/goalLine';
import { bridgeSelectFigures } from './bridgeSelect.bench';
import { makeHome, programPids, startDesktop, switchToPage, waitFor, type DesktopHome, type DesktopSession } from './harness';

const out = process.env.NATIVE_BENCH_OUT ?? '/dev/stdout';
const report = (line: string) => appendFileSync(out, line + '\n');

const ticksPerSecond = 100;
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))?.[1] ?? 0);

/** When the process started, in epoch milliseconds (10 ms resolution). */
function startedAt(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootTime * 1000 + (Number(fields[19]) / ticksPerSecond) * 1000;
}

async function coldStart(home: DesktopHome): Promise<{ ms: number; nativeMs: number; app: DesktopSession }> {
  const app = await startDesktop({ home });
  const pid = await waitFor('the program', () => programPids(home)[0]);
  let readyAt = 0;
  await waitFor(
    'the store',
    async () => {
      const ok = await app.execute<boolean>(`return !!document.querySelector('[data-main-body]');`);
      if (ok) readyAt = Date.now();
      return ok;
    },
    60000,
  );
  // How much of it passed before the page's navigation began (the native side's share).
  const navigationStart = await app.execute<number>('return performance.timeOrigin;');
  return { ms: readyAt - startedAt(pid), nativeMs: Math.round(navigationStart - startedAt(pid)), app };
}

function seedTasks(home: DesktopHome, count: number) {
  const db = path.join(home.dataDir, 'brisklist.db');
  execFileSync('sqlite3', [
    db,
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
     INSERT INTO todos (list_id, title, note, priority, sort_order)
     SELECT (SELECT min(id) FROM lists), '任务 ' || i, '', i % 4, i FROM n;`,
  ]);
}

/**
 * From the press of the global shortcut to the end of the quick panel's opening
 * slide (the page notes the moment its window reached the open place), median of
 * several openings.
 */
async function shortcutToOpen(app: DesktopSession): Promise<number[]> {
  await switchToPage(app, 'drawer');
  const state = () => app.execute<string | null>("return document.documentElement.getAttribute('data-drawer-state')");
  await waitFor('the docked panel', async () => (await state()) === 'collapsed');
  const times: number[] = [];
  for (let i = 0; i < 7; i++) {
    await app.execute(`
      window.__openedAt = 0;
      window.__openObserver?.disconnect();
      window.__openObserver = new MutationObserver(() => {
        if (document.documentElement.getAttribute('data-drawer-state') === 'open') window.__openedAt = Date.now();
      });
      window.__openObserver.observe(document.documentElement, { attributes: true, attributeFilter: ['data-drawer-state'] });`);
    const pressedAt = Date.now();
    execFileSync('xdotool', ['key', 'ctrl+shift+l']);
    const openedAt = await waitFor('the open panel', () => app.execute<number>('return window.__openedAt || false'));
    times.push(openedAt - pressedAt);
    execFileSync('xdotool', ['key', 'ctrl+shift+l']);
    await waitFor('the collapsed panel', async () => (await state()) === 'collapsed');
  }
  return times.sort((a, b) => a - b);
}

it('native figures', async () => {
  const home = makeHome();
  try {
    // First start: empty database (created by the pages).
    const first = await coldStart(home);
    report(
      `under WebDriver, empty database: store ready ${first.ms} ms from exec (polled), navigation began after ${first.nativeMs} ms`,
    );

    const ipc = await first.app.executeAsync<number>(
      `const done = arguments[0];
       (async () => {
         const ipc = window.__BRISKLIST_IPC__;
         for (let i = 0; i < 50; i++) await ipc.invoke('plugin:app|version', {});
         const t0 = performance.now();
         for (let i = 0; i < 1000; i++) await ipc.invoke('plugin:app|version', {});
         done((performance.now() - t0) / 1000);
       })();`,
    );
    report(`bridge round trip, 1,000 sequential calls:   ${(ipc * 1000).toFixed(0)} µs per call`);

    const opens = await shortcutToOpen(first.app);
    report(
      limitLine('quick panel, shortcut press to the end of the opening slide', opens[3], 250) +
        ` (median of 7, the slide itself 180 ms; min ${opens[0]}, max ${opens[6]})`,
    );
    await switchToPage(first.app, 'main');

    await first.app.close();

    seedTasks(home, 10000);
    const second = await coldStart(home);
    report(
      `under WebDriver, 10,000 tasks: store ready ${second.ms} ms from exec (polled), navigation began after ${second.nativeMs} ms`,
    );
    for (const line of await bridgeSelectFigures(second.app, home)) report(line);
    await second.app.close();
  } finally {
    home.remove();
  }
});
