// The database image that the pages keep in IndexedDB when they run in a plain
// browser, read and written from a test. The names come from the data layer, so
// a renamed store breaks the build of the tests instead of silently reading nothing.
import type { Page } from 'playwright-core';
import { idbImageKey, idbName, idbStoreName } from '../../pages/data/kvStore';

const location = { name: idbName, store: idbStoreName, key: idbImageKey };

/** Puts an image (or any bytes) under the image key. The page must be of the pages' origin. */
export async function writeStoredImage(page: Page, bytes: Uint8Array | number[]): Promise<void> {
  await page.evaluate(
    async ({ name, store, key, data }) => {
      const idb = await new Promise<IDBDatabase>((resolve, reject) => {
        const req = indexedDB.open(name, 1);
        req.onupgradeneeded = () => req.result.createObjectStore(store);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      try {
        await new Promise<void>((resolve, reject) => {
          const tx = idb.transaction(store, 'readwrite');
          tx.objectStore(store).put(new Uint8Array(data), key);
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        });
      } finally {
        idb.close();
      }
    },
    { ...location, data: Array.from(bytes) },
  );
}

type Read = { want: 'bytes' } | { want: 'digest' };

// One in-page reader for both forms: the digest is taken inside the page so that
// polling a large image does not ship all of its bytes each time.
function readInPage(page: Page, read: Read): Promise<number[] | string | null> {
  return page.evaluate(
    async ({ name, store, key, want }) => {
      const idb = await new Promise<IDBDatabase>((resolve, reject) => {
        const req = indexedDB.open(name, 1);
        req.onupgradeneeded = () => req.result.createObjectStore(store);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      let value: unknown;
      try {
        value = await new Promise<unknown>((resolve, reject) => {
          const get = idb.transaction(store, 'readonly').objectStore(store).get(key);
          get.onsuccess = () => resolve(get.result);
          get.onerror = () => reject(get.error);
        });
      } finally {
        idb.close();
      }
      if (value === undefined) return null;
      if (!(value instanceof Uint8Array)) throw new Error(`stored value is ${Object.prototype.toString.call(value)}`);
      if (want === 'bytes') return Array.from(value);
      let sum = 0;
      for (let i = 0; i < value.length; i++) sum = (sum * 31 + value[i]) >>> 0;
      return `${value.length}:${sum}`;
    },
    { ...location, want: read.want },
  );
}

/** The stored image's bytes, or null when nothing has been saved yet. */
export async function readStoredImage(page: Page): Promise<number[] | null> {
  return (await readInPage(page, { want: 'bytes' })) as number[] | null;
}

/** A short fingerprint of the stored image (length and a checksum), or null when there is none. */
export async function storedImageDigest(page: Page): Promise<string | null> {
  return (await readInPage(page, { want: 'digest' })) as string | null;
}
