// A file the user chose whose bytes are gone before the page reads them, as a
// file removed from the disk after it was chosen: reading it fails in the page.
import { unlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';

/** Adds a file input with the id to the page and chooses such a file in it. */
export async function chooseGoneFile(page: Page, inputId: string, bytes: Uint8Array): Promise<void> {
  const file = path.join(os.tmpdir(), `brisklist-gone-${process.pid}-${inputId}.png`);
  writeFileSync(file, bytes);
  try {
    await page.evaluate((id) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = id;
      document.body.append(input);
    }, inputId);
    await page.setInputFiles(`#${inputId}`, file);
  } finally {
    unlinkSync(file);
  }
}
