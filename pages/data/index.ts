// Everything the rest of the pages may use from the data layer, by name.
export {
  getDb,
  inShell,
  normalizeValues,
  setBackendFactoryForTests,
  setDbForTests,
  type DbBackend,
  type ImageRow,
  type ListRow,
  type SqlParam,
  type SqlRow,
  type SqlValue,
  type TagRow,
  type TodoRow,
  type TodoTagRow,
} from './db';
export { migrations, runMigrations, schemaSql, schemaVersion, splitStatements, type SchemaMigration } from './schema';
export { BrowserSqlBackend, persistDelayMs, type BrowserBackendOptions, type EngineLoader } from './browserBackend';
export { NativeSqlBackend, nativeConnection } from './nativeBackend';
export { idbImageKey, idbName, idbStoreName, indexedDbKv, memoryKv, type KvStore } from './kvStore';
export {
  addMonthsClamped,
  dayGroupLabel,
  dayOffsetText,
  dueEndText,
  dueLabel,
  formatLocalDate,
  formatLocalDateTime,
  isOverdue,
  isToday,
  nextDueAt,
  nextFullHour,
  nowText,
  nowTextMs,
  pad2,
  parseLocalDateTime,
  parseRepeatRule,
  repeatKind,
  repeatLabel,
  selectDueReminders,
  stepRepeat,
  todayText,
  type DueReminder,
  type RepeatSpec,
} from './time';
