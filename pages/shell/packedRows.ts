// The SQL facility's packed row form (docs/shell-bridge.md) and its unpacking.
//
// Design note. A select's rows used to cross the bridge as JSON objects, every row
// repeating every column name: for 10,000 tasks 2.9 MB of text, 48-55 ms from the
// page's call to its rows against the facility's own 10-12 ms. Measured stage by
// stage in the program (10,000 tasks, this machine): the facility made the text
// (~11 ms), the shell made the page's string from it (~12 ms) and handed it to the
// web process (~6 ms), and JSON.parse built the objects (~11-16 ms). Three changes:
// - The packed form names the columns once and lists the values row after row in
//   one flat array: 1.1 MB. JSON.parse of one flat array was the cheapest form
//   measured in WebKit (4.5 ms; nested row arrays 6 ms, objects 11 ms), and building
//   the row objects from it here takes 2-4 ms.
// - The text is plain ASCII and becomes the page's string from its bytes, which
//   takes the shell ~1 ms instead of ~12. Sending Chinese text as UTF-8 instead of
//   \u escapes was measured too: JSON.parse gains little and the whole select lost
//   ~12 ms to the shell's UTF-8 conversion.
// - A large result comes in parts (64 KB first, so that the page starts soon, then
//   256 KB), so the page parses and unpacks one part while the facility is still
//   making the next ones: the page's work no longer follows the facility's but runs
//   beside it. One text: ~30 ms; in parts with two requests kept ahead: 20-24 ms,
//   1.3-1.6 times the facility's own time (the machine shared with other work, so
//   the figures move from run to run).
//
// The rows come out exactly as the object form gave them: plain objects whose keys
// are the result column names in column order; a name that occurs twice (a join's
// `id`) keeps its first place and the later column's value, as JSON.parse does.

/** One statement's rows: the column count n, the n names, then n values per row. */
export type PackedBlock = readonly unknown[];

/** One reply of a packed select: rows, and while more follow, the id to ask for them by. */
export interface PackedPart {
  rows: PackedBlock[];
  more?: number;
}

export type InvokeFn = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** Requests for further parts kept on their way while the page unpacks one. */
export const partsAhead = 2;

/**
 * Runs a select in the packed form and gives its rows keyed by column name. A large
 * result comes in parts: while the page unpacks one part, the requests for the next
 * ones are already out, so the shell makes and hands them over meanwhile. A request
 * sent ahead beyond the last part is answered with an error that nothing waits for.
 */
export async function readPackedSelect<T>(invoke: InvokeFn, args: Record<string, unknown>): Promise<T[]> {
  const rows: T[] = [];
  const ahead: Promise<unknown>[] = [];
  let part = (await invoke('plugin:sql|select', { ...args, packed: true })) as PackedPart;
  while (part.more !== undefined) {
    while (ahead.length < partsAhead) {
      const request = invoke('plugin:sql|select', { db: args.db, more: part.more });
      request.catch(() => undefined);
      ahead.push(request);
    }
    unpackRows(part.rows, rows);
    part = (await ahead.shift()) as PackedPart;
  }
  return unpackRows(part.rows, rows);
}

/** Rows keyed by column name from the blocks of a packed select, appended to `rows`. */
export function unpackRows<T = Record<string, unknown>>(blocks: readonly PackedBlock[], rows: T[] = []): T[] {
  for (const block of blocks) {
    const n = block[0] as number;
    const names = block.slice(1, n + 1) as string[];
    // An assignment to "__proto__" would set the prototype, not a key.
    const plain = !names.includes('__proto__');
    for (let k = n + 1; k < block.length;) {
      const row: Record<string, unknown> = {};
      if (plain) {
        for (let c = 0; c < n; c++) row[names[c]] = block[k++];
      } else {
        for (let c = 0; c < n; c++) {
          Object.defineProperty(row, names[c], {
            value: block[k++],
            writable: true,
            enumerable: true,
            configurable: true,
          });
        }
      }
      rows.push(row as T);
    }
  }
  return rows;
}
