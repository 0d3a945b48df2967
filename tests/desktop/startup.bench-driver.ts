// Start-up figures of the desktop program (bench/native.bench.sh). The program and
// a bare WebKitGTK program (bench/bare_webview.cpp: one web view, a tiny page that
// reports when its first script ran) are started directly, as a user starts them,
// not through WebDriver, whose automation session adds half a second of its own.
// Both run in the same X server and D-Bus session, alternately, several times
// each, and write their milestones to stderr (the program with its start-up trace
// switch); every time is counted from the moment just before the launch.
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync } from 'node:fs';
import path from 'node:path';
import { it } from 'vitest';
import { goalLine, limitLine, median } from '../../bench/goalLine';
import { binary, makeHome, programPids, repoRoot, sleep, waitFor, type DesktopHome } from './harness';

const out = process.env.NATIVE_BENCH_OUT ?? '/dev/stdout';
const report = (line: string) => appendFileSync(out, line + '\n');

const bareBinary = path.join(path.dirname(binary), 'bench/bare_webview');
const traceSwitch = { BRISKLIST_TRACE_START: '1' };
const runs = 5;

const milestone = {
  mainEntered: 'main entered',
  loadAsked: 'load asked: main',
  windowShown: 'window shown: main',
  navigationStart: 'page main: navigation start',
  storeReady: 'page main: mark: brisklist:store-ready',
  pageShown: 'page main: mark: brisklist:page-shown',
  firstCard: 'page main: mark: brisklist:first-card',
  bareLoadAsked: 'load asked',
  bareNavigationStart: 'page: navigation start',
  bareFirstScript: 'page: first script',
} as const;

/** Milestone → milliseconds after the launch (its first occurrence). */
type Trace = Map<string, number>;

const now = () => performance.timeOrigin + performance.now();

/**
 * Starts `command` in a process group of its own and collects the trace lines of
 * its stderr until `enough` holds; then ends the group and waits for its end.
 */
function traced(
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  enough: (trace: Trace) => boolean,
  timeoutMs = 60000,
): Promise<Trace> {
  return new Promise((resolve, reject) => {
    const trace: Trace = new Map();
    const launchedAt = now();
    const child = spawn(command, args, { env, cwd: repoRoot, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    let pending = '';
    let settled = false;
    const stop = (signal: NodeJS.Signals) => {
      try {
        if (child.pid) process.kill(-child.pid, signal);
      } catch {
        // already gone
      }
    };
    const timer = setTimeout(() => {
      settled = true;
      stop('SIGKILL');
      reject(new Error(`${command} did not reach its milestones: ${[...trace.keys()].join(', ')}`));
    }, timeoutMs);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk: string) => {
      pending += chunk;
      const lines = pending.split('\n');
      pending = lines.pop() ?? '';
      for (const line of lines) {
        const match = /^startup-trace (\d+\.\d+) (.+)$/.exec(line);
        if (match && !trace.has(match[2])) trace.set(match[2], Number(match[1]) - launchedAt);
      }
      if (!settled && enough(trace)) {
        settled = true;
        stop('SIGTERM');
      }
    });
    child.once('exit', () => {
      clearTimeout(timer);
      if (!settled) reject(new Error(`${command} ended before its milestones: ${[...trace.keys()].join(', ')}`));
      else resolve(trace);
    });
  });
}

const reached =
  (...names: string[]) =>
  (trace: Trace) =>
    names.every((name) => trace.has(name));

async function startProgram(home: DesktopHome, until: string[]): Promise<Trace> {
  const trace = await traced(binary, [], { ...home.env, ...traceSwitch }, reached(...until));
  // The next start must find no instance left, or it would hand its launch over.
  await waitFor('the program to end', () => programPids(home).length === 0, 15000);
  return trace;
}

function startBare(home: DesktopHome): Promise<Trace> {
  return traced(bareBinary, [], home.env, reached(milestone.bareFirstScript));
}

