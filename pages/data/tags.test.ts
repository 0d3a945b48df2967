import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BrowserSqlBackend } from './browserBackend';
import type { TagRow } from './backend';
import { installTestDb } from './testBackend';
import { createTag, deleteTagById, getAllTodoTags, getTags, nextTagColor, setTodoTags, tagPalette, updateTagRow } from './tags';

let db: BrowserSqlBackend;

beforeEach(async () => {
  db = await installTestDb();
  await db.run("INSERT INTO lists (id, name) VALUES (1, 'L')");
  for (const id of [10, 11]) {
    await db.run("INSERT INTO todos (id, list_id, title, updated_at) VALUES (?, 1, 't', '2000-01-01 00:00:00')", [id]);
  }
  for (const id of [1, 2, 3, 4, 5]) {
    await db.run('INSERT INTO tags (id, name, sort_order) VALUES (?, ?, ?)', [id, `tag${id}`, id]);
  }
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Failing statements are logged by the backend; keep the expected ones out of the output. */
function quietDbLog(): void {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
}

async function linksOf(todoId: number): Promise<number[]> {
  return (await getAllTodoTags()).filter((l) => l.todo_id === todoId).map((l) => l.tag_id);
}

async function updatedAt(todoId: number): Promise<string> {
  const rows = await db.select<{ updated_at: string }>('SELECT updated_at FROM todos WHERE id = ?', [todoId]);
  return rows[0].updated_at;
}

describe('tag palette', () => {
  it.each([
    [0, '#378ADD'],
    [1, '#5DCAA5'],
    [7, '#888780'],
    [8, '#378ADD'],
    [13, '#E24B4A'],
  ])('a new tag after %i existing ones gets %s', (count, colour) => {
    expect(nextTagColor(count)).toBe(colour);
  });

  it('starts with the colour the database gives a tag stored without one', async () => {
    await db.run("INSERT INTO tags (id, name) VALUES (99, 'plain')");
    const rows = await db.select<TagRow>('SELECT color FROM tags WHERE id = 99');
    expect(rows[0].color).toBe(tagPalette[0]);
  });
});

describe('tags', () => {
  it('numbers a new tag after the largest position, from 1 in an empty table', async () => {
    await db.run('DELETE FROM tags');
    await createTag('first', '#5DCAA5');
    await db.run("INSERT INTO tags (name, sort_order) VALUES ('gap', 7)");
    await createTag('  spaced  ', '#123456');
    expect((await getTags()).map((t) => [t.name, t.color, t.sort_order])).toEqual([
      ['first', '#5DCAA5', 1],
      ['gap', '#378ADD', 7],
      ['  spaced  ', '#123456', 8],
    ]);
  });

  it('lists tags by position, then id', async () => {
    await db.run('DELETE FROM tags');
    await db.run("INSERT INTO tags (id, name, sort_order) VALUES (5, 'b', 2), (3, 'c', 2), (9, 'a', 1)");
    expect((await getTags()).map((t) => t.id)).toEqual([9, 3, 5]);
  });

  it.each<[string, Parameters<typeof updateTagRow>[1], [string, string]]>([
    ['name only', { name: 'renamed' }, ['renamed', '#378ADD']],
    ['colour only', { color: '#E24B4A' }, ['tag2', '#E24B4A']],
    ['both', { name: 'renamed', color: '#E24B4A' }, ['renamed', '#E24B4A']],
    ['nothing', {}, ['tag2', '#378ADD']],
    ['colour beside a name left undefined', { name: undefined, color: '#E24B4A' }, ['tag2', '#E24B4A']],
  ])('updates the %s of one tag', async (_name, changes, expected) => {
    await updateTagRow(2, changes);
    const tags = await getTags();
    expect(tags.filter((t) => t.id === 2).map((t) => [t.name, t.color])).toEqual([expected]);
    expect(tags.filter((t) => t.id !== 2).every((t) => t.name === `tag${t.id}`)).toBe(true);
  });

  it('writes a present null and fails with the engine error, leaving what came before it', async () => {
    quietDbLog();
    await expect(updateTagRow(2, { color: '#E24B4A', name: null })).rejects.toThrow(/NOT NULL/);
    const tag = (await getTags()).find((t) => t.id === 2);
    expect([tag?.name, tag?.color]).toEqual(['tag2', '#378ADD']);
  });

  it('deleting a tag removes its links from every task and nothing else', async () => {
    await setTodoTags(10, [1, 2]);
    await setTodoTags(11, [2, 3]);
    await deleteTagById(2);
    expect(await getAllTodoTags()).toEqual([
      { todo_id: 10, tag_id: 1 },
      { todo_id: 11, tag_id: 3 },
    ]);
    expect((await getTags()).map((t) => t.id)).toEqual([1, 3, 4, 5]);
  });
});

describe('setTodoTags', () => {
  it.each<[string, number[], number[], number[]]>([
    ['links a tag given twice once', [], [3, 3, 5], [3, 5]],
    ['replaces the whole set', [1, 2], [3, 5], [3, 5]],
    ['keeps links that stay, and adds new ones after them', [1, 2], [1, 2, 4], [1, 2, 4]],
    ['drops one link', [1, 2, 4], [1, 4], [1, 4]],
    ['removes every link with an empty set', [1, 2], [], []],
  ])('%s', async (_name, before, given, after) => {
    await setTodoTags(10, before);
    await setTodoTags(11, [1, 5]);
    await setTodoTags(10, given);
    expect(await linksOf(10)).toEqual(after);
    expect(await linksOf(11)).toEqual([1, 5]);
  });

  it.each([
    ['some tags', [2]],
    ['no tags', []],
  ])("renews the task's updated_at with %s", async (_name, given) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 4, 5, 6, 7));
    await setTodoTags(10, given);
    expect(await updatedAt(10)).toBe('2026-03-04 05:06:07');
    expect(await updatedAt(11)).toBe('2000-01-01 00:00:00');
  });

  it.each([
    ['an unknown tag id', 10, [2, 999]],
    ['an unknown task id', 12345, [2]],
  ])('fails on %s with the foreign-key error and changes nothing', async (_name, todoId, given) => {
    quietDbLog();
    await setTodoTags(10, [1, 3]);
    await db.run("UPDATE todos SET updated_at = '2000-01-01 00:00:00'");
    const before = await getAllTodoTags();
    await expect(setTodoTags(todoId, given)).rejects.toThrow(/FOREIGN KEY/);
    expect(await getAllTodoTags()).toEqual(before);
    expect(await updatedAt(10)).toBe('2000-01-01 00:00:00');
  });
});
