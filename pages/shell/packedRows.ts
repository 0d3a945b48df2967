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
// - A large result remembers its rows for the next read of the same statement (the
//   stores read every task again after each write): a row that comes back with the
//   same values is given as the object it was before, and only a changed or new row
//   is built. With 10,000 tasks building the objects took 5 ms of each re-read in
//   the program and the store's comparison of them with the rows it held (store/
//   stableRows.ts) another 3-4 ms; comparing the values in place costs about 2 ms and
//   leaves the store's comparison little to do. The pages never change a row object
//   they were given, so handing the same one out again is safe.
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
  // A transaction's reads see its own unfinished writes: they are not remembered.
  const heldKey =
    args.tx === undefined ? `${String(args.db)}\u0000${String(args.query)}\u0000${JSON.stringify(args.values ?? [])}` : null;
  const reuse = new RowReuse(heldKey === null ? undefined : heldResults.get(heldKey));
  let part = (await invoke('plugin:sql|select', { ...args, packed: true })) as PackedPart;
  while (part.more !== undefined) {
    while (ahead.length < partsAhead) {
      const request = invoke('plugin:sql|select', { db: args.db, more: part.more });
      request.catch(() => undefined);
      ahead.push(request);
    }
    unpackRows(part.rows, rows, reuse);
    part = (await ahead.shift()) as PackedPart;
  }
  unpackRows(part.rows, rows, reuse);
  if (heldKey !== null) holdResult(heldKey, reuse.result(rows as Record<string, unknown>[]));
  return rows;
}

/** Results smaller than this are not remembered: building their rows costs little. */
export const heldResultMinRows = 500;
/** How many statements' results a page remembers at most (the latest ones). */
export const heldResultsMax = 4;

interface HeldResult {
  names: readonly string[];
  rows: readonly Record<string, unknown>[];
}

const heldResults = new Map<string, HeldResult>();

export function holdResult(key: string, result: HeldResult | null): void {
  heldResults.delete(key);
  if (!result || result.rows.length < heldResultMinRows) return;
  heldResults.set(key, result);
  for (const oldest of heldResults.keys()) {
    if (heldResults.size <= heldResultsMax) break;
    heldResults.delete(oldest);
  }
}

/** Forgets every remembered result (tests start each case from nothing). */
export function forgetHeldResults(): void {
  heldResults.clear();
}

/** Rows in a row not found near their place before the held rows are mapped by id. */
export const missesBeforeMap = 8;

export function sameNames(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((name, i) => name === b[i]);
}

/**
 * One read's use of the rows an earlier read of the same statement gave: a row is
 * looked up by its `id` where the rows keep their order (a row added or removed
 * moves the rest by one), and through a map only when the order changed. It also
 * notes the read's column names, so that the rows it gives can be remembered.
 */
export class RowReuse {
  private names: readonly string[] | null = null;
  private uniform = true;
  private idAt = -1;
  private shift = 0;
  private places: Map<unknown, number> | null = null;
  private misses = 0;

  constructor(private readonly held: HeldResult | undefined) {}

  /** Whether the block's rows may be matched with the held ones. */
  start(names: readonly string[], plain: boolean): boolean {
    if (this.names === null) this.names = names;
    else if (!sameNames(this.names, names)) this.uniform = false;
    if (!this.uniform || !plain || !this.held || !sameNames(this.held.names, names)) return false;
    // A name given twice (a join's `id`) keeps the later value: no matching there.
    if (new Set(names).size !== names.length) return false;
    this.idAt = names.indexOf('id');
    return this.idAt >= 0;
  }

  /** The held row equal to the packed row at `k`, expected at output place `index`. */
  match(names: readonly string[], block: PackedBlock, k: number, index: number): Record<string, unknown> | undefined {
    const rows = this.held!.rows;
    const id = block[k + this.idAt];
    let at = index + this.shift;
    if (rows[at]?.id !== id) {
      if (rows[at + 1]?.id === id) at += 1;
      else if (at >= 1 && rows[at - 1]?.id === id) at -= 1;
      else {
        // A new row (a task just added) has no held row at all: only a run of misses
        // means that the order changed and a map is worth building.
        if (!this.places && ++this.misses <= missesBeforeMap) return undefined;
        if (!this.places) {
          const places = new Map<unknown, number>();
          rows.forEach((row, i) => {
            if (!places.has(row.id)) places.set(row.id, i);
          });
          this.places = places;
        }
        const found = this.places.get(id);
        if (found === undefined) return undefined;
        at = found;
      }
      this.shift = at - index;
    }
    this.misses = 0;
    const row = rows[at];
    for (let c = 0; c < names.length; c++) {
      const value = block[k + c];
      const kept = row[names[c]];
      // 0 and -0 are equal to ===, but JSON.parse tells them apart and so do the rows.
      if (kept !== value || (value === 0 && !Object.is(kept, value))) return undefined;
    }
    return row;
  }

  /** What to remember of this read: its rows, when all had the same columns. */
  result(rows: readonly Record<string, unknown>[]): HeldResult | null {
    return this.uniform && this.names !== null ? { names: this.names, rows } : null;
  }
}

/**
 * Rows keyed by column name from the blocks of a packed select, appended to `rows`;
 * with `reuse`, a row equal to a held one is that held row.
 */
export function unpackRows<T = Record<string, unknown>>(blocks: readonly PackedBlock[], rows: T[] = [], reuse?: RowReuse): T[] {
  for (const block of blocks) {
    const n = block[0] as number;
    const names = block.slice(1, n + 1) as string[];
    // An assignment to "__proto__" would set the prototype, not a key.
    const plain = !names.includes('__proto__');
    const matching = reuse?.start(names, plain) ?? false;
    for (let k = n + 1; k < block.length;) {
      if (matching) {
        const kept = reuse!.match(names, block, k, rows.length);
        if (kept) {
          rows.push(kept as T);
          k += n;
          continue;
        }
      }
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
