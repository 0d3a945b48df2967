// Where the browser fallback keeps its database: the IndexedDB database
// "brisklist", object store "kv", which every tab of the origin shares.
//
//   "brisklist.sqlite"          an image of the whole database;
//   "brisklist.log.<n>"         the writes made since that image, one record per
//                               write (per transaction), numbered 1, 2, 3… across
//                               every tab, n as 12 digits so the keys sort by it;
//   "brisklist.head"            `LogHead`: the number of the last record, the
//                               last one the image holds, and the last one that
//                               replaced every row (a restore).
//
// A record is appended only as the number after the log's end that its writer
// knows, so two tabs can never both write number n; an image is put only over the
// log's end its writer knows, and drops the records it holds in the same
// transaction. (A tab that was behind that image then starts again from it: one
// read of the image. Keeping the records longer would keep a restore's or a
// picture's record, as large as the data it brings, a second time.) Every access
// opens the database anew, so no connection outlives a page's hidden state.
//
// "brisklist.wal.<page>.<n>" are records of an older build (each page numbered its
// own). They are read with the image and dropped by the next image save.
//
// The database's version is 2; every older build opens version 1. Once a tab of this
// build has opened it, a tab of an older build left open fails every access with a
// VersionError: it can no longer put its whole copy over the image (which would drop
// the writes folded into it) nor add records that a later image save drops unread.
// What it writes from then on stays in that tab (the builds before the shared log
// say nothing of it; the first with it reports it as unsaved). The older builds close
// their connection after each access and never answer "versionchange", so the first
// opening of this build waits for any access of theirs under way, and gives up after
// `upgradeBlockedMs` with `upgradeBlockedMessage`.

export const idbName = 'brisklist';
export const idbStoreName = 'kv';
export const idbImageKey = 'brisklist.sqlite';
export const idbHeadKey = 'brisklist.head';
export const logKeyPrefix = 'brisklist.log.';
export const legacyLogKeyPrefix = 'brisklist.wal.';
export const idbVersion = 2;
/** How long an opening waits for another tab that holds the database open at an older version. */
export const upgradeBlockedMs = 10_000;
export const upgradeBlockedMessage = '另一个标签页中较早版本的素笺正占用本地数据库，请关闭或刷新其他标签页后重试';

/** One write (or one committed transaction): its statements with their values, and when it was made. */
export interface WalRecord {
  /** Milliseconds since 1970 when the write was made; the column defaults' clock reads it. */
  t: number;
  statements: [string, (number | string | null)[]][];
  /** The write replaced every row (a restore). */
  replaces?: true;
}

/**
 * Where the log ends (`seq`), the last record the image holds (`imageSeq`) and
 * the last record that replaced every row (`replacedSeq`); 0 when none. The last
 * outlives the records an image drops, so a tab that was behind a restore learns
 * of it however it catches up.
 */
export interface LogHead {
  seq: number;
  imageSeq: number;
  replacedSeq: number;
}

/** What a reader finds after the record it holds. */
export interface StoredLog {
  head: LogHead;
  /**
   * Present when the reader is older than the image (its records are gone): the
   * stored image, or null when none was ever saved. The reader starts from it.
   */
  image?: unknown;
  /** The records after the reader's (or, with `image`, after the image's), in order. */
  records: [number, WalRecord][];
  /** An older build's records; only with `image`, which they come after. */
  legacy: [string, WalRecord][];
}

/** The log no longer ends where the writer thought: another tab wrote meanwhile. */
export class StaleLogError extends Error {
  constructor() {
    super('另一个标签页刚刚写入了数据');
    this.name = 'StaleLogError';
  }
}

export interface KvStore {
  /** The log after record `after`; with the image when `after` is below the image's record. */
  read(after: number): Promise<StoredLog>;
  /** Stores `record` as number `seq`; fails with `StaleLogError` unless the log ends at `seq` - 1. */
  append(seq: number, record: WalRecord): Promise<void>;
  /**
   * Stores an image holding every record up to `seq` (`base` or more) and drops
   * those records; fails with `StaleLogError` unless the log ends at `base`.
   * `replaces`: the image holds, past `base`, a write that replaced every row.
   */
  putImage(image: Uint8Array, base: number, seq: number, replaces?: boolean): Promise<void>;
}

