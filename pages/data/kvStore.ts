// The browser fallback keeps the whole database image in IndexedDB. Every
// access opens the database anew, so no connection outlives a page's hidden state.
//
// Beside the image, under keys of their own in the same store, lie the
// write-ahead records: one per write (one per transaction), put as soon as the
// write is made, so a write survives a reload that comes before the gathered
// save of the image. Saving the image drops the records it holds, in the same
// IndexedDB transaction, so a record is never both in the image and left over.

export const idbName = 'brisklist';
export const idbStoreName = 'kv';
export const idbImageKey = 'brisklist.sqlite';
/** Write-ahead records: this prefix, the writing page's session, ".", the record's number (12 digits). */
export const walKeyPrefix = 'brisklist.wal.';

/** One write (or one committed transaction): its statements with their values, and when it was made. */
export interface WalRecord {
  /** Milliseconds since 1970 when the write was made; replay evaluates the time defaults at it. */
  t: number;
  statements: [string, (number | string | null)[]][];
}

/** A key range, both ends included. */
export type KeyRange = [lower: string, upper: string];

export interface KvStore {
  get(key: string): Promise<unknown>;
  put(key: string, value: unknown): Promise<void>;
  /** Every write-ahead record, keyed, in key order; a store without them yields none. */
  readLog?(): Promise<[string, WalRecord][]>;
  appendLog?(key: string, record: WalRecord): Promise<void>;
  /** Puts the image and deletes the records in the given ranges, in one transaction. */
  putImage?(image: Uint8Array, drop: KeyRange[]): Promise<void>;
}

function openKv(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(idbName, 1);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(idbStoreName)) req.result.createObjectStore(idbStoreName);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function inTransaction(mode: IDBTransactionMode, body: (store: IDBObjectStore) => void): Promise<void> {
  return openKv().then((idb) =>
    new Promise<void>((resolve, reject) => {
      try {
        const tx = idb.transaction(idbStoreName, mode);
        body(tx.objectStore(idbStoreName));
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error);
      } catch (err) {
        reject(err);
      }
    }).finally(() => idb.close()),
  );
}

const logRange = () => IDBKeyRange.bound(walKeyPrefix, `${walKeyPrefix}\uffff`);

export const indexedDbKv: Required<KvStore> = {
  async get(key) {
    const idb = await openKv();
    try {
      return await new Promise<unknown>((resolve, reject) => {
        const tx = idb.transaction(idbStoreName, 'readonly');
        const req = tx.objectStore(idbStoreName).get(key);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
        tx.onerror = () => reject(tx.error);
      });
    } finally {
      idb.close();
    }
  },
  async put(key, value) {
    const idb = await openKv();
    try {
      await new Promise<void>((resolve, reject) => {
        const tx = idb.transaction(idbStoreName, 'readwrite');
        tx.objectStore(idbStoreName).put(value, key);
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error);
      });
    } finally {
      idb.close();
    }
  },
  async readLog() {
    let keys: IDBValidKey[] = [];
    let values: unknown[] = [];
    await inTransaction('readonly', (store) => {
      const keyReq = store.getAllKeys(logRange());
      const valueReq = store.getAll(logRange());
      keyReq.onsuccess = () => (keys = keyReq.result);
      valueReq.onsuccess = () => (values = valueReq.result);
    });
    return keys.map((k, i) => [String(k), values[i] as WalRecord]);
  },
  appendLog(key, record) {
    return inTransaction('readwrite', (store) => void store.put(record, key));
  },
  putImage(image, drop) {
    return inTransaction('readwrite', (store) => {
      store.put(image, idbImageKey);
      for (const [lower, upper] of drop) store.delete(IDBKeyRange.bound(lower, upper));
    });
  },
};

/** A KvStore in memory, for tests and throw-away databases; `puts` counts image saves. */
export function memoryKv(): Required<KvStore> & { data: Map<string, unknown>; puts: number } {
  const data = new Map<string, unknown>();
  const kv = {
    data,
    puts: 0,
    async get(key: string) {
      return data.get(key);
    },
    async put(key: string, value: unknown) {
      kv.puts += 1;
      data.set(key, value);
    },
    async readLog() {
      return [...data.entries()].filter(([k]) => k.startsWith(walKeyPrefix)).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)) as [
        string,
        WalRecord,
      ][];
    },
    async appendLog(key: string, record: WalRecord) {
      data.set(key, structuredClone(record));
    },
    async putImage(image: Uint8Array, drop: KeyRange[]) {
      kv.puts += 1;
      data.set(idbImageKey, image);
      for (const key of [...data.keys()]) {
        if (drop.some(([lower, upper]) => key >= lower && key <= upper)) data.delete(key);
      }
    },
  };
  return kv;
}
