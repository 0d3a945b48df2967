import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import type { Page } from 'playwright-core';
import { chooseGoneFile } from './goneFile';
import { startHarness, type Harness } from './harness';

// Compression and thumbnails need the browser's own decoding and canvas, so
// the module runs inside chromium on the built page. The page is served with
// the desktop program's image and connect rules: data: may be an image source
// but may not be fetched, which is what made thumbnails silently fall back to
// the full picture when they were decoded through fetch().
const pagePolicy = "img-src 'self' data: blob:; connect-src 'self'";

const moduleSource = ts.transpileModule(
  readFileSync(path.resolve(import.meta.dirname, '../../pages/data/imageCompress.ts'), 'utf8'),
  { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } },
).outputText;

const pageHelpers = `
${moduleSource}
// Flat colour bands: the PNG stays small, and the edges between them make
// the JPEG quality show in the bytes.
async function makePicture(w, h, bytes, type = 'image/png') {
  // (WebP keeps a 4000 x 3000 picture far below the byte thresholds; Chromium's PNG does not.)
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  const colours = ['#e24b4a', '#5dcaa5', '#378add', '#ef9f27'];
  colours.forEach((c, i) => {
    ctx.fillStyle = c;
    ctx.fillRect((i * w) / colours.length, 0, w / colours.length, h);
  });
  ctx.fillStyle = '#fff';
  ctx.fillRect(w / 4, h / 4, w / 2, h / 8);
  const blob = await new Promise((r) => canvas.toBlob(r, type));
  // Bytes after the end of the image bring the file to the wanted size and
  // are ignored by the decoder.
  if (bytes !== undefined && bytes < blob.size) throw new Error('picture already ' + blob.size + ' bytes');
  const parts = bytes === undefined ? [blob] : [blob, new Uint8Array(bytes - blob.size)];
  return new File(parts, 'p.png', { type });
}
function readDataUrl(blob) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result);
    r.onerror = () => reject(r.error);
    r.readAsDataURL(blob);
  });
}
async function sizeOf(src) {
  const img = new Image();
  img.src = src;
  await img.decode();
  return [img.naturalWidth, img.naturalHeight];
}
// The expected encoding, made independently of the module under test.
async function encodeAt(src, w, h, quality) {
  const img = new Image();
  img.src = src;
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  canvas.getContext('2d').drawImage(img, 0, 0, w, h);
  return canvas.toDataURL('image/jpeg', quality);
}
window.__images = { compressImage, makeThumbnail, makePicture, readDataUrl, sizeOf, encodeAt };
`;

let h: Harness;
let page: Page;

beforeAll(async () => {
  h = await startHarness();
  page = await h.newPage();
  await page.route('**/*', async (route) => {
    if (route.request().resourceType() !== 'document') return route.continue();
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), 'content-security-policy': pagePolicy } });
  });
  await page.goto(h.baseUrl);
  await page.addScriptTag({ content: pageHelpers, type: 'module' });
  await page.waitForFunction(() => '__images' in window);
});

afterAll(async () => {
  await h?.close();
});

// The page-side tools, loosely typed: they are plain script inside the page.
type PageWindow = { __images: Record<string, (...args: unknown[]) => Promise<never>> };

type Outcome = 'unchanged' | [number, number];

interface Result {
  unchanged: boolean;
  mime: string;
  size: [number, number] | null;
  matchesExpectedEncoding: boolean;
}

// Runs inside the page: compresses a generated picture and reports what came out.
async function compress(w: number, h: number, bytes: number, expected: Outcome): Promise<Result> {
  return page.evaluate(
    async ({ w, h, bytes, expected }) => {
      const t = (window as unknown as PageWindow).__images;
      const file = await t.makePicture(w, h, bytes, 'image/webp');
      const original: string = await t.readDataUrl(file);
      const out: string = await t.compressImage(file);
      const mime = out.slice(5, out.indexOf(';'));
      const size: [number, number] | null = mime.startsWith('image/') ? await t.sizeOf(out) : null;
      let matchesExpectedEncoding = out === original;
      if (expected !== 'unchanged') {
        matchesExpectedEncoding = out === (await t.encodeAt(original, expected[0], expected[1], 0.85));
      }
      return { unchanged: out === original, mime, size, matchesExpectedEncoding };
    },
    { w, h, bytes, expected },
  );
}

