// One JSON text read in pieces, as it arrives, into the value JSON.parse would
// make of the whole. A backup passes a gigabyte: as one string it could not be
// held (Chromium's engine refuses strings past 2^29 characters, and WebKit's
// turns a whole string to two bytes a character once one Chinese character is in
// it). So the text is never joined: the containers near the top (the envelope,
// its `data`, the five arrays) are built here as their punctuation goes by, and
// every value deeper than that (a row) is cut out of the pieces and handed to
// JSON.parse alone. Values inside strings are skipped with indexOf, so the pictures'
// text costs little more than being copied once.
//
// Whatever JSON.parse refuses is refused here as a SyntaxError (the same grammar,
// the same four whitespace characters); an object key given twice keeps its last
// value, and "__proto__" is an ordinary key, as with JSON.parse.

/** How deep the containers built here go: the root is depth 0. Values deeper are parsed whole. */
const defaultSplitDepth = 3;

type Container = Record<string, unknown> | unknown[];

/** What the punctuation at depth < split expects next. */
const enum Expect {
  Value, // a value (the root, after ':' or after ',' in an array)
  ValueOrClose, // after '['
  KeyOrClose, // after '{'
  Key, // after ',' in an object
  Colon,
  CommaOrClose,
  End, // the root value is complete: only whitespace may follow
}

/** A value being cut out of the pieces, possibly across several. */
interface Span {
  kind: 'string' | 'container' | 'scalar';
  /** The value's text from earlier pieces. */
  parts: string[];
  /** Open brackets inside a container value. */
  nesting: number;
  /** Inside a string of a container value. */
  inString: boolean;
  /** The piece before ended in the middle of a backslash escape. */
  escaped: boolean;
  /** Whether the span is an object key. */
  isKey: boolean;
}

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
// A scalar (number, true, false, null) ends where one of these comes.
const endsScalar = (c: number) => isSpace(c) || c === 0x2c || c === 0x5d || c === 0x7d;

function syntaxError(what: string): SyntaxError {
  return new SyntaxError(`JSON: ${what}`);
}

export class JsonPieceReader {
  private readonly stack: { container: Container; key: string | null }[] = [];
  private expect = Expect.Value;
  private span: Span | null = null;
  private root: unknown = undefined;

  constructor(private readonly splitDepth = defaultSplitDepth) {}

  /** Takes the next piece; throws a SyntaxError at the first fault. */
  push(piece: string): void {
    let i = 0;
    const n = piece.length;
    while (i < n) {
      if (this.span) {
        i = this.continueSpan(piece, i);
        continue;
      }
      const c = piece.charCodeAt(i);
      if (isSpace(c)) {
        i += 1;
        continue;
      }
      i = this.punctuation(piece, i, c);
    }
  }

  /** The whole value; throws a SyntaxError when the text was not one. */
  end(): unknown {
    // A scalar at the root ends with the text.
    if (this.span && this.span.kind === 'scalar') this.finishSpan('', 0, 0);
    if (this.span || this.expect !== Expect.End) throw syntaxError('the text ended inside a value');
    return this.root;
  }

  private punctuation(piece: string, i: number, c: number): number {
    const top = this.stack[this.stack.length - 1];
    switch (this.expect) {
      case Expect.End:
        throw syntaxError('text after the value');
      case Expect.Colon:
        if (c !== 0x3a) throw syntaxError("':' expected");
        this.expect = Expect.Value;
        return i + 1;
      case Expect.CommaOrClose:
        if (c === 0x2c) {
          this.expect = Array.isArray(top.container) ? Expect.Value : Expect.Key;
          return i + 1;
        }
        if (c === (Array.isArray(top.container) ? 0x5d : 0x7d)) return this.close(i);
        throw syntaxError("',' or a closing bracket expected");
      case Expect.KeyOrClose:
      case Expect.Key:
        if (c === 0x7d && this.expect === Expect.KeyOrClose) return this.close(i);
        if (c !== 0x22) throw syntaxError('a key expected');
        return this.startSpan('string', true, piece, i);
      case Expect.ValueOrClose:
        if (c === 0x5d) return this.close(i);
        return this.startValue(piece, i, c);
      case Expect.Value:
        return this.startValue(piece, i, c);
    }
  }

  private startValue(piece: string, i: number, c: number): number {
    if (c === 0x7b || c === 0x5b) {
      if (this.stack.length >= this.splitDepth) return this.startSpan('container', false, piece, i);
      const container: Container = c === 0x7b ? {} : [];
      this.attach(container);
      this.stack.push({ container, key: null });
      this.expect = c === 0x7b ? Expect.KeyOrClose : Expect.ValueOrClose;
      return i + 1;
    }
    if (c === 0x22) return this.startSpan('string', false, piece, i);
    if (c === 0x2d || (c >= 0x30 && c <= 0x39) || c === 0x74 || c === 0x66 || c === 0x6e) {
      return this.startSpan('scalar', false, piece, i);
    }
    throw syntaxError('a value expected');
  }

