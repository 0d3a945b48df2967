// Shared set-up for the store's unit tests in node: a fresh sql.js database per
// test, a local storage, the shell's fake bridge and a little data to act on.
import * as repo from '../data';
import { installTestDb } from '../data/testBackend';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import { createTaskStore, type TaskStoreHook } from './taskStore';

class MemoryStorage {
  private readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  clear(): void {
    this.items.clear();
  }
}

/** A local storage for this test; `blocked` makes every access throw, like a denied storage. */
export function installStorage(blocked = false): MemoryStorage {
  const storage = new MemoryStorage();
  const failing = {
    getItem: () => {
      throw new Error('SecurityError');
    },
    setItem: () => {
      throw new Error('SecurityError');
    },
  };
  Object.defineProperty(globalThis, 'localStorage', {
    configurable: true,
    get: () => (blocked ? failing : storage),
  });
  return storage;
}

export function removeStorage(): void {
  delete (globalThis as { localStorage?: unknown }).localStorage;
}

/** The emitted "brisklist:data-changed" payloads, in order. */
export function emittedPayloads(bridge: FakeBridge): unknown[] {
  return bridge.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => c.args.payload);
}

export function callsOf(bridge: FakeBridge, cmd: string): Record<string, unknown>[] {
  return bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
}

/** Lets the events and loads that actions start without waiting run to their end. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise<void>((resolve) => setImmediate(resolve));
}

/** The fake bridge of `installShell`, with the files its backup commands keep. */
export type ShellFake = FakeBridge & { files: Map<string, string> };

/**
 * The program's backup files as a fake: written piece by piece through a writer
 * (the file appears when it finishes), read back through a reader in pieces of
 * `pieceChars`; an unknown id answers as the program does.
 */
export function installBackupFiles(bridge: FakeBridge, pieceChars = 1000): Map<string, string> {
  const files = new Map<string, string>();
  const writers = new Map<string, { path?: string; parts: string[] }>();
  const readers = new Map<string, { text: string; at: number }>();
  let next = 0;
  const notOpen = (id: unknown) => new Error(`backup transfer ${String(id)} is not open`);
  bridge.on('backup_writer_open', (args) => {
    const id = `transfer-${(next += 1)}`;
    writers.set(id, { path: args.path as string | undefined, parts: [] });
    return id;
  });
  bridge.on('backup_writer_append', (args) => {
    const writer = writers.get(args.id as string);
    if (!writer) throw notOpen(args.id);
    writer.parts.push(args.text as string);
    return null;
  });
  bridge.on('backup_writer_finish', (args) => {
    const writer = writers.get(args.id as string);
    if (!writer?.path) throw notOpen(args.id);
    writers.delete(args.id as string);
    files.set(writer.path, writer.parts.join(''));
    return null;
  });
  bridge.on('backup_reader_open', (args) => {
    const text = files.get(args.path as string);
    if (text === undefined) throw new Error('No such file or directory (os error 2)');
    const id = `transfer-${(next += 1)}`;
    readers.set(id, { text, at: 0 });
    return id;
  });
  bridge.on('backup_reader_next', (args) => {
    const reader = readers.get(args.id as string);
    if (!reader) throw notOpen(args.id);
    if (reader.at >= reader.text.length) {
      readers.delete(args.id as string);
      return null;
    }
    reader.at += pieceChars;
    return reader.text.slice(reader.at - pieceChars, reader.at);
  });
  bridge.on('backup_transfer_close', (args) => {
    writers.delete(args.id as string);
    readers.delete(args.id as string);
    return null;
  });
  return files;
}

/**
 * The shell's fake bridge with the commands a store may send answered: no file
 * picked, notifications allowed, native commands accepted, backup files kept.
 */
export function installShell(label = 'main'): ShellFake {
  const bridge = installFakeBridge(label);
  bridge.on('set_window_theme', () => null);
  bridge.on('set_drawer_tray_item', () => null);
  bridge.on('plugin:notification|is_permission_granted', () => true);
  bridge.on('plugin:notification|request_permission', () => 'granted');
  bridge.on('plugin:notification|notify', () => null);
  bridge.on('plugin:path|resolve_directory', () => '/data/brisklist');
  bridge.on('plugin:path|join', (args) => (args.paths as string[]).join('/'));
  return Object.assign(bridge, { files: installBackupFiles(bridge) });
}

export interface Fixture {
  inbox: number;
  work: number;
  /** Open top-level task of the default list, with a subtask, a tag and an image. */
  parent: number;
  child: number;
  /** Completed top-level task of the default list. */
  done: number;
  /** Open task of the second list. */
  other: number;
  /** A task in the recycle bin. */
  binned: number;
  tag: number;
  image: number;
}

/** A fresh database with two lists, a few tasks, a tag, an image and one binned task. */
export async function seedFixture(): Promise<Fixture> {
  await installTestDb();
  await repo.seedIfEmpty();
  await repo.createList('工作');
  const [inbox, work] = (await repo.getLists()).map((l) => l.id);
  await repo.createTag('家', '#378ADD');
  const tag = (await repo.getTags())[0].id;
  const parent = await repo.createTodo(inbox, '写周报', { tagIds: [tag] });
  const child = await repo.createTodo(inbox, '收集数据', { parent_id: parent });
  const done = await repo.createTodo(inbox, '买牛奶');
  await repo.setTodoCompleted(done, true);
  const other = await repo.createTodo(work, '开会');
  const binned = await repo.createTodo(work, '旧任务');
  await repo.softDeleteTodo(binned);
  const image = await repo.addImage(parent, 'a.png', 'data:image/png;base64,AAAA', 'data:image/png;base64,TTTT');
  return { inbox, work, parent, child, done, other, binned, tag, image };
}

/** A store over the installed database, loaded and ready. */
export async function readyStore(isMainPage = true): Promise<TaskStoreHook> {
  const store = createTaskStore({ isMainPage });
  await store.getState().refreshAll({ thumbsTouched: true });
  return store;
}