describe('compressImage', () => {
  it.each<[string, number, number, number, Outcome]>([
    ['small file, large picture', 4000, 3000, 200_000, 'unchanged'],
    ['one byte under the threshold', 4000, 3000, 307_199, 'unchanged'],
    ['exactly at the threshold', 4000, 3000, 307_200, [1280, 960]],
    ['large file, large picture', 4000, 3000, 2_000_000, [1280, 960]],
    ['portrait picture', 3000, 4000, 2_000_000, [960, 1280]],
    ['large file, picture within bounds', 1000, 800, 2_000_000, 'unchanged'],
    ['longer side exactly at the bound', 1280, 900, 2_000_000, 'unchanged'],
    ['longer side one pixel over', 1281, 900, 2_000_000, [1280, 899]],
    ['very thin picture keeps at least one pixel', 6000, 2, 2_000_000, [1280, 1]],
  ])('%s (%i x %i, %i bytes)', async (_name, w, ht, bytes, expected) => {
    const r = await compress(w, ht, bytes, expected);
    if (expected === 'unchanged') {
      expect(r.unchanged).toBe(true);
      expect(r.mime).toBe('image/webp');
      expect(r.size).toEqual([w, ht]);
    } else {
      expect(r.mime).toBe('image/jpeg');
      expect(r.size).toEqual(expected);
      expect(r.matchesExpectedEncoding).toBe(true);
    }
  });

  it.each([
    ['a large file of noise', 2_000_000],
    ['a small file of noise', 5_000],
    ['an empty file', 0],
  ])('keeps %s named .png, which is no decodable picture, as its own data URL', async (_name, bytes) => {
    const same = await page.evaluate(async (bytes) => {
      const t = (window as unknown as PageWindow).__images;
      const noise = new Uint8Array(bytes);
      for (let i = 0; i < noise.length; i += 65536) crypto.getRandomValues(noise.subarray(i, i + 65536));
      const file = new File([noise], 'broken.png', { type: 'image/png' });
      return (await t.compressImage(file)) === (await t.readDataUrl(file));
    }, bytes);
    expect(same).toBe(true);
  });

  it('fails when the file cannot be read', async () => {
    await chooseGoneFile(page, 'pick', Buffer.alloc(400_000));
    const outcome = await page.evaluate(async () => {
      const t = (window as unknown as PageWindow).__images;
      const input = document.getElementById('pick') as HTMLInputElement;
      try {
        await t.compressImage(input.files![0]);
        return 'resolved';
      } catch (e) {
        return `rejected: ${(e as Error).name}`;
      }
    });
    expect(outcome).toMatch(/^rejected/);
  });
});

describe('makeThumbnail', () => {
  it.each<[string, number, number, Outcome]>([
    ['a stored full-size picture', 1280, 960, [240, 180]],
    ['portrait', 960, 1280, [180, 240]],
    ['one pixel over the bound', 241, 100, [240, 100]],
    ['exactly at the bound', 240, 240, 'unchanged'],
    ['a small picture', 200, 100, 'unchanged'],
  ])('%s (%i x %i)', async (_name, w, ht, expected) => {
    const r = await page.evaluate(
      async ({ w, ht, expected }) => {
        const t = (window as unknown as PageWindow).__images;
        const input: string = await t.readDataUrl(await t.makePicture(w, ht));
        const out: string = await t.makeThumbnail(input);
        const size: [number, number] = await t.sizeOf(out);
        const expectedOut = expected === 'unchanged' ? input : await t.encodeAt(input, expected[0], expected[1], 0.7);
        return { same: out === input, jpeg: out.startsWith('data:image/jpeg;base64,'), size, exact: out === expectedOut };
      },
      { w, ht, expected },
    );
    expect(r.exact).toBe(true);
    if (expected === 'unchanged') {
      expect(r.same).toBe(true);
    } else {
      expect(r.jpeg).toBe(true);
      expect(r.size).toEqual(expected);
    }
  });

  it.each([
    ['a text data URL', 'data:text/plain;base64,aGVsbG8='],
    ['an image data URL with broken bytes', 'data:image/png;base64,AAAAAAAAAAAA'],
    ['plain text', 'not a picture'],
    ['empty text', ''],
  ])('gives back %s unchanged', async (_name, input) => {
    const out = await page.evaluate(async (input) => {
      const t = (window as unknown as PageWindow).__images;
      return t.makeThumbnail(input);
    }, input);
    expect(out).toBe(input);
  });
});
