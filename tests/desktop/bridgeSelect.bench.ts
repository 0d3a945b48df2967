// The 10,000-row select through the bridge, and its reference: the SQL facility's
// own time for the same select on the same database file (tests/native's
// shell_sql_bench, run on this machine in the same benchmark run). The page side
// runs the pages' own unpacking (pages/shell/packedRows.ts), so the figure is what
// `ShellDatabase.select` costs the store: the timed reads repeat one select, so
// they give back the rows of the read before as the store's re-reads do, and the
// stage figures below build every row anew.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  heldResultMinRows,
  heldResultsMax,
  holdResult,
  missesBeforeMap,
  partsAhead,
  readPackedSelect,
  RowReuse,
  sameNames,
  unpackRows,
} from '../../pages/shell/packedRows';
import { goalLine } from '../../bench/goalLine';
import { binary, type DesktopHome, type DesktopSession } from './harness';

export const bridgeSelectQuery = 'SELECT * FROM todos';
const goalRatio = 2;

interface PageFigures {
  error?: string;
  rows: number;
  parts: number;
  chars: number;
  totalMs: number;
  parseMs: number;
  unpackMs: number;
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
     const partsAhead = ${partsAhead};
     const heldResultMinRows = ${heldResultMinRows};
     const heldResultsMax = ${heldResultsMax};
     const missesBeforeMap = ${missesBeforeMap};
     const heldResults = new Map();
     const holdResult = ${holdResult.toString()};
     const sameNames = ${sameNames.toString()};
     const RowReuse = ${RowReuse.toString()};
     const unpackRows = ${unpackRows.toString()};
     const readPackedSelect = ${readPackedSelect.toString()};
     (async () => {
       const ipc = window.__BRISKLIST_IPC__;
       const handler = window.webkit.messageHandlers.brisklist;
       const db = await ipc.invoke('plugin:sql|load', { db: 'sqlite:brisklist.db' });
       const args = { db, query: ${JSON.stringify(bridgeSelectQuery)}, values: [] };
       const middleMean = (xs) => {
         const s = [...xs].sort((a, b) => a - b).slice(xs.length / 4, (3 * xs.length) / 4);
         return s.reduce((a, b) => a + b, 0) / s.length;
       };
       // The same select taken apart: the bridge's own transport with JSON.parse timed
       // on its own, then the rows built again from the parts kept.
       let parseMs = 0, parts = [], chars = 0;
       const timedInvoke = async (cmd, a) => {
         const text = await handler.postMessage(JSON.stringify({ cmd, args: a }));
         const t0 = performance.now();
         const part = JSON.parse(text);
         parseMs += performance.now() - t0;
         chars += text.length;
         parts.push(part.rows);
         return part;
       };
       const total = [], parse = [], unpack = [];
       let rows = 0, partCount = 0, textChars = 0;
       for (let i = 0; i < 45; i++) {
         let t0 = performance.now();
         rows = (await readPackedSelect(ipc.invoke.bind(ipc), args)).length;
         if (i >= 5) total.push(performance.now() - t0);
         parseMs = 0; parts = []; chars = 0;
         await readPackedSelect(timedInvoke, args);
         t0 = performance.now();
         for (const blocks of parts) unpackRows(blocks);
         if (i >= 5) { parse.push(parseMs); unpack.push(performance.now() - t0); }
         partCount = parts.length; textChars = chars;
       }
       done({ rows, parts: partCount, chars: textChars, totalMs: middleMean(total), parseMs: middleMean(parse), unpackMs: middleMean(unpack) });
     })().catch((e) => done({ error: String(e) }));`,
  );
  if (page.error) throw new Error(`the select in the page failed: ${page.error}`);
  const bench = path.join(path.dirname(binary), 'tests/native/shell_sql_bench');
  const facility = JSON.parse(
    execFileSync(bench, [path.join(home.dataDir, 'brisklist.db'), bridgeSelectQuery], { encoding: 'utf8' }),
  ) as FacilityFigures;
  const kib = (bytes: number) => `${Math.round(bytes / 1024)} KiB`;
  return [
    goalLine({
      what: '10,000-row select through the bridge',
      figure: page.totalMs,
      reference: "the SQL facility's own time for the same select",
      referenceFigure: facility.packedMs,
      limit: goalRatio,
    }),
    `  its stages: plain C stepping ${facility.plainCMs.toFixed(1)} ms; facility reply ${facility.packedMs.toFixed(1)} ms packed, ${kib(facility.packedBytes)} (${facility.objectsMs.toFixed(1)} ms as objects, ${kib(facility.objectsBytes)}); in the page ${page.parts} parts, JSON.parse ${page.parseMs.toFixed(1)} ms and rows built ${page.unpackMs.toFixed(1)} ms in all (${page.rows} rows)`,
  ];
}