/** The median of one milestone over several traces. */
function at(traces: Trace[], name: string): number {
  return median(traces.map((trace) => trace.get(name) ?? NaN));
}

function seedTasks(home: DesktopHome, count: number) {
  execFileSync('sqlite3', [
    path.join(home.dataDir, 'brisklist.db'),
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
     INSERT INTO todos (list_id, title, note, priority, sort_order)
     SELECT (SELECT min(id) FROM lists), '任务 ' || i, '', i % 4, i FROM n;`,
  ]);
}

const round = (ms: number) => Math.round(ms);

it('start-up figures', async () => {
  const home = makeHome();
  const bareHome = makeHome();
  try {
    // The first start creates the database and the web data; both programs get one
    // start before the measured ones, so every measured start finds its files.
    await startProgram(home, [milestone.pageShown]);
    await startBare(bareHome);
    const program: Trace[] = [];
    const bare: Trace[] = [];
    for (let i = 0; i < runs; i++) {
      bare.push(await startBare(bareHome));
      program.push(await startProgram(home, [milestone.storeReady, milestone.pageShown]));
    }

    const loadAsked = at(program, milestone.loadAsked);
    report(limitLine('exec to navigation start (the program starts its main page load)', round(loadAsked), 150));
    report(
      `  exec to main(): program ${round(at(program, milestone.mainEntered))} ms, bare ${round(at(bare, milestone.mainEntered))} ms;` +
        ` the bare WebKitGTK program asks for its page after ${round(at(bare, milestone.bareLoadAsked))} ms;` +
        ` to the page's own navigation start (performance.timeOrigin, after WebKit's processes start):` +
        ` program ${round(at(program, milestone.navigationStart))} ms, bare ${round(at(bare, milestone.bareNavigationStart))} ms`,
    );
    const emptyStart = at(program, milestone.storeReady);
    report(
      goalLine({
        what: 'cold start to store ready, empty database',
        figure: round(emptyStart),
        reference: "a bare WebKitGTK page's first script",
        referenceFigure: round(at(bare, milestone.bareFirstScript)),
        limit: 1.2,
      }),
    );

    const emptyShown = at(program, milestone.pageShown);
    report(`  empty database: the main page's loaded body in the document after ${round(emptyShown)} ms`);

    seedTasks(home, 10000);
    const seeded: Trace[] = [];
    for (let i = 0; i < 3; i++) seeded.push(await startProgram(home, [milestone.firstCard]));
    report(
      goalLine({
        what: '10,000 open tasks, start to the first card',
        figure: round(at(seeded, milestone.firstCard)),
        reference: "the empty start's loaded page in this run",
        referenceFigure: round(emptyShown),
        limit: 2,
      }),
    );
    report(`  10,000 open tasks: store ready after ${round(at(seeded, milestone.storeReady))} ms`);

    // `make run` as a developer types it, with nothing changed since the last build.
    const makeEnv: NodeJS.ProcessEnv = { ...home.env, ...traceSwitch };
    for (const inherited of ['MAKEFLAGS', 'MAKELEVEL', 'MFLAGS']) delete makeEnv[inherited];
    execFileSync('make', ['-s', 'all'], { cwd: repoRoot, env: makeEnv, stdio: 'ignore' });
    const makeRuns: Trace[] = [];
    for (let i = 0; i < 3; i++) {
      makeRuns.push(await traced('make', ['-s', 'run'], makeEnv, reached(milestone.windowShown)));
      await waitFor('the program to end', () => programPids(home).length === 0, 15000);
      await sleep(200);
    }
    report(
      limitLine('`make run` with nothing changed to the main window shown', round(at(makeRuns, milestone.windowShown)), 3000),
    );
    report(`  \`make run\`: the program's main() after ${round(at(makeRuns, milestone.mainEntered))} ms`);
  } finally {
    home.remove();
    bareHome.remove();
  }
});
