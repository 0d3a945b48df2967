import { beforeEach, describe, expect, it } from 'vitest';
import { forgetHeldResults, heldResultMinRows, readPackedSelect, unpackRows, type PackedPart } from './packedRows';

// Each case: the facility's packed text and the object-form text it stands for
// (what the facility answers without `packed`). Unpacking must give what
// JSON.parse gives for the object form: same keys in the same order, same values.
const cases: Array<{ name: string; packed: string; objects: string }> = [
  { name: 'no rows', packed: '[]', objects: '[]' },
  {
    name: 'values of every kind',
    packed: String.raw`[[5,"i","r","t","n","big",7,1.5,"a \"q\"\n\t😀 素笺 \u2028",null,9007199254740993,-1,-0.0,"",null,1e300]]`,
    objects: String.raw`[{"i":7,"r":1.5,"t":"a \"q\"\n\t😀 素笺 \u2028","n":null,"big":9007199254740993},{"i":-1,"r":-0.0,"t":"","n":null,"big":1e300}]`,
  },
  {
    name: 'a join that names a column twice',
    packed: '[[3,"id","title","id",1,"a",10,2,"b",20]]',
    objects: '[{"id":1,"title":"a","id":10},{"id":2,"title":"b","id":20}]',
  },
  {
    name: 'statements with different columns',
    packed: '[[1,"a",1,2],[2,"b","c","x",null]]',
    objects: '[{"a":1},{"a":2},{"b":"x","c":null}]',
  },
  {
    name: 'column order kept, also for names that look like numbers',
    packed: '[[4,"z","1","a","0","z1","one","a1","zero"]]',
    objects: '[{"z":"z1","1":"one","a":"a1","0":"zero"}]',
  },
];

describe('unpackRows', () => {
  it.each(cases)('$name', ({ packed, objects }) => {
    const rows = unpackRows(JSON.parse(packed) as unknown[][]);
    const expected = JSON.parse(objects) as Array<Record<string, unknown>>;
    expect(rows).toEqual(expected);
    expect(rows.map((r) => Object.keys(r))).toEqual(expected.map((r) => Object.keys(r)));
    for (const [i, row] of rows.entries()) {
      expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
      for (const key of Object.keys(row)) expect(Object.is(row[key], expected[i][key])).toBe(true);
    }
  });

  it('keeps a column named __proto__ as a key and leaves the prototype alone', () => {
    const [row] = unpackRows<Record<string, unknown>>(JSON.parse('[[2,"__proto__","x",{"polluted":1},2]]') as unknown[][]);
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
    expect(Object.keys(row)).toEqual(['__proto__', 'x']);
    expect(Object.getOwnPropertyDescriptor(row, '__proto__')?.value).toEqual({ polluted: 1 });
    expect((row as { polluted?: unknown }).polluted).toBeUndefined();
    expect(row).toEqual(JSON.parse('{"__proto__":{"polluted":1},"x":2}'));
  });
});

describe('readPackedSelect', () => {
  // A shell that answers a select in the given parts, and, as the facility does,
  // a request beyond the last part with an error.
  function partsShell(parts: Array<PackedPart | Error>) {
    const log: string[] = [];
    const invoke = (_cmd: string, args: Record<string, unknown>) => {
      log.push(args.more === undefined ? `select packed=${String(args.packed)}` : `next ${String(args.more)}`);
      const part = parts.shift() ?? new Error(`select ${String(args.more)} has ended`);
      return part instanceof Error ? Promise.reject(part) : Promise.resolve(part);
    };
    return { invoke, log };
  }

  it('reads every part in order, keeping two requests ahead, and leaves the one beyond the end unawaited', async () => {
    const shell = partsShell([
      { rows: [[2, 'id', 't', 1, 'a', 2, 'b']], more: 7 },
      { rows: [[2, 'id', 't', 3, 'c']], more: 7 },
      { rows: [[2, 'id', 't', 4, null]] },
    ]);
    const rows = await readPackedSelect(shell.invoke, { db: 'sqlite:x.db', query: 'SELECT id, t FROM x', values: [] });
    expect(rows).toEqual([
      { id: 1, t: 'a' },
      { id: 2, t: 'b' },
      { id: 3, t: 'c' },
      { id: 4, t: null },
    ]);
    // The third "next" goes out before the second part is known to be the last.
    expect(shell.log).toEqual(['select packed=true', 'next 7', 'next 7', 'next 7']);
  });

  it('answers an empty result from one reply', async () => {
    const shell = partsShell([{ rows: [] }]);
    expect(await readPackedSelect(shell.invoke, { db: 'd', query: 'q', values: [] })).toEqual([]);
    expect(shell.log).toEqual(['select packed=true']);
  });

  it("fails the whole select when a later part fails, with that part's error", async () => {
    const shell = partsShell([{ rows: [[1, 'id', 1]], more: 3 }, new Error('database disk image is malformed')]);
    await expect(readPackedSelect(shell.invoke, { db: 'd', query: 'q', values: [] })).rejects.toThrow(
      'database disk image is malformed',
    );
  });
});

