import { describe, expect, it } from 'vitest';
import { rollbackFailedMessage } from '../data/backup';
import { ShellError } from '../shell/core';
import { failureText } from './runAction';

describe('failureText', () => {
  // The database engines' texts are shown as the engine wrote them, whichever engine.
  it.each([
    ['a lock in the desktop program', new ShellError('database is locked', 'Busy'), 'database is locked'],
    ['a lock in sql.js', new Error('database table is locked'), 'database table is locked'],
    [
      'a refused row in the desktop program',
      new ShellError('FOREIGN KEY constraint failed', 'Failed'),
      'FOREIGN KEY constraint failed',
    ],
    [
      'an engine text behind our own warning',
      new Error(`${rollbackFailedMessage}UNIQUE constraint failed: lists.id`),
      `${rollbackFailedMessage}UNIQUE constraint failed: lists.id`,
    ],
    ['our own text', new ShellError('没有其他列表可承接待办', 'Failed'), '没有其他列表可承接待办'],
    ['a thrown text', 'disk I/O error', 'disk I/O error'],
  ])('%s', (_, error, text) => {
    expect(failureText(error)).toBe(text);
  });
});
