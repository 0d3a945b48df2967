import { describe, expect, it } from 'vitest';
import { unpackRows } from './packedRows';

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