export function logKey(seq: number): string {
  return `${logKeyPrefix}${String(seq).padStart(12, '0')}`;
}

const logEnd = `${logKeyPrefix}\uffff`;
const legacyEnd = `${legacyLogKeyPrefix}\uffff`;
const seqOf = (key: string) => Number(key.slice(logKeyPrefix.length));

function headOf(value: unknown): LogHead {
  const { seq, imageSeq, replacedSeq } = (value ?? {}) as Partial<LogHead>;
  if (!Number.isSafeInteger(seq) || !Number.isSafeInteger(imageSeq)) return { seq: 0, imageSeq: 0, replacedSeq: 0 };
  return { seq: seq!, imageSeq: imageSeq!, replacedSeq: Number.isSafeInteger(replacedSeq) ? replacedSeq! : 0 };
}

/** The head after `record` is appended as number `seq`. */
function appendedHead(head: LogHead, seq: number, record: WalRecord): LogHead {
  return { seq, imageSeq: head.imageSeq, replacedSeq: record.replaces ? seq : head.replacedSeq };
}

/** The head after an image holding every record up to `seq` is put. */
function imagedHead(head: LogHead, seq: number, replaces: boolean | undefined): LogHead {
  return { seq, imageSeq: seq, replacedSeq: replaces ? seq : head.replacedSeq };
}

/** Openings of this page that gave up while blocked and are still waiting. */
let givenUp = 0;

function openKv(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(idbName, idbVersion);
    let patience: ReturnType<typeof setTimeout> | null = null;
    let gaveUp = false;
    const wait = () => {
      patience ??= setTimeout(() => {
        gaveUp = true;
        givenUp += 1;
        reject(new Error(upgradeBlockedMessage));
      }, upgradeBlockedMs);
    };
    const settled = () => {
      if (patience !== null) clearTimeout(patience);
      if (gaveUp) givenUp -= 1;
      return !gaveUp;
    };
    // The upgrade keeps the store as it is: only the version changes.
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(idbStoreName)) req.result.createObjectStore(idbStoreName);
    };
    req.onblocked = wait;
    // An opening queues behind one given up earlier, with no "blocked" of its own.
    if (givenUp > 0) wait();
    req.onsuccess = () => {
      const idb = req.result;
      if (!settled()) {
        idb.close();
        return;
      }
      // A later build's opening must not wait for this page: let go when it asks.
      idb.onversionchange = () => idb.close();
      resolve(idb);
    };
    req.onerror = () => {
      if (settled()) reject(req.error);
    };
  });
}

/** What a transaction's body gets: its store, and a way to go on after a request. */
interface TransactionScope {
  store: IDBObjectStore;
  /** Runs `next` with the request's result; whatever it throws fails the transaction with that error. */
  then<T>(request: IDBRequest<T>, next: (result: T) => void): void;
  /** Aborts the transaction; it fails with `error`. */
  refuse(error: unknown): void;
}

/**
 * Runs `body` in one transaction and settles when it completes. A failed request,
 * an aborted transaction (a full quota aborts it) or a request that throws (a put
 * past the quota may) fails it with the browser's own error.
 */
function inTransaction(mode: IDBTransactionMode, body: (scope: TransactionScope) => void): Promise<void> {
  return openKv().then((idb) =>
    new Promise<void>((resolve, reject) => {
      let failure: unknown = null;
      try {
        const tx = idb.transaction(idbStoreName, mode);
        const refuse = (error: unknown) => {
          failure ??= error;
          tx.abort();
        };
        tx.oncomplete = () => resolve();
        tx.onerror = (event) => {
          failure ??= (event.target as IDBRequest | null)?.error ?? tx.error;
        };
        tx.onabort = () => reject(failure ?? tx.error ?? new Error('浏览器存储中止了这次读写'));
        body({
          store: tx.objectStore(idbStoreName),
          refuse,
          then(request, next) {
            request.onsuccess = () => {
              try {
                next(request.result);
              } catch (error) {
                refuse(error);
              }
            };
          },
        });
      } catch (err) {
        reject(err);
      }
    }).finally(() => idb.close()),
  );
}

