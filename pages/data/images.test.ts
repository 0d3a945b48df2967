import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BrowserSqlBackend } from './browserBackend';
import { setDbForTests } from './db';
import { type ImageRow, type SqlParam, type SqlRow } from './backend';
import { addImage, deleteImageById, getAllThumbs, getImageDataById, getImages, getThumbsByTodo, restoreImage } from './images';
import { installTestDb } from './testBackend';

let db: BrowserSqlBackend;

beforeEach(async () => {
  db = await installTestDb();
  await db.run("INSERT INTO lists (id, name) VALUES (1, 'L')");
  for (const id of [10, 11, 12]) await db.run("INSERT INTO todos (id, list_id, title) VALUES (?, 1, 't')", [id]);
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** Puts image rows in place as an older page or a backup would have left them. */
async function putImages(rows: Array<[id: number, todo: number, pos: number, data: string | null, thumb: string | null]>) {
  for (const [id, todo, pos, data, thumb] of rows) {
    await db.run('INSERT INTO images (id, todo_id, file_name, data, thumb, sort_order) VALUES (?,?,?,?,?,?)', [
      id,
      todo,
      `f${id}.png`,
      data,
      thumb,
      pos,
    ]);
  }
}

describe('addImage', () => {
  it.each<[string, number[], number]>([
    ['the first image of a task takes position 1', [], 1],
    ['after positions 1 and 4 comes position 5', [1, 4], 5],
  ])('%s', async (_name, positions, expected) => {
    await putImages(positions.map((p, i) => [100 + i, 10, p, 'data:x', null]));
    await putImages([[200, 11, 50, 'data:other', null]]);
    const id = await addImage(10, '照片.png', 'data:image/png;base64,AAA', 'data:image/jpeg;base64,BBB');
    const added = (await getImages(10)).find((r) => r.id === id);
    expect(added).toMatchObject({
      todo_id: 10,
      file_name: '照片.png',
      data: 'data:image/png;base64,AAA',
      thumb: 'data:image/jpeg;base64,BBB',
      sort_order: expected,
    });
    expect(added?.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  it('stores a missing thumbnail as null', async () => {
    const id = await addImage(10, 'a.png', 'data:a', null);
    expect((await getImages(10)).find((r) => r.id === id)?.thumb).toBeNull();
  });

  it('fails with the engine error for a task that does not exist', async () => {
    await expect(addImage(999, 'a.png', 'data:a', null)).rejects.toThrow(/FOREIGN KEY/);
  });
});

describe('reading images', () => {
  beforeEach(async () => {
    await putImages([
      [1, 10, 2, 'data:full1', 'data:thumb1'],
      [2, 10, 1, 'data:full2', null],
      [3, 10, 1, null, null],
      [4, 11, 1, 'data:full4', 'data:thumb4'],
      [5, 10, 2, 'data:full5', 'data:thumb5'],
      [6, 12, 0, 'data:full6', null],
    ]);
  });

  it("gives one task's whole rows by position, then id", async () => {
    const rows = await getImages(10);
    expect(rows.map((r) => r.id)).toEqual([2, 3, 1, 5]);
    expect(Object.keys(rows[0]).sort()).toEqual(
      ['created_at', 'data', 'file_name', 'id', 'sort_order', 'thumb', 'todo_id'].sort(),
    );
  });

  it("gives a task's thumbnails, the full image standing in for a missing one", async () => {
    expect(await getThumbsByTodo(10)).toEqual([
      { id: 2, src: 'data:full2' },
      { id: 1, src: 'data:thumb1' },
      { id: 5, src: 'data:thumb5' },
    ]);
    expect(await getThumbsByTodo(999)).toEqual([]);
  });

  it('groups every thumbnail by task in the order the tasks are first met', async () => {
    expect(await getAllThumbs()).toEqual([
      { todo_id: 12, items: [{ id: 6, src: 'data:full6' }] },
      {
        todo_id: 10,
        items: [
          { id: 2, src: 'data:full2' },
          { id: 1, src: 'data:thumb1' },
          { id: 5, src: 'data:thumb5' },
        ],
      },
      { todo_id: 11, items: [{ id: 4, src: 'data:thumb4' }] },
    ]);
  });

  it('never reads the full image of a row that has a thumbnail', async () => {
    const seen: SqlRow[] = [];
    const recording = {
      init: () => db.init(),
      run: (sql: string, values?: SqlParam[]) => db.run(sql, values),
      flush: () => db.flush(),
      transaction: db.transaction.bind(db),
      async select<T = SqlRow>(sql: string, values?: SqlParam[]): Promise<T[]> {
        const rows = await db.select<SqlRow>(sql, values);
        seen.push(...rows);
        return rows as T[];
      },
    };
    setDbForTests(recording);
    await getAllThumbs();
    await getThumbsByTodo(10);
    const fullOfThumbed = ['data:full1', 'data:full4', 'data:full5'];
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.filter((row) => Object.values(row).some((v) => fullOfThumbed.includes(v as string)))).toEqual([]);
  });

  it.each<[number, string | null]>([
    [1, 'data:full1'],
    [3, null],
    [999, null],
  ])('gives the full image of image %i', async (id, expected) => {
    expect(await getImageDataById(id)).toBe(expected);
  });
});

describe('deleting and restoring an image', () => {
  it('gives back the deleted row, and restoring it brings back id, position, data and thumbnail', async () => {
    await putImages([
      [7, 10, 3, 'data:full7', 'data:thumb7'],
      [8, 10, 4, 'data:full8', null],
    ]);
    const before = await getImages(10);
    const deleted = await deleteImageById(7);
    expect(deleted).toEqual(before[0]);
    expect((await getImages(10)).map((r) => r.id)).toEqual([8]);

    await restoreImage(deleted as ImageRow);
    const after = await getImages(10);
    const strip = (rows: ImageRow[]) => rows.map(({ created_at: _c, ...rest }) => rest);
    expect(strip(after)).toEqual(strip(before));
    expect(await getThumbsByTodo(10)).toEqual([
      { id: 7, src: 'data:thumb7' },
      { id: 8, src: 'data:full8' },
    ]);
  });

  it('yields null for an unknown id and changes nothing', async () => {
    await putImages([[7, 10, 1, 'data:a', null]]);
    expect(await deleteImageById(999)).toBeNull();
    expect((await getImages(10)).map((r) => r.id)).toEqual([7]);
  });

  it('restores a row without a thumbnail member with a null thumbnail', async () => {
    const row = { id: 30, todo_id: 11, file_name: 'old.png', data: 'data:old', sort_order: 2 } as unknown as ImageRow;
    await restoreImage(row);
    expect(await getImages(11)).toMatchObject([{ id: 30, thumb: null, data: 'data:old', sort_order: 2 }]);
  });

  it('fails with the engine error when the task is gone', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const row: ImageRow = {
      id: 31,
      todo_id: 999,
      file_name: 'x.png',
      data: 'data:x',
      thumb: null,
      sort_order: 1,
      created_at: '2026-01-01 00:00:00',
    };
    await expect(restoreImage(row)).rejects.toThrow(/FOREIGN KEY/);
  });
});
