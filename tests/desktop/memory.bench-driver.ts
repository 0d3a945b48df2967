// Memory of the desktop program (bench/native.bench.sh): PSS summed over its process
// tree (the program, the network process, the web process) with both windows up.
// The goal's figure is taken from the program started as a user starts it: no
// WebDriver, whose automation session keeps state of its own in the processes;
// the figure under WebDriver follows as a note. "Settled" means both pages loaded
// and the quick panel docked (its page docks after its store has loaded), and then
// the figure stopped moving, so the engine's memory relief has had its turns.
// Its reference is the bare WebKitGTK program (bench/bare_webview.cpp: one window,
// one web view on a tiny page) with its engine processes, settled alike in the
// same run, since both figures move with what else the machine runs.
//
// PSS splits every shared page among all processes that map it, anywhere on the
// machine: while other WebKit programs run (the other suites, other benchmarks),
// the engine's libraries weigh less in ours. The last note says what the tree
// would weigh if it shared its pages with no other program (root only: it reads
// the page frame numbers); the goal itself is PSS, as measured.
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, closeSync, openSync, readdirSync, readFileSync, readSync } from 'node:fs';
import path from 'node:path';
import { it } from 'vitest';
import { goalLine, limitLine } from '../../bench/goalLine';
import { binary, makeHome, pagesSettled, sleep, startDesktop, waitFor, type DesktopHome } from './harness';

const out = process.env.NATIVE_BENCH_OUT ?? '/dev/stdout';
const report = (line: string) => appendFileSync(out, line + '\n');

const limitMiB = 250;
/** The tree with both windows against the bare WebKitGTK program's tree. */
const bareRatioLimit = 1.5;
const bareBinary = path.join(path.dirname(binary), 'bench/bare_webview');
/** The memory relief polls every 10 s; the figure is read after at least one turn. */
const minSettleMs = 12000;
const maxSettleMs = 40000;

interface Share {
  pid: number;
  name: string;
  kib: number;
}

/** The program and its engine processes: every process that runs with this home. */
function treePids(home: DesktopHome): Array<{ pid: number; name: string }> {
  const found: Array<{ pid: number; name: string }> = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (!environ.includes(`HOME=${home.root}`)) continue;
      const name = path.basename(readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0]);
      if (name.startsWith('WebKitWebDriver') || name.startsWith('dbus-')) continue;
      found.push({ pid: Number(entry), name });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function pssOf(home: DesktopHome): Share[] {
  const shares: Share[] = [];
  for (const { pid, name } of treePids(home)) {
    try {
      const kib = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      shares.push({ pid, name, kib });
    } catch {
      // gone meanwhile
    }
  }
  return shares.sort((a, b) => a.name.localeCompare(b.name));
}

const mib = (kib: number) => kib / 1024;
const total = (shares: Share[]) => shares.reduce((sum, s) => sum + s.kib, 0);
const listed = (shares: Share[]) => shares.map((s) => `${s.name} ${mib(s.kib).toFixed(1)}`).join(', ');

/** Samples once a second until the sum moved less than 1% over three seconds. */
async function settledPss(home: DesktopHome): Promise<Share[]> {
  const started = Date.now();
  const sums: number[] = [];
  for (;;) {
    await sleep(1000);
    const shares = pssOf(home);
    sums.push(total(shares));
    const elapsed = Date.now() - started;
    const recent = sums.slice(-4);
    const steady = recent.length === 4 && Math.max(...recent) - Math.min(...recent) < 0.01 * recent[3];
    if ((elapsed >= minSettleMs && steady) || elapsed >= maxSettleMs) return shares;
  }
}

/**
 * The tree's weight if no other program shared its pages: every resident page
 * counted once, split among the tree's own processes that map it.
 */
