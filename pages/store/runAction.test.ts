import { describe, expect, it } from 'vitest';
import { rollbackFailedMessage } from '../data/backup';
import { ShellError } from '../shell/core';
import { failureText } from './runAction';

const busy = '数据库正忙：可能正在从备份恢复，请在恢复结束后重试';

describe('failureText', () => {
  it.each([
    ['a lock in the desktop program, by its kind', new ShellError('database is locked', 'Busy'), busy],
    [
      'a lock in the desktop program in words the engine list misses',
      new ShellError('cannot commit transaction - SQL statements in progress', 'Busy'),
      busy,
    ],
    ['a lock in sql.js, which has no kinds, by its words', new Error('database table is locked'), busy],
    [
      'a lock behind our own prefix, which stays',
      new Error(`${rollbackFailedMessage}database is locked`),
      rollbackFailedMessage + busy,
    ],
    [
      'another engine text of the desktop program, by its words',
      new ShellError('FOREIGN KEY constraint failed', 'Failed'),
      '数据之间的关联不成立：所指的列表、待办或标签不存在',
    ],
    ['our own text, as it is', new ShellError('没有其他列表可承接待办', 'Failed'), '没有其他列表可承接待办'],
  ])('%s', (_, error, text) => {
    expect(failureText(error)).toBe(text);
  });
});