export const indexedDbKv: KvStore = {
  async read(after) {
    const found: StoredLog = { head: headOf(undefined), records: [], legacy: [] };
    await inTransaction('readonly', ({ store, then }) => {
      then(store.get(idbHeadKey), (value) => {
        const head = headOf(value);
        found.head = head;
        const withImage = after < head.imageSeq;
        const from = withImage ? head.imageSeq : after;
        if (from < head.seq) {
          const range = IDBKeyRange.bound(logKey(from + 1), logEnd);
          const keys = store.getAllKeys(range);
          then(store.getAll(range), (values) => {
            found.records = keys.result.map((k, i) => [seqOf(String(k)), values[i] as WalRecord]);
          });
        }
        if (!withImage) return;
        then(store.get(idbImageKey), (image) => (found.image = image ?? null));
        const legacyRange = IDBKeyRange.bound(legacyLogKeyPrefix, legacyEnd);
        const legacyKeys = store.getAllKeys(legacyRange);
        then(store.getAll(legacyRange), (values) => {
          found.legacy = legacyKeys.result.map((k, i) => [String(k), values[i] as WalRecord]);
        });
      });
    });
    return found;
  },
  append(seq, record) {
    return inTransaction('readwrite', ({ store, then, refuse }) => {
      then(store.get(idbHeadKey), (value) => {
        const head = headOf(value);
        if (head.seq !== seq - 1) return refuse(new StaleLogError());
        store.put(record, logKey(seq));
        store.put(appendedHead(head, seq, record), idbHeadKey);
      });
    });
  },
  putImage(image, base, seq, replaces) {
    return inTransaction('readwrite', ({ store, then, refuse }) => {
      then(store.get(idbHeadKey), (value) => {
        const head = headOf(value);
        if (head.seq !== base) return refuse(new StaleLogError());
        store.put(image, idbImageKey);
        store.put(imagedHead(head, seq, replaces), idbHeadKey);
        store.delete(IDBKeyRange.bound(logKey(0), logKey(seq)));
        store.delete(IDBKeyRange.bound(legacyLogKeyPrefix, legacyEnd));
      });
    });
  },
};

/**
 * A KvStore in memory with the same rules, for tests and throw-away databases.
 * `puts` counts image saves; while `failWith` is set, every write fails with it.
 */
export function memoryKv(): KvStore & { data: Map<string, unknown>; puts: number; failWith: unknown } {
  const data = new Map<string, unknown>();
  const head = () => headOf(data.get(idbHeadKey));
  const keysFrom = (prefix: string, lower: string) =>
    [...data.keys()].filter((k) => k.startsWith(prefix) && k >= lower).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const kv = {
    data,
    puts: 0,
    failWith: null as unknown,
    async read(after: number): Promise<StoredLog> {
      const h = head();
      const withImage = after < h.imageSeq;
      const from = withImage ? h.imageSeq : after;
      const found: StoredLog = {
        head: h,
        records: keysFrom(logKeyPrefix, logKey(from + 1)).map((k) => [seqOf(k), structuredClone(data.get(k) as WalRecord)]),
        legacy: [],
      };
      if (withImage) {
        found.image = data.get(idbImageKey) ?? null;
        found.legacy = keysFrom(legacyLogKeyPrefix, legacyLogKeyPrefix).map((k) => [
          k,
          structuredClone(data.get(k) as WalRecord),
        ]);
      }
      return found;
    },
    async append(seq: number, record: WalRecord) {
      if (kv.failWith) throw kv.failWith;
      const h = head();
      if (h.seq !== seq - 1) throw new StaleLogError();
      data.set(logKey(seq), structuredClone(record));
      data.set(idbHeadKey, appendedHead(h, seq, record));
    },
    async putImage(image: Uint8Array, base: number, seq: number, replaces?: boolean) {
      if (kv.failWith) throw kv.failWith;
      const h = head();
      if (h.seq !== base) throw new StaleLogError();
      kv.puts += 1;
      data.set(idbImageKey, image);
      data.set(idbHeadKey, imagedHead(h, seq, replaces));
      for (const key of [...data.keys()]) {
        if ((key.startsWith(logKeyPrefix) && seqOf(key) <= seq) || key.startsWith(legacyLogKeyPrefix)) data.delete(key);
      }
    },
  };
  return kv;
}
