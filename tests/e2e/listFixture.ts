// Shared set-up of the main-page browser tests: a database prepared in node with
// plain SQL and handed to the page through IndexedDB before its scripts run, so a
// test starts from exactly the rows it names instead of clicking them together.
import type { BrowserContext, Locator, Page } from 'playwright-core';
import { idbImageKey, memoryKv } from '../../pages/data/kvStore';
import { createTestBackend } from '../../pages/data/testBackend';
import type { Harness } from './harness';
import { writeStoredImage } from './storedImage';

/** A database image holding the schema and whatever the statements add. */
export async function buildDatabase(statements: string[]): Promise<Uint8Array> {
  const kv = memoryKv();
  const backend = await createTestBackend(kv);
  for (const sql of statements) await backend.run(sql);
  backend.flush();
  await backend.lastSave;
  const image = kv.data.get(idbImageKey);
  if (!(image instanceof Uint8Array)) throw new Error('the test database was not saved');
  return image;
}

// Images already built in this test file, by their statements: a heavy fixture (the
// 10,000-task list) is built once and handed to every test that asks for it.
const builtImages = new Map<string, Promise<Uint8Array>>();

/** The image of `statements`, built on first use in this file and shared afterwards (never changed in place). */
export function databaseImage(statements: string[]): Promise<Uint8Array> {
  const key = statements.join('\n;\n');
  let image = builtImages.get(key);
  if (!image) {
    image = buildDatabase(statements);
    builtImages.set(key, image);
    image.catch(() => builtImages.delete(key));
  }
  return image;
}

export interface TodoSeed {
  id: number;
  title: string;
  list?: number;
  parent?: number | null;
  due?: string | null;
  flagged?: number;
  priority?: number;
  completed?: number;
  completedAt?: string | null;
  note?: string;
  /** Higher shows first. */
  order?: number;
}

const q = (v: string | null | undefined) => (v === null || v === undefined ? 'NULL' : `'${v.replace(/'/g, "''")}'`);

export function listSql(id: number, name: string, isDefault = 0, order = id): string {
  return `INSERT INTO lists (id, name, sort_order, is_default) VALUES (${id}, ${q(name)}, ${order}, ${isDefault})`;
}

export function todoSql(t: TodoSeed): string {
  return `INSERT INTO todos (id, list_id, parent_id, title, note, due_at, flagged, priority, completed, completed_at, sort_order, created_at, updated_at)
    VALUES (${t.id}, ${t.list ?? 1}, ${t.parent ?? 'NULL'}, ${q(t.title)}, ${q(t.note ?? '')}, ${q(t.due)}, ${t.flagged ?? 0},
      ${t.priority ?? 0}, ${t.completed ?? 0}, ${q(t.completedAt)}, ${t.order ?? 1000 - t.id}, '2026-01-01 08:00:00', '2026-01-01 08:00:00')`;
}

export function tagSql(id: number, name: string, color = '#378ADD'): string {
  return `INSERT INTO tags (id, name, color, sort_order) VALUES (${id}, ${q(name)}, ${q(color)}, ${id})`;
}

export function linkSql(todoId: number, tagId: number): string {
  return `INSERT INTO todo_tags (todo_id, tag_id) VALUES (${todoId}, ${tagId})`;
}

export interface OpenOptions {
  /** Database rows; the page seeds its own default list when none is given. */
  statements?: string[];
  /** Local storage entries set before the page loads. */
  storage?: Record<string, string>;
  /** Fixed start of the page clock (Asia/Shanghai wall time "YYYY-MM-DDTHH:MM:SS"). */
  clock?: string;
  /** Keep that clock still: timers then run only through page.clock.runFor. */
  pausedClock?: boolean;
  context?: Parameters<Harness['newContext']>[0];
  /** Query of the page address, for example "?debug-store" to reach the store. */
  query?: string;
  /** The element whose appearance means the page is ready; the main page's quick-add input by default. */
  readySelector?: string;
}

export interface OpenedPage {
  page: Page;
  context: BrowserContext;
}

