import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import initSqlJs from 'sql.js';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { readStoredImage, writeStoredImage } from './storedImage';

// The pages in a plain browser keep their database image in IndexedDB
// ("brisklist" / "kv" / "brisklist.sqlite"). "?debug-db" exposes getDb to the test.

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

/** Starts the page's database, saves it now, and hands back the stored image bytes. */
async function savedImage(page: Page): Promise<number[]> {
  await page.evaluate(async () => {
    const hook = window.__brisklistDebug;
    if (!hook) throw new Error('debug hook missing');
    const db = (await hook.getDb()) as unknown as { flush(): void; lastSave: Promise<void> | null };
    db.flush();
    await db.lastSave;
  });
  const bytes = await readStoredImage(page);
  if (!bytes) throw new Error('no image was stored');
  return bytes;
}

describe('browser database', () => {
  it('a fresh profile stores an image with the full schema at version 2', async () => {
    const page = await harness.newPage();
    await page.goto(`${harness.baseUrl}?debug-db`);
    const bytes = await savedImage(page);
    const SQL = await initSqlJs();
    const db = new SQL.Database(new Uint8Array(bytes));
    try {
      const q = (sql: string) => {
        const [result] = db.exec(sql);
        return result ? result.values : [];
      };
      expect(q('PRAGMA user_version')).toEqual([[2]]);
      // name, type, notnull, default, pk for every column, in table order.
      const info = (table: string) =>
        q(`PRAGMA table_info(${table})`).map(([, name, type, notnull, dflt, pk]) => [name, type, notnull, dflt, pk]);
      const now = "datetime('now','localtime')";
      expect(info('lists')).toEqual([
        ['id', 'INTEGER', 0, null, 1],
        ['name', 'TEXT', 1, null, 0],
        ['sort_order', 'INTEGER', 1, '0', 0],
        ['is_default', 'INTEGER', 1, '0', 0],
        ['created_at', 'TEXT', 1, now, 0],
      ]);
      expect(info('todos')).toEqual([
        ['id', 'INTEGER', 0, null, 1],
        ['list_id', 'INTEGER', 1, null, 0],
        ['parent_id', 'INTEGER', 0, null, 0],
        ['title', 'TEXT', 1, null, 0],
        ['note', 'TEXT', 1, "''", 0],
        ['due_at', 'TEXT', 0, null, 0],
        ['repeat_rule', 'TEXT', 0, null, 0],
        ['flagged', 'INTEGER', 1, '0', 0],
        ['priority', 'INTEGER', 1, '0', 0],
        ['completed', 'INTEGER', 1, '0', 0],
        ['completed_at', 'TEXT', 0, null, 0],
        ['notified_at', 'TEXT', 0, null, 0],
        ['sort_order', 'INTEGER', 1, '0', 0],
        ['created_at', 'TEXT', 1, now, 0],
        ['updated_at', 'TEXT', 1, now, 0],
        ['deleted_at', 'TEXT', 0, null, 0],
      ]);
      expect(info('tags')).toEqual([
        ['id', 'INTEGER', 0, null, 1],
        ['name', 'TEXT', 1, null, 0],
        ['color', 'TEXT', 1, "'#378ADD'", 0],
        ['sort_order', 'INTEGER', 1, '0', 0],
      ]);
      expect(info('todo_tags')).toEqual([
        ['todo_id', 'INTEGER', 1, null, 0],
        ['tag_id', 'INTEGER', 1, null, 0],
      ]);
      expect(info('images')).toEqual([
        ['id', 'INTEGER', 0, null, 1],
        ['todo_id', 'INTEGER', 1, null, 0],
        ['file_name', 'TEXT', 1, null, 0],
        ['data', 'TEXT', 0, null, 0],
        ['thumb', 'TEXT', 0, null, 0],
        ['sort_order', 'INTEGER', 1, '0', 0],
        ['created_at', 'TEXT', 1, now, 0],
      ]);
      expect(q("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name")).toEqual([
        ['idx_todo_tags_tag', 'todo_tags'],
        ['idx_todos_due', 'todos'],
        ['idx_todos_list', 'todos'],
        ['idx_todos_parent', 'todos'],
      ]);
      // The cascades the repository relies on are part of the stored schema.
      expect(q('PRAGMA foreign_key_list(todo_tags)').map((r) => [r[2], r[6]])).toEqual(
        expect.arrayContaining([
          ['todos', 'CASCADE'],
          ['tags', 'CASCADE'],
        ]),
      );
    } finally {
      db.close();
    }
  });

  it('garbage under the image key fails the start with the engine message', async () => {
    const page = await harness.newPage();
    // Any file of the same origin that does not start the pages will do for writing the store.
    await page.goto(`${harness.baseUrl}theme-init.js`);
    await writeStoredImage(page, new TextEncoder().encode('not a database at all '.repeat(64)));
    await page.goto(`${harness.baseUrl}?debug-db`);
    const message = await page.evaluate(async () => {
      try {
        await window.__brisklistDebug?.getDb();
        return 'started';
      } catch (e) {
        return e instanceof Error ? e.message : String(e);
      }
    });
    expect(message).toBe('file is not a database');
  });
});
