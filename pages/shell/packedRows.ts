// The SQL facility's packed row form (docs/shell-bridge.md) and its unpacking.
//
// Design note. A select's rows used to cross the bridge as JSON objects, every row
// repeating every column name. For 10,000 tasks that is 2.9 MB of text, and each
// stage after the facility costs in proportion to the text: making the page's
// string in the shell (~12 ms), handing it to the web process (~10 ms), JSON.parse
// into objects (~11 ms), on top of the facility's own 10 ms. The packed form names
// the columns once and then lists the values row after row in one flat array:
// 1.05 MB for the same rows. JSON.parse of one flat array is the cheapest form
// measured in WebKit (4.5 ms; nested row arrays 6 ms, objects 11 ms), and building
// the 10,000 row objects from it here adds about 2 ms.
//
// The rows come out exactly as the object form gave them: plain objects whose keys
// are the result column names in column order; a name that occurs twice (a join's
// `id`) keeps its first place and the later column's value, as JSON.parse does.

/** One statement's rows: the column count n, the n names, then n values per row. */
export type PackedBlock = readonly unknown[];

/** Rows keyed by column name from the blocks of a packed select. */
export function unpackRows<T = Record<string, unknown>>(blocks: readonly PackedBlock[]): T[] {
  let count = 0;
  for (const block of blocks) {
    const n = block[0] as number;
    count += (block.length - 1 - n) / n;
  }
  const rows = new Array<T>(count);
  let r = 0;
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
          Object.defineProperty(row, names[c], { value: block[k++], writable: true, enumerable: true, configurable: true });
        }
      }
      rows[r++] = row as T;
    }
  }
  return rows;
}