describe('a repeated read of a large result', () => {
  beforeEach(() => forgetHeldResults());

  type Row = { id: number; title: string; n: number | null };
  const count = heldResultMinRows + 10;
  const base: Row[] = Array.from({ length: count }, (_, i) => ({
    id: count - i,
    title: `task ${count - i}`,
    n: i % 3 === 0 ? null : i,
  }));
  const packedOf = (rows: Row[], names = ['id', 'title', 'n']): PackedPart => ({
    rows: [[names.length, ...names, ...rows.flatMap((r) => [r.id, r.title, r.n])]],
  });
  const shellOf = (rows: Row[], names?: string[]) => () => Promise.resolve(packedOf(rows, names));
  const args = { db: 'sqlite:x.db', query: 'SELECT id, title, n FROM todos', values: [] };

  it.each([
    { name: 'nothing changed', change: (rows: Row[]) => rows, fresh: [] as number[] },
    {
      name: 'one row edited',
      change: (rows: Row[]) => rows.map((r) => (r.id === 7 ? { ...r, title: 'edited' } : r)),
      fresh: [7],
    },
    { name: 'a row added at the top', change: (rows: Row[]) => [{ id: 9999, title: 'new', n: 1 }, ...rows], fresh: [9999] },
    { name: 'a row removed', change: (rows: Row[]) => rows.filter((r) => r.id !== 100), fresh: [] },
    { name: 'a row moved to the top', change: (rows: Row[]) => [rows[300], ...rows.filter((_, i) => i !== 300)], fresh: [] },
    { name: 'the order reversed', change: (rows: Row[]) => [...rows].reverse(), fresh: [] },
    {
      name: 'a null becoming 0, and 0 becoming -0',
      change: (rows: Row[]) => rows.map((r) => (r.id === count ? { ...r, n: 0 } : r)),
      fresh: [count],
    },
  ])('$name: unchanged rows come back as the same objects, and every row equals a fresh unpack', async ({ change, fresh }) => {
    const first = await readPackedSelect<Row>(shellOf(base), args);
    const next = change(base);
    const second = await readPackedSelect<Row>(shellOf(next), args);
    expect(second).toEqual(unpackRows(packedOf(next).rows));
    const before = new Map(first.map((r) => [r.id, r]));
    // Kept where it could be found near its place; a row moved far may be built anew.
    const kept = second.filter((r) => r === before.get(r.id)).length;
    for (const id of fresh) expect(second.find((r) => r.id === id)).not.toBe(before.get(id));
    expect(kept).toBeGreaterThanOrEqual(second.length - fresh.length - 10);
    if (next.some((r) => r.id === count && r.n === 0)) {
      const zero = await readPackedSelect<Row>(shellOf(next.map((r) => (r.id === count ? { ...r, n: -0 } : r))), args);
      expect(Object.is(zero.find((r) => r.id === count)?.n, -0)).toBe(true);
    }
  });

  it.each([
    { name: 'another statement', second: { ...args, query: 'SELECT id, title, n FROM todos WHERE 1' } },
    { name: 'other values', second: { ...args, values: [1] } },
    { name: 'inside a transaction', second: { ...args, tx: 3 } },
  ])('$name is read anew', async ({ second }) => {
    await readPackedSelect<Row>(shellOf(base), args);
    const first = await readPackedSelect<Row>(shellOf(base), args);
    const other = await readPackedSelect<Row>(shellOf(base), second);
    expect(other).toEqual(first);
    expect(other.some((r, i) => r === first[i])).toBe(false);
  });

  it('keeps nothing of a small result, of other columns, or of a join that names a column twice', async () => {
    const small = base.slice(0, heldResultMinRows - 1);
    const a = await readPackedSelect<Row>(shellOf(small), args);
    expect((await readPackedSelect<Row>(shellOf(small), args))[0]).not.toBe(a[0]);

    const b = await readPackedSelect<Row>(shellOf(base), args);
    const renamed = await readPackedSelect<Record<string, unknown>>(shellOf(base, ['id', 'title', 'm']), args);
    expect(renamed[0]).not.toBe(b[0]);
    expect(Object.keys(renamed[0])).toEqual(['id', 'title', 'm']);

    const twice = ['id', 'title', 'id'];
    const c = await readPackedSelect<Record<string, unknown>>(shellOf(base, twice), args);
    const d = await readPackedSelect<Record<string, unknown>>(shellOf(base, twice), args);
    expect(d[0]).not.toBe(c[0]);
    expect(d[0]).toEqual({ id: base[0].n, title: base[0].title });
  });
});
