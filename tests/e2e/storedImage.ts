// The database image that the pages keep in IndexedDB when they run in a plain
// browser, read and written from a test. The names come from the data layer, so
// a renamed store breaks the build of the tests instead of silently reading nothing.
import type { Page } from 'playwright-core';
import { idbImageKey, idbName, idbStoreName, idbVersion } from '../../pages/data/kvStore';

const location = { name: idbName, version: idbVersion, store: idbStoreName, key: idbImageKey };

/** Puts an image (or any bytes) under the image key. The page must be of the pages' origin. */
export async function writeStoredImage(page: Page, bytes: Uint8Array | number[]): Promise<void> {
  // Sent as base64: a 10,000-task image as an array of numbers is megabytes of JSON.
  await page.evaluate(
    async ({ name, version, store, key, base64 }) => {
      const text = atob(base64);
      const data = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) data[i] = text.charCodeAt(i);
      const idb = await new Promise<IDBDatabase>((resolve, reject) => {
        const req = indexedDB.open(name, version);
        req.onupgradeneeded = () => req.result.createObjectStore(store);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      try {
        await new Promise<void>((resolve, reject) => {
          const tx = idb.transaction(store, 'readwrite');
          tx.objectStore(store).put(data, key);
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        });
      } finally {
        idb.close();
      }
    },
    { ...location, base64: Buffer.from(bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes)).toString('base64') },
  );
}

/** The stored image's bytes, or null when nothing has been saved yet. */
export async function readStoredImage(page: Page): Promise<number[] | null> {
  return page.evaluate(async ({ name, version, store, key }) => {
    const idb = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open(name, version);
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
    return Array.from(value);
  }, location);
}
