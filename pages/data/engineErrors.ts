// The database engines' own error texts, said in the user's language. Both engines
// (sql.js in the browser, SQLite in the desktop program) answer in English; what a
// toast shows goes through here first. The repository and its tests keep the
// engine's text: it is what a developer searches for.
import type { ShellErrorKind } from '../shell/core';

type Rule = [RegExp, (m: RegExpMatchArray) => string];

const busyText = '数据库正忙：可能正在从备份恢复，请在恢复结束后重试';

// The desktop program names a lock by the failure's kind (`Busy`); sql.js has no
// kinds, so a failure without one is recognised by the engine's words.
const lockedWords: Rule = [/database (table )?is locked|SQLITE_BUSY/i, () => busyText];

const known: Rule[] = [
  [/FOREIGN KEY constraint failed/i, () => '数据之间的关联不成立：所指的列表、待办或标签不存在'],
  [/NOT NULL constraint failed: ([\w.]+)/i, (m) => `缺少必须有的数据（${m[1]}）`],
  [/UNIQUE constraint failed: ([\w., ]+)/i, (m) => `数据重复（${m[1]}）`],
  [/CHECK constraint failed/i, () => '数据不符合要求'],
  [/datatype mismatch/i, () => '数据类型不符'],
  [/database or disk is full/i, () => '磁盘已满，无法写入数据库'],
  [/attempt to write a readonly database|readonly database/i, () => '数据库是只读的，无法写入'],
  [/disk I\/O error/i, () => '读写数据库文件时出错'],
  [/database disk image is malformed|file is not a database/i, () => '数据库文件已损坏'],
  [/unable to open database/i, () => '无法打开数据库文件'],
  [/transaction \d+ (is not open|has ended)|no transaction is active/i, () => '数据库事务已中断，请重试'],
  [/no such (table|column)|syntax error|incomplete input/i, () => '数据库语句出错'],
  [/Wrong API use|tried to bind a value of an unknown type/i, () => '写入了数据库无法保存的值'],
];

/**
 * A failure's text for the user: a known engine text, from where it starts to the
 * end, in Chinese; what comes before it (our own prefix, such as the rollback
 * warning) stays. Anything else is returned unchanged: our own messages are
 * Chinese already. `kind` is the desktop program's kind of the failure, if it
 * came with one.
 */
export function engineErrorText(message: string, kind?: ShellErrorKind): string {
  if (kind === 'Busy') return busyText;
  for (const [pattern, say] of kind === undefined ? [lockedWords, ...known] : known) {
    const m = message.match(pattern);
    if (m) return message.slice(0, m.index) + say(m);
  }
  return message;
}
