// Pictures live in the database as data URL texts and travel whole in backups,
// so large ones are scaled down before they are stored, and every image gets a
// small thumbnail for the list views.
//
// This module has no imports on purpose: the browser tests load it on its own.

/** Files below this many bytes are stored as they are, whatever their size in pixels. */
export const compressMinBytes = 300 * 1024;
export const compressLongestSide = 1280;
export const compressJpegQuality = 0.85;
export const thumbLongestSide = 240;
export const thumbJpegQuality = 0.7;

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('file read failed'));
    reader.onabort = () => reject(reader.error ?? new Error('file read aborted'));
    reader.readAsDataURL(file);
  });
}

// Decoding goes through an image element: data: and blob: addresses are
// allowed as image sources by the pages' content security policy, whereas
// fetch() of a data: address is refused inside the desktop program.
async function decodePicture(src: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.decoding = 'async';
  const loaded = new Promise<void>((resolve, reject) => {
    img.onload = () => resolve();
    img.onerror = () => reject(new Error('picture cannot be decoded'));
  });
  loaded.catch(() => undefined);
  img.src = src;
  if (typeof img.decode === 'function') await img.decode();
  else await loaded;
  if (!img.naturalWidth || !img.naturalHeight) throw new Error('picture has no size');
  return img;
}

/**
 * Draws the picture scaled by `scale` onto a fresh canvas and encodes it as
 * JPEG; null when the canvas offers no 2D context. Nothing is painted beneath
 * the picture, so the encoder decides what transparent parts become.
 */
function encodeScaled(img: HTMLImageElement, scale: number, quality: number): string | null {
  const canvas = document.createElement('canvas');
  // A very thin picture would otherwise round to a zero-sized canvas, whose
  // encoding is the empty "data:," — an image lost, not a smaller one.
  canvas.width = Math.max(1, Math.round(img.naturalWidth * scale));
  canvas.height = Math.max(1, Math.round(img.naturalHeight * scale));
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL('image/jpeg', quality);
}

/**
 * Turns a file the user chose into the data URL to store. Only a picture that
 * is both large in bytes and larger than `longestSide` is re-encoded; anything
 * else keeps its own bytes and type, a file this page cannot decode included (a
 * format the web view does not know is still the user's picture). Fails only
 * when the file cannot be read.
 */
export async function compressImage(file: File, longestSide = compressLongestSide): Promise<string> {
  const original = await readAsDataUrl(file);
  if (file.size < compressMinBytes) return original;
  const objectUrl = URL.createObjectURL(file);
  try {
    const img = await decodePicture(objectUrl);
    const scale = Math.min(1, longestSide / Math.max(img.naturalWidth, img.naturalHeight));
    if (scale === 1) return original;
    return encodeScaled(img, scale, compressJpegQuality) ?? original;
  } catch {
    return original;
  } finally {
    URL.revokeObjectURL(objectUrl);
  }
}

/**
 * Makes the thumbnail's data URL for a stored picture. Never fails: a picture
 * that is small enough, or that cannot be decoded or drawn, is its own thumbnail.
 */
export async function makeThumbnail(dataUrl: string, longestSide = thumbLongestSide): Promise<string> {
  // Only a data: address is decoded: any other text would make the image
  // element request it from the page's origin.
  if (!/^data:/i.test(dataUrl)) return dataUrl;
  try {
    const img = await decodePicture(dataUrl);
    const longer = Math.max(img.naturalWidth, img.naturalHeight);
    if (longer <= longestSide) return dataUrl;
    return encodeScaled(img, longestSide / longer, thumbJpegQuality) ?? dataUrl;
  } catch {
    return dataUrl;
  }
}
