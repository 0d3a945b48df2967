// The program's cost at rest (bench/native.bench.sh): the CPU time of its whole
// process tree (the program, the network process, the web process) over 30 s,
// after 20 s of start, with the quick panel docked collapsed and the pointer away
// from it, beside a bare WebKitGTK program resting with its page shown
// (bench/bare_webview.cpp --stay) over the same 30 s. Both are started directly,
// as a user starts them: WebDriver's automation session keeps work of its own.
// The figures are milliseconds of CPU per second: 1 ms/s is 0.1 % of one core.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { appendFileSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { it } from 'vitest';
import { limitLine } from '../../bench/goalLine';
import { binary, makeHome, sleep, waitFor, type DesktopHome } from './harness';

const out = process.env.NATIVE_BENCH_OUT ?? '/dev/stdout';
const report = (line: string) => appendFileSync(out, line + '\n');

const bareBinary = path.join(path.dirname(binary), 'bench/bare_webview');
const ticksPerSecond = 100;
const settleMs = 20000;
const measureMs = 30000;
/** The goal: half a percent of one core. */
const limitMsPerSecond = 5;

/** CPU ticks (user + system) of every process running with this home, by pid. */
function ticksOf(home: DesktopHome): Map<number, number> {
  const ticks = new Map<number, number>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (!environ.includes(`HOME=${home.root}`)) continue;
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (name.startsWith('dbus-')) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone meanwhile
    }
  }
  return ticks;
}

/** CPU milliseconds per second between two readings (processes that appeared count from zero). */
function cpuMsPerSecond(before: Map<number, number>, after: Map<number, number>, ms: number): number {
  let spent = 0;
  for (const [pid, t] of after) spent += t - (before.get(pid) ?? 0);
  return ((spent / ticksPerSecond) * 1000) / (ms / 1000);
}

function windowMapped(name: string): boolean {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', name], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false; // xdotool answers 1 while no window matches
  }
}

function ended(child: ChildProcess): Promise<void> {
  return new Promise((resolve) =>
    child.exitCode !== null || child.signalCode !== null ? resolve() : child.once('exit', () => resolve()),
  );
}

it('CPU at rest', async () => {
  const home = makeHome();
  const bareHome = makeHome();
  const program = spawn(binary, [], { env: home.env, stdio: 'ignore' });
  const bare = spawn(bareBinary, ['--stay'], { env: bareHome.env, stdio: 'ignore' });
  try {
    await waitFor('the docked quick panel', () => windowMapped('^素笺快捷面板$'), 60000);
    await waitFor('the bare page', () => windowMapped('^bare$'), 60000);
    // Away from the panel's hot zone, where a user's pointer rests.
    execFileSync('xdotool', ['mousemove', '300', '300']);
    await sleep(settleMs);
    const [programBefore, bareBefore] = [ticksOf(home), ticksOf(bareHome)];
    const startedAt = Date.now();
    await sleep(measureMs);
    const [programAfter, bareAfter] = [ticksOf(home), ticksOf(bareHome)];
    const elapsed = Date.now() - startedAt;
    const figure = cpuMsPerSecond(programBefore, programAfter, elapsed);
    // One clock tick over the span is the least that can be told from nothing.
    const reference = Math.max(cpuMsPerSecond(bareBefore, bareAfter, elapsed), 1000 / ticksPerSecond / (elapsed / 1000));
    report(limitLine('CPU at rest, quick panel docked, 30 s after 20 s of start', figure, limitMsPerSecond, 'ms/s'));
    // The bare page rests at a tick or two over the span: the ratio is coarse, the goal is the limit above.
    report(
      `  beside a bare WebKitGTK page at rest (bench/bare_webview.cpp --stay): ${reference.toFixed(1)} ms/s;` +
        ` ratio ${(figure / reference).toFixed(2)}`,
    );
  } finally {
    for (const child of [program, bare]) child.kill('SIGTERM');
    await Promise.all([ended(program), ended(bare)]);
    home.remove();
    bareHome.remove();
  }
});
