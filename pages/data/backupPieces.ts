// A backup written and read in pieces. A backup holds its pictures in full and
// can pass a gigabyte, more than a page can hold as one string (jsonPieces.ts):
// the writer reads the pictures a few at a time and hands the envelope's text on
// piece by piece as it is made; the reader parses the pieces as they come into
// the very envelope `parseBackup` checks, so its checks and messages are those of
// a backup read whole. The text written is the one `JSON.stringify` makes of the
// whole envelope, byte for byte.
import { getDb } from './db';
import type { ImageRow, ListRow, TagRow, TodoRow, TodoTagRow } from './backend';
import { parseBackup, type BackupEnvelope, type ParsedBackupText } from './backup';
import { JsonPieceReader } from './jsonPieces';
import { readableImages, readableLists, readableTags, readableTodos } from './readable';
import { nowText } from './time';

/** About how many characters a piece holds; a row longer than that is cut in more. */
export const backupPieceChars = 2 * 1024 * 1024;
/** About how many characters of pictures are read at once. */
const pictureBatchChars = 8 * 1024 * 1024;

/** What a written backup holds, for the messages that count it. */
export interface WrittenBackup {
  lists: number;
  /** Top-level tasks, those in the recycle bin included. */
  topLevelTodos: number;
}

/** Gathers text and hands it on in pieces of about `backupPieceChars`. */
class PieceBuffer {
  private parts: string[] = [];
  private size = 0;
  constructor(private readonly write: (piece: string) => Promise<void>) {}

  async add(text: string): Promise<void> {
    this.parts.push(text);
    this.size += text.length;
    if (this.size >= backupPieceChars) await this.flush(false);
  }

  /** Hands on what is gathered, in pieces; with `all` false a short rest waits for more. */
  async flush(all: boolean): Promise<void> {
    let text = this.parts.join('');
    this.parts = [];
    while (text.length >= backupPieceChars || (all && text.length > 0)) {
      let cut = Math.min(text.length, backupPieceChars);
      // Never between the two halves of a surrogate pair: each piece is sent as
      // well-formed text, which would make each half U+FFFD.
      const last = text.charCodeAt(cut - 1);
      if (cut < text.length && last >= 0xd800 && last <= 0xdbff) cut -= 1;
      await this.write(text.slice(0, cut));
      text = text.slice(cut);
    }
    if (text.length > 0) this.parts.push(text);
    this.size = text.length;
  }
}

async function writeRows(buffer: PieceBuffer, key: string, rows: unknown[], first: boolean): Promise<void> {
  await buffer.add(`${first ? '' : ','}"${key}":[`);
  for (let i = 0; i < rows.length; i++) await buffer.add((i === 0 ? '' : ',') + JSON.stringify(rows[i]));
  await buffer.add(']');
}

/**
 * Writes the whole database as a backup envelope, in pieces handed to `write` one
 * after another (each awaited before the next is made). The rows are read as
 * `exportAllData` reads them, the pictures a few at a time.
 */
export async function writeBackup(write: (piece: string) => Promise<void>): Promise<WrittenBackup> {
  const db = await getDb();
  const [lists, todos, tags, todoTags, sizes] = await Promise.all([
    db.select<ListRow>('SELECT * FROM lists ORDER BY id'),
    db.select<TodoRow>('SELECT * FROM todos ORDER BY id'),
    db.select<TagRow>('SELECT * FROM tags ORDER BY id'),
    db.select<TodoTagRow>('SELECT todo_id, tag_id FROM todo_tags'),
    db.select<{ id: number; size: number }>(
      'SELECT id, ifnull(length(data), 0) + ifnull(length(thumb), 0) + ifnull(length(file_name), 0) AS size FROM images ORDER BY id',
    ),
  ]);
  const buffer = new PieceBuffer(write);
  const envelope = JSON.stringify({ app: 'brisklist', version: 1, exported_at: nowText() });
  await buffer.add(`${envelope.slice(0, -1)},"data":{`);
  await writeRows(buffer, 'lists', readableLists(lists), true);
  await writeRows(buffer, 'todos', readableTodos(todos), false);
  await writeRows(buffer, 'tags', readableTags(tags), false);
  await writeRows(buffer, 'todo_tags', todoTags, false);
  await buffer.add(',"images":[');
  let firstImage = true;
  for (let at = 0; at < sizes.length;) {
    // Pictures whose text together stays within a batch; a larger one alone.
    const ids: number[] = [];
    let chars = 0;
    while (at < sizes.length && (ids.length === 0 || chars + sizes[at].size <= pictureBatchChars)) {
      ids.push(sizes[at].id);
      chars += sizes[at].size;
      at += 1;
    }
    const rows = await db.select<ImageRow>(`SELECT * FROM images WHERE id IN (${ids.map(() => '?').join(',')}) ORDER BY id`, ids);
    for (const image of readableImages(rows)) {
      await buffer.add((firstImage ? '' : ',') + JSON.stringify(image));
      firstImage = false;
    }
  }
  await buffer.add(']}}');
  await buffer.flush(true);
  return { lists: lists.length, topLevelTodos: todos.filter((t) => t.parent_id == null).length };
}

/**
 * Reads a backup that arrives in pieces, as `parseBackup` reads a text. A failure
 * to read the pieces is told rather than the text's fault: once the text is known
 * not to be JSON, the rest is still read (and dropped) to hear of one.
 */
export async function readBackup(pieces: AsyncIterable<string>): Promise<BackupEnvelope> {
  const reader = new JsonPieceReader();
  let fault: unknown = null;
  for await (const piece of pieces) {
    if (fault) continue;
    try {
      reader.push(piece);
    } catch (error) {
      if (!(error instanceof SyntaxError)) throw error;
      fault = error;
    }
  }
  const read: ParsedBackupText = {
    value: () => {
      if (fault) throw fault;
      return reader.end();
    },
  };
  return parseBackup(read);
}