function ownPss(home: DesktopHome): number | null {
  const pages = new Map<number, Set<bigint>>();
  const mappers = new Map<bigint, number>();
  for (const { pid } of treePids(home)) {
    const frames = new Set<bigint>();
    let fd: number;
    try {
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      return null;
    }
    try {
      let range: [number, number] | null = null;
      for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
        if (head) {
          range = [parseInt(head[1], 16), parseInt(head[2], 16)];
          continue;
        }
        const rss = /^Rss:\s+(\d+) kB/.exec(line);
        if (!range || !rss || rss[1] === '0') continue;
        const count = (range[1] - range[0]) / 4096;
        const buffer = Buffer.alloc(count * 8);
        readSync(fd, buffer, 0, buffer.length, (range[0] / 4096) * 8);
        for (let i = 0; i < count; i++) {
          const entry = buffer.readBigUInt64LE(i * 8);
          if (entry >> 63n === 0n) continue;
          const frame = entry & ((1n << 55n) - 1n);
          // Without the right to read frame numbers every frame reads 0.
          if (frame === 0n) return null;
          frames.add(frame);
        }
      }
    } catch {
      return null;
    } finally {
      closeSync(fd);
    }
    pages.set(pid, frames);
    for (const frame of frames) mappers.set(frame, (mappers.get(frame) ?? 0) + 1);
  }
  let kib = 0;
  for (const frames of pages.values()) for (const frame of frames) kib += 4 / mappers.get(frame)!;
  return kib;
}

function drawerMapped(): boolean {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^素笺快捷面板$'], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false; // xdotool answers 1 while no window matches
  }
}

/** The bare program's tree, settled after its page's script ran. */
async function barePss(): Promise<Share[]> {
  const home = makeHome();
  const bare = spawn(bareBinary, ['--stay'], { env: home.env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  bare.stderr.setEncoding('utf8');
  bare.stderr.on('data', (chunk: string) => (log += chunk));
  try {
    await waitFor('the bare page', () => log.includes('page: first script'), 60000);
    return await settledPss(home);
  } finally {
    bare.kill('SIGTERM');
    await new Promise<void>((resolve) => (bare.exitCode !== null ? resolve() : bare.once('exit', () => resolve())));
    home.remove();
  }
}

it('memory with both windows', async () => {
  const bare = await barePss();
  const home = makeHome();
  const program = spawn(process.env.BRISKLIST_BINARY ?? 'build/brisklist', [], { env: home.env, stdio: 'ignore' });
  try {
    await waitFor('the docked quick panel', drawerMapped, 60000);
    const plain = await settledPss(home);
    const own = ownPss(home);
    report(
      limitLine('PSS of the process tree, both windows settled, started without WebDriver', mib(total(plain)), limitMiB, 'MiB') +
        `: ${listed(plain)}`,
    );
    report(
      '  ' +
        goalLine({
          what: 'against the bare program',
          figure: mib(total(plain)),
          reference: "the bare WebKitGTK program's tree, settled in this run",
          referenceFigure: mib(total(bare)),
          limit: bareRatioLimit,
          unit: 'MiB',
        }) +
        `: ${listed(bare)}`,
    );
    if (own !== null) report(`  the same tree if it shared its pages with no other program: ${mib(own).toFixed(1)} MiB`);
  } finally {
    program.kill('SIGTERM');
    await new Promise<void>((resolve) => (program.exitCode !== null ? resolve() : program.once('exit', () => resolve())));
    home.remove();
  }

  const driven = makeHome();
  const app = await startDesktop({ home: driven });
  try {
    await pagesSettled(app);
    const shares = await settledPss(driven);
    const ownDriven = ownPss(driven);
    report(
      `  under WebDriver, the same moment: ${mib(total(shares)).toFixed(1)} MiB: ${listed(shares)}` +
        (ownDriven === null ? '' : `; shared with no other program: ${mib(ownDriven).toFixed(1)} MiB`),
    );
  } finally {
    await app.close();
    driven.remove();
  }
});
