// The 10,000-row select through the bridge, and its reference: the SQL facility's
// own time for the same select on the same database file (tests/native's
// shell_sql_bench, run on this machine in the same benchmark run). The page side
// runs the pages' own unpacking (pages/shell/packedRows.ts), so the figure is what
// `ShellDatabase.select` costs the store.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { unpackRows } from '../../pages/shell/packedRows';
import { binary, type DesktopHome, type DesktopSession } from './harness';

export const bridgeSelectQuery = 'SELECT * FROM todos';
const goalRatio = 2;

interface PageFigures {
  rows: number;
  totalMs: number;
  arriveMs: number;
  parseMs: number;
  unpackMs: number;
  chars: number;
}

interface FacilityFigures {
  plainCMs: number;
  objectsMs: number;
  packedMs: number;
  objectsBytes: number;
  packedBytes: number;
}

/**
 * Lines for the benchmark output. The program runs on `home`'s database; the
 * page's timer counts whole milliseconds, so each figure is the mean of the
 * middle half of 40 runs rather than a median.
 */
export async function bridgeSelectFigures(app: DesktopSession, home: DesktopHome): Promise<string[]> {
  const page = await app.executeAsync<PageFigures>(
    `const done = arguments[0];
     const unpackRows = ${unpackRows.toString()};
     (async () => {
       const ipc = window.__BRISKLIST_IPC__;
       const handler = window.webkit.messageHandlers.brisklist;
       const db = await ipc.invoke('plugin:sql|load', { db: 'sqlite:brisklist.db' });
       const args = { db, query: ${JSON.stringify(bridgeSelectQuery)}, values: [], packed: true };
       const request = JSON.stringify({ cmd: 'plugin:sql|select', args });
       const middleMean = (xs) => {
         const s = [...xs].sort((a, b) => a - b).slice(xs.length / 4, (3 * xs.length) / 4);
         return s.reduce((a, b) => a + b, 0) / s.length;
       };
       const total = [], arrive = [], parse = [], unpack = [];
       let rows = 0, chars = 0;
       for (let i = 0; i < 45; i++) {
         let t0 = performance.now();
         rows = unpackRows(await ipc.invoke('plugin:sql|select', args)).length;
         if (i >= 5) total.push(performance.now() - t0);
         // The same select taken apart: the reply text arriving, JSON.parse, unpacking.
         t0 = performance.now();
         const text = await handler.postMessage(request);
         const t1 = performance.now();
         const blocks = JSON.parse(text);
         const t2 = performance.now();
         unpackRows(blocks);
         const t3 = performance.now();
         chars = text.length;
         if (i >= 5) { arrive.push(t1 - t0); parse.push(t2 - t1); unpack.push(t3 - t2); }
       }
       done({ rows, chars, totalMs: middleMean(total), arriveMs: middleMean(arrive), parseMs: middleMean(parse), unpackMs: middleMean(unpack) });
     })();`,
  );
  const bench = path.join(path.dirname(binary), 'tests/native/shell_sql_bench');
  const facility = JSON.parse(
    execFileSync(bench, [path.join(home.dataDir, 'brisklist.db'), bridgeSelectQuery], { encoding: 'utf8' }),
  ) as FacilityFigures;
  const ratio = page.totalMs / facility.packedMs;
  const kib = (bytes: number) => `${Math.round(bytes / 1024)} KiB`;
  return [
    `10,000-row select through the bridge:        ${page.totalMs.toFixed(1)} ms (reference the SQL facility's own time for the same select: ${facility.packedMs.toFixed(1)} ms; ratio ${ratio.toFixed(2)}, goal ≤ ${goalRatio.toFixed(2)}) ${ratio <= goalRatio ? 'holds' : 'MISSED'}`,
    `  its stages: plain C stepping ${facility.plainCMs.toFixed(1)} ms; facility reply ${facility.packedMs.toFixed(1)} ms packed, ${kib(facility.packedBytes)} (${facility.objectsMs.toFixed(1)} ms as objects, ${kib(facility.objectsBytes)}); reply text in the page after ${page.arriveMs.toFixed(1)} ms, JSON.parse ${page.parseMs.toFixed(1)} ms, rows built ${page.unpackMs.toFixed(1)} ms (${page.rows} rows)`,
  ];
}