  private close(i: number): number {
    this.stack.pop();
    this.expect = this.stack.length === 0 ? Expect.End : Expect.CommaOrClose;
    return i + 1;
  }

  /** Puts a finished value where it belongs: under the waiting key, at the end of an array, or as the root. */
  private attach(value: unknown): void {
    const top = this.stack[this.stack.length - 1];
    if (!top) {
      this.root = value;
      return;
    }
    if (Array.isArray(top.container)) {
      top.container.push(value);
    } else {
      // As JSON.parse does: an own property, even for "__proto__".
      Object.defineProperty(top.container, top.key as string, {
        value,
        writable: true,
        enumerable: true,
        configurable: true,
      });
      top.key = null;
    }
  }

  private startSpan(kind: Span['kind'], isKey: boolean, piece: string, i: number): number {
    this.span = { kind, parts: [], nesting: 0, inString: false, escaped: false, isKey };
    // The opening quote or bracket is part of the span; scanning starts after it.
    if (kind === 'string') return this.scanString(piece, i, i + 1);
    if (kind === 'container') {
      this.span.nesting = 1;
      return this.scanContainer(piece, i, i + 1);
    }
    return this.scanScalar(piece, i, i);
  }

  private continueSpan(piece: string, i: number): number {
    const span = this.span as Span;
    if (span.kind === 'string') return this.scanString(piece, 0, i);
    if (span.kind === 'container') return this.scanContainer(piece, 0, i);
    return this.scanScalar(piece, 0, i);
  }

  /**
   * The index after the closing quote of the string being scanned, looking from
   * `from`; -1 when the piece ends first (and then whether it ended in the middle
   * of an escape). A quote is escaped when an odd run of backslashes comes right
   * before it; runs are counted from `from`, where no escape is open.
   */
  private stringEnd(piece: string, from: number): number {
    const span = this.span as Span;
    let i = from;
    if (span.escaped) {
      // The character the last piece's final backslash escapes.
      span.escaped = false;
      i += 1;
    }
    const backslashesBefore = (at: number) => {
      let run = 0;
      while (at - run - 1 >= i && piece.charCodeAt(at - run - 1) === 0x5c) run += 1;
      return run;
    };
    for (;;) {
      const quote = piece.indexOf('"', i);
      if (quote < 0) {
        span.escaped = backslashesBefore(piece.length) % 2 === 1;
        return -1;
      }
      if (backslashesBefore(quote) % 2 === 0) return quote + 1;
      i = quote + 1;
    }
  }

  private scanString(piece: string, start: number, from: number): number {
    const end = this.stringEnd(piece, from);
    if (end < 0) {
      (this.span as Span).parts.push(start === 0 ? piece : piece.slice(start));
      return piece.length;
    }
    return this.finishSpan(piece, start, end);
  }

  private scanContainer(piece: string, start: number, from: number): number {
    const span = this.span as Span;
    let i = from;
    const n = piece.length;
    while (i < n) {
      if (span.inString) {
        const end = this.stringEnd(piece, i);
        if (end < 0) break;
        span.inString = false;
        i = end;
        continue;
      }
      const c = piece.charCodeAt(i);
      if (c === 0x22) {
        span.inString = true;
        i += 1;
      } else if (c === 0x7b || c === 0x5b) {
        span.nesting += 1;
        i += 1;
      } else if (c === 0x7d || c === 0x5d) {
        span.nesting -= 1;
        i += 1;
        if (span.nesting === 0) return this.finishSpan(piece, start, i);
      } else {
        i += 1;
      }
    }
    span.parts.push(start === 0 ? piece : piece.slice(start));
    return n;
  }

  private scanScalar(piece: string, start: number, from: number): number {
    let i = from;
    const n = piece.length;
    while (i < n && !endsScalar(piece.charCodeAt(i))) i += 1;
    if (i === n) {
      (this.span as Span).parts.push(start === 0 ? piece : piece.slice(start));
      return n;
    }
    return this.finishSpan(piece, start, i);
  }

  /** The span ends at `end` of this piece: its text is parsed alone and attached. */
  private finishSpan(piece: string, start: number, end: number): number {
    const span = this.span as Span;
    const tail = piece.slice(start, end);
    const text = span.parts.length === 0 ? tail : span.parts.join('') + tail;
    this.span = null;
    const value: unknown = JSON.parse(text);
    if (span.isKey) {
      const top = this.stack[this.stack.length - 1];
      top.key = value as string;
      this.expect = Expect.Colon;
    } else {
      this.attach(value);
      this.expect = this.stack.length === 0 ? Expect.End : Expect.CommaOrClose;
    }
    return end;
  }
}

/** The value of a JSON text given in pieces; a SyntaxError when it is not one. */
export function parseJsonPieces(pieces: Iterable<string>, splitDepth = defaultSplitDepth): unknown {
  const reader = new JsonPieceReader(splitDepth);
  for (const piece of pieces) reader.push(piece);
  return reader.end();
}
