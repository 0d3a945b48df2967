import { describe, expect, it } from 'vitest';
import { noteChange, titleChange } from './fieldCommits';

describe('leaving the title and note fields', () => {
  it.each([
    ['  新标题  ', { title: '新标题' }],
    ['   ', null],
    ['旧标题', null],
    [' 旧标题 ', null],
  ])('title %j writes %j', (text, patch) => {
    expect(titleChange({ title: '旧标题' }, text)).toEqual(patch);
  });

  it.each([
    ['', { note: '' }],
    [' 备注 ', { note: ' 备注 ' }],
    ['备注', null],
  ])('note %j writes %j', (text, patch) => {
    expect(noteChange({ note: '备注' }, text)).toEqual(patch);
  });
});
