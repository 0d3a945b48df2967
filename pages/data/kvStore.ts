// The browser fallback keeps the whole database image in IndexedDB. Every
// access opens the database anew, so no connection outlives a page's hidden state.

export const idbName = 'brisklist';
export const idbStoreName = 'kv';
export const idbImageKey = 'brisklist.sqlite';

export interface KvStore {
  get(key: string): Promise<unknown>;
  put(key: string, value: unknown): Promise<void>;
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

export const indexedDbKv: KvStore = {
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
};

/** A KvStore in memory, for tests and throw-away databases. */
export function memoryKv(): KvStore & { data: Map<string, unknown>; puts: number } {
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
  };
  return kv;
}
