// Files that a test hands to a page's file input, written to disk first. A buffer
// given to setInputFiles crosses the automation protocol as base64 and is written
// out again by the browser: a 10 MiB picture took from 30 s on a quiet machine to
// past a minute on a busy one. A path is handed to the local browser as it is.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/** A 1 x 1 PNG; decoders ignore bytes after its end, so `paddedPng` grows it to any size. */
export const tinyPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

export const paddedPng = (size: number): Buffer => Buffer.concat([tinyPng, Buffer.alloc(size - tinyPng.length)]);

export interface DiskFiles {
  /** Writes the bytes as a file of that name (the name the page sees) and gives its path. */
  write(name: string, bytes: Uint8Array | string): string;
  /** Removes every file written; for the test file's afterAll. */
  remove(): void;
}

/** A temporary folder of files for one test file. Each file gets a folder of its own, so names may repeat. */
export function diskFiles(): DiskFiles {
  let root: string | null = null;
  let count = 0;
  return {
    write(name, bytes) {
      root ??= mkdtempSync(path.join(os.tmpdir(), 'brisklist-e2e-files-'));
      const folder = path.join(root, String(++count));
      mkdirSync(folder);
      const file = path.join(folder, name);
      writeFileSync(file, bytes);
      return file;
    },
    remove() {
      if (root) rmSync(root, { recursive: true, force: true });
      root = null;
    },
  };
}
