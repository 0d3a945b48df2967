import { beforeEach, describe, expect, it } from 'vitest';
import { backupMessages, exportAllData, importAllData, parseBackup } from './backup';
import { backupPieceChars, readBackup, writeBackup } from './backupPieces';
import { setDbForTests } from './db';
import { createTestBackend } from './testBackend';
import type { BrowserSqlBackend } from './browserBackend';

let db: BrowserSqlBackend;
beforeEach(async () => {
  db = await createTestBackend();
  setDbForTests(db);
});

async function* piecesOf(text: string, size: number): AsyncIterable<string> {
  for (let at = 0; at < text.length; at += size) yield text.slice(at, at + size);
}

/** What parseBackup makes of a text: the envelope, or its message. */
function outcome(read: () => unknown): unknown {
  try {
    return { envelope: read() };
  } catch (error) {
    return { message: (error as Error).message };
  }
}

async function outcomeOf(read: () => Promise<unknown>): Promise<unknown> {
  try {
    return { envelope: await read() };
  } catch (error) {
    return { message: (error as Error).message };
  }
}

const envelope = (data: unknown, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ app: 'brisklist', version: 1, exported_at: '2025-01-01 00:00:00', data, ...extra });
const full = (over: Record<string, unknown> = {}) => ({
  lists: [{ id: 1, name: '收件箱' }],
  todos: [{ id: 1, title: '标题"\\😀', list_id: 1 }],
  tags: [],
  todo_tags: [],
  images: [],
  ...over,
});

describe('a backup read in pieces', () => {
  // One text for each of parseBackup's answers, in their order.
  const texts: [string, string][] = [
    ['a valid backup with extra keys', envelope(full({ extra: [1, { a: '}' }] }), { note: '注' })],
    [backupMessages.notJson, `${envelope(full()).slice(0, -1)},}`],
    [backupMessages.notJson, ''],
    [backupMessages.notBackup, '[]'],
    [backupMessages.notBackup, envelope(full(), { version: '1' })],
    [backupMessages.noLists, envelope({ lists: [] })],
    [backupMessages.incomplete, envelope(full({ images: undefined }))],
    [backupMessages.badList, envelope(full({ lists: [{ id: '1', name: 'l' }] }))],
    [backupMessages.badTodo, envelope(full({ todos: [null] }))],
    [backupMessages.orphanTodo, envelope(full({ todos: [{ id: 1, title: 't', list_id: 9 }] }))],
  ];

  it.each(texts)('answers as parseBackup does: %s', async (_answer, text) => {
    const whole = outcome(() => parseBackup(text));
    for (const size of [1, 7, 64, text.length + 1]) {
      expect(await outcomeOf(() => readBackup(piecesOf(text, size))), `pieces of ${size}`).toEqual(whole);
    }
  });

  it('tells a failure to read the pieces rather than the fault of the text read so far', async () => {
    async function* failing(): AsyncIterable<string> {
      yield '{"app":,';
      yield 'more';
      throw new Error('stream did not contain valid UTF-8');
    }
    await expect(readBackup(failing())).rejects.toThrow('stream did not contain valid UTF-8');
  });
});

describe('a backup written in pieces', () => {
  async function fill(): Promise<void> {
    await db.run("INSERT INTO lists (id, name, sort_order, is_default, created_at) VALUES (1, '我的待办', 0, 1, 'c')");
    await db.run(`INSERT INTO todos (id, list_id, parent_id, title, note, created_at, updated_at, deleted_at) VALUES
      (2, 1, NULL, '父😀', 'a"b\\c', 'c', 'u', NULL), (5, 1, 2, '子', '', 'c', 'u', NULL), (7, 1, NULL, '回收站', '', 'c', 'u', 'd')`);
    await db.run("INSERT INTO tags (id, name, color, sort_order) VALUES (4, '重要', '#E24B4A', 1)");
    await db.run('INSERT INTO todo_tags (todo_id, tag_id) VALUES (5, 4)');
    // Pictures of every size against the piece and batch sizes: tiny, one whose
    // text ends in an emoji right where a piece is cut, several pieces long.
    const sizes = [10, backupPieceChars - 40, backupPieceChars + 17, 5, 5 * 1024 * 1024];
    for (const [i, size] of sizes.entries()) {
      const data = `data:image/png;base64,${'QUJD'.repeat(Math.ceil(size / 4)).slice(0, size)}😀`;
      await db.run('INSERT INTO images (id, todo_id, file_name, data, thumb, sort_order, created_at) VALUES (?,?,?,?,?,?,?)', [
        10 + i,
        2,
        `图${i}.png`,
        data,
        i % 2 ? null : 'data:thumb',
        i,
        'c',
      ]);
    }
  }

  it('writes the text JSON.stringify makes of the whole envelope, in well-formed pieces of about the piece size', async () => {
    await fill();
    const pieces: string[] = [];
    const written = await writeBackup(async (piece) => {
      pieces.push(piece);
    });
    const text = pieces.join('');
    const read = JSON.parse(text) as { exported_at: string };
    expect(text).toBe(
      JSON.stringify({ app: 'brisklist', version: 1, exported_at: read.exported_at, data: await exportAllData() }),
    );
    expect(written).toEqual({ lists: 1, topLevelTodos: 2 });
    expect(pieces.length).toBeGreaterThan(3);
    for (const piece of pieces) {
      expect(piece.length).toBeLessThanOrEqual(backupPieceChars);
      expect(piece.isWellFormed()).toBe(true);
    }
  });

  it('reads back what it wrote into the same rows', async () => {
    await fill();
    const before = await exportAllData();
    const pieces: string[] = [];
    await writeBackup(async (piece) => {
      pieces.push(piece);
    });
    await db.run('DELETE FROM images');
    await db.run('DELETE FROM todos WHERE id = 5');
    async function* again(): AsyncIterable<string> {
      yield* pieces;
    }
    await importAllData((await readBackup(again())).data);
    expect(await exportAllData()).toEqual(before);
  });

  it('stops at the first piece the other side refuses', async () => {
    await fill();
    let asked = 0;
    const refused = writeBackup(async () => {
      asked += 1;
      if (asked === 2) throw new Error('备份文件超过大小上限（2147483648 字节）');
    });
    await expect(refused).rejects.toThrow('备份文件超过大小上限');
    expect(asked).toBe(2);
  });
});