/** Opens the main page on a fresh profile holding the given database and settings. */
export async function openMainPage(h: Harness, options: OpenOptions = {}): Promise<OpenedPage> {
  const context = await h.newContext(options.context);
  const storage = { 'brisklist-onboarding-done': '1', ...options.storage };
  await context.addInitScript((entries) => {
    // Only on the first load: a test that reloads must see what the page saved.
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  const page = await context.newPage();
  if (options.clock) {
    const time = new Date(`${options.clock}+08:00`);
    if (options.pausedClock) {
      // The installed clock runs from the moment of installing; starting it a minute
      // early keeps pauseAt from landing in its past on a slow machine. The page is
      // still blank then, so no timer of the app fires on the way.
      await page.clock.install({ time: new Date(time.getTime() - 60_000) });
      await page.clock.pauseAt(time);
    } else {
      await page.clock.install({ time });
    }
  }
  if (options.statements) {
    const image = await databaseImage(options.statements);
    // A blank page of the same origin, so the app cannot save over the image.
    await page.route('**/__seed__', (route) => route.fulfill({ contentType: 'text/html', body: '<html></html>' }));
    await page.goto(h.baseUrl + '__seed__');
    await writeStoredImage(page, image);
  }
  await page.goto(h.baseUrl + (options.query ?? ''));
  await page.waitForSelector(options.readySelector ?? '[data-quick-add] input');
  return { page, context };
}

/** The top-level card (in any group or section) whose title is exactly `title`. */
export function cardByTitle(page: Page, title: string): Locator {
  return page
    .locator('[data-todo-id]:not([data-sub-card])', { has: page.locator(`[data-card-title][title="${title}"]`) })
    .first();
}

/** Titles of the top-level cards in display order. */
export function cardTitles(page: Page): Promise<string[]> {
  return page.locator('[data-card-title]').allTextContents();
}

/**
 * Waits until the detail panel has slid in and come to rest. A click sent while it
 * still slides can press a button and be released over another spot, and the
 * browser then clicks neither (a loaded machine spaces the two far enough apart).
 */
export async function detailPanelAtRest(page: Page): Promise<void> {
  await page.waitForSelector('[data-slide-over="shown"]');
  await page.waitForFunction(() => {
    const panel = document.querySelector('[data-slide-panel]');
    return panel !== null && panel.getAnimations().length === 0;
  });
}

/**
 * Waits until every write the page has started is in its stored image, so a reload
 * finds it. Asks the page's own backend (the page must be opened with "?debug-db"):
 * a transaction queues behind every one asked for before it, and a save started after
 * that holds them all.
 */
export async function waitForSave(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const hook = window.__brisklistDebug;
    if (!hook) throw new Error('waitForSave needs the page opened with ?debug-db');
    // The browser backend keeps the timer of its debounced save and the promise of its last one.
    const db = (await hook.getDb()) as Awaited<ReturnType<typeof hook.getDb>> & {
      lastSave: Promise<void> | null;
      timer: unknown;
    };
    for (;;) {
      await db.transaction(async () => undefined);
      db.flush();
      const saving = db.lastSave;
      await saving;
      // A write or a deferred save that came in meanwhile needs one more round.
      if (db.timer === null && db.lastSave === saving) return;
    }
  });
}

/**
 * Rows of the page's own database (the page must be opened with "?debug-db"), read
 * after every write the page has started so far: a read waits for the transactions
 * queued before it. A click that starts a write has queued it by the time this runs.
 */
export function storedRows<T>(page: Page, sql: string): Promise<T[]> {
  return page.evaluate(async (sql) => {
    const hook = window.__brisklistDebug;
    if (!hook) throw new Error('storedRows needs the page opened with ?debug-db');
    const db = await hook.getDb();
    return db.select(sql);
  }, sql) as Promise<T[]>;
}

/** Resolves once the page has drawn `count` more frames: whatever the last input changed is on screen. */
export async function framesDrawn(page: Page, count = 2): Promise<void> {
  await page.evaluate(async (count) => {
    for (let i = 0; i < count; i++) await new Promise((r) => requestAnimationFrame(r));
  }, count);
}

/** A row drawn lifted by a drag (the classes of `draggingClass` in pages/list/cardParts.tsx). */
export const liftedRow = '.z-30.shadow-lg.ring-sky-200';
