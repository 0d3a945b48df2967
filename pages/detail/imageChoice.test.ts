import { describe, expect, it } from 'vitest';
import { imageRefusal, maxImageBytes } from './imageChoice';

describe('a chosen image file', () => {
  it.each([
    ['image/png', maxImageBytes, null],
    ['image/jpeg', maxImageBytes + 1, '图片不能超过 10MB'],
    ['application/pdf', 10, '仅支持图片文件'],
    ['', 10, '仅支持图片文件'],
  ])('%j of %i bytes: %j', (type, size, refusal) => {
    expect(imageRefusal({ type, size })).toBe(refusal);
  });
});
