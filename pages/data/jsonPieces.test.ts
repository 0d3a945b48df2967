import { describe, expect, it } from 'vitest';
import { JsonPieceReader, parseJsonPieces } from './jsonPieces';

// Every way of cutting a text: in two at every place, in three at a spread of
// places, and one character at a time (which splits every surrogate pair, escape
// and number).
function cuts(text: string): string[][] {
  const ways: string[][] = [[text], [...text.split('')]];
  for (let a = 0; a <= text.length; a += 1) ways.push([text.slice(0, a), text.slice(a)]);
  for (let a = 0; a <= text.length; a += 3) {
    for (let b = a; b <= text.length; b += 5) ways.push([text.slice(0, a), text.slice(a, b), text.slice(b)]);
  }
  return ways;
}

const row = (title: string) => `{"id":1,"title":${JSON.stringify(title)},"tags":[{"a":"]"},["}",{}]]}`;

const valid: [string, string][] = [
  ['an empty object', '{}'],
  ['an empty array', '[]'],
  ['a number at the root', '-12.5e-3'],
  ['a string at the root', '"素笺"'],
  ['literals', '[true,false,null]'],
  ['whitespace everywhere it may be', ' \n{ "a" :\t[ 1 , { "b" : "c" } ] ,\r"d" : null }\n '],
  [
    'an envelope with rows whose strings hold brackets and quotes',
    `{"app":"x","data":{"lists":[${row('[{"}')},${row('a\\"b')}],"todos":[]}}`,
  ],
  ['rows nested deeper than the split', '{"d":{"a":[[[[1,[2]]]],{"x":{"y":{"z":["}"]}}}]}}'],
  ['an emoji (a surrogate pair) and its escape', '["😀","\\ud83d\\ude00","a😀b"]'],
  ['a lone surrogate escape, kept as JSON.parse keeps it', '{"t":"甲\\ud800乙"}'],
  ['backslash runs before quotes', '["\\\\","\\\\\\\\","a\\\\\\"b\\\\","\\"","x\\\\"]'],
  ['every kind of escape', '"\\b\\f\\n\\r\\t\\/\\u0041\\u00e9\\u7d20"'],
  ['a key given twice keeps the last', '{"a":1,"b":{"c":2},"a":3}'],
  ['"__proto__" is a key like any other', '{"__proto__":{"x":1},"data":{"__proto__":[1]}}'],
  ['keys with escapes', '{"\\"k\\\\":1,"素":2}'],
  ['numbers of every form', '[0,-0,1e400,-1E-400,123456789012345678901234567890,0.5,-0.0e+1]'],
  ['Chinese text throughout', '{"列表":[{"名称":"收件箱","备注":"一\\n二"}]}'],
];

const invalid: [string, string][] = [
  ['nothing', ''],
  ['whitespace alone', ' \n'],
  ['an open object', '{'],
  ['a closing bracket alone', '}'],
  ['a trailing comma in an array', '[1,]'],
  ['a trailing comma in an object', '{"a":1,}'],
  ['a missing colon', '{"a" 1}'],
  ['an unquoted key', '{a:1}'],
  ['a leading zero', '[01]'],
  ['a bare point', '[1.]'],
  ['a plus sign', '+1'],
  ['a word cut short', '[tru]'],
  ['a string never closed', '{"a":"abc'],
  ['a bad escape', '["\\x41"]'],
  ['a short unicode escape', '["\\u12"]'],
  ['a raw control character in a string', '["a\u0001b"]'],
  ['a byte-order mark', '\uFEFF{}'],
  ['a second value', '{} {}'],
  ['text after the value', '{}x'],
  ['a missing comma', '[1 2]'],
  ['one bracket too many', '{"a":[1]}}'],
  ['single quotes', "['a']"],
  ['NaN', '[NaN]'],
  ['a leading comma', '[,1]'],
  ['a comma in an empty object', '{,}'],
  ['a wrong closing bracket', '{"a":[1}]'],
  ['a row that is broken deep down', '{"d":{"l":[{"a":[1,]}]}}'],
  ['a key that is not a string', '{1:2}'],
];

describe('reading JSON in pieces', () => {
  it.each(valid)('reads %s as JSON.parse reads the whole, however it is cut', (_name, text) => {
    const whole: unknown = JSON.parse(text);
    for (const splitDepth of [0, 1, 3]) {
      for (const pieces of cuts(text)) {
        expect(parseJsonPieces(pieces, splitDepth), JSON.stringify(pieces)).toStrictEqual(whole);
      }
    }
  });

  it.each(invalid)('refuses %s with a SyntaxError, however it is cut', (_name, text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError);
    for (const splitDepth of [0, 3]) {
      for (const pieces of cuts(text)) {
        expect(() => parseJsonPieces(pieces, splitDepth), JSON.stringify(pieces)).toThrow(SyntaxError);
      }
    }
  });

  it('makes "__proto__" an own key, never the prototype', () => {
    const value = parseJsonPieces(['{"__proto__":{"polluted":true}}']) as Record<string, unknown>;
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(Object.keys(value)).toEqual(['__proto__']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('refuses a fault as soon as its piece comes, before the rest is read', () => {
    const reader = new JsonPieceReader();
    reader.push('{"data":{"lists":[');
    expect(() => reader.push('1,,')).toThrow(SyntaxError);
  });

  it('never joins the pieces of a large text: rows are parsed alone', () => {
    // Forty rows of 1 MiB each, cut into 64 KiB pieces: the rows come out whole.
    const picture = 'A'.repeat(1 << 20);
    const rows = Array.from({ length: 40 }, (_, id) => ({ id, data: picture }));
    const text = JSON.stringify({ app: 'brisklist', data: { images: rows } });
    const pieces: string[] = [];
    for (let at = 0; at < text.length; at += 65536) pieces.push(text.slice(at, at + 65536));
    const read = parseJsonPieces(pieces) as { data: { images: typeof rows } };
    expect(read.data.images.length).toBe(40);
    expect(read.data.images.every((r, i) => r.id === i && r.data === picture)).toBe(true);
  });
});
