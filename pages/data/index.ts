// Everything the rest of the pages may use from the data layer, by name.
export { getDb, inTransaction, setBackendFactoryForTests, setDbForTests } from './db';
export {
  normalizeValues,
  type DbBackend,
  type ImageRow,
  type ListRow,
  type SqlExecutor,
  type SqlParam,
  type SqlRow,
  type SqlValue,
  type TagRow,
  type TodoRow,
  type TodoTagRow,
  type TransactionOptions,
} from './backend';
export { RollbackFailedError, transactionEndedMessage } from './backend';
export { migrations, runMigrations, schemaSql, schemaVersion, splitStatements, type SchemaMigration } from './schema';
export { BrowserSqlBackend, persistDelayMs, type BrowserBackendOptions, type EngineLoader } from './browserBackend';
export { NativeSqlBackend, nativeConnection } from './nativeBackend';
export { idbImageKey, idbName, idbStoreName, indexedDbKv, memoryKv, type KvStore } from './kvStore';
export {
  onDataReplaced,
  onSaveProblem,
  replacedElsewhereMessage,
  type DataReplacedListener,
  type SaveProblem,
} from './browserBackend';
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
  type ParsedRepeatRule,
} from './time';
export {
  createTag,
  deleteTagById,
  getAllTodoTags,
  getTodoTagsOf,
  getTags,
  nextTagColor,
  setTodoTags,
  tagPalette,
  updateTagRow,
  type TagChanges,
} from './tags';
export {
  addImage,
  deleteImageById,
  getAllThumbs,
  getImageDataById,
  getImages,
  getThumbsByTodo,
  restoreImage,
  type ThumbGroup,
  type ThumbItem,
} from './images';
export {
  compressImage,
  compressJpegQuality,
  compressLongestSide,
  compressMinBytes,
  makeThumbnail,
  thumbJpegQuality,
  thumbLongestSide,
} from './imageCompress';
export { placeholders } from './placeholders';
export {
  createList,
  defaultListName,
  deleteList,
  getDefaultList,
  getLists,
  renameList,
  restoreListSnapshot,
  seedIfEmpty,
  snapshotList,
  type ListDeleteMode,
  type ListSnapshot,
} from './lists';
export {
  createTodo,
  createTodoRow,
  getAllTodos,
  getTodo,
  getTodoWithSubtasks,
  moveTodoList,
  setSortOrder,
  setTodoCompleted,
  setTodosCompleted,
  updatableTodoColumns,
  updateTodo,
  patchEntries,
  type NextInstance,
  type TodoCreateOptions,
  type TodoPatch,
  type UpdatableTodoColumn,
} from './todos';
export {
  clearCompletedRows,
  countDeletedTodos,
  insertTodoRaw,
  listDeletedTodos,
  purgeAllDeleted,
  purgeExpiredTodos,
  purgeTodo,
  restoreClearCompleted,
  restoreSoftDeleted,
  restoreSoftDeletedMany,
  snapshotClearCompleted,
  softDeleteMany,
  softDeleteTodo,
  type ClearCompletedSnapshot,
} from './recycleBin';
export {
  backupMessages,
  exportAllData,
  importAllData,
  parseBackup,
  replaceAllData,
  rollbackFailedMessage,
  type BackupData,
  type BackupEnvelope,
  type ParsedBackupText,
} from './backup';
export { backupPieceChars, readBackup, writeBackup, type WrittenBackup } from './backupPieces';
export { prepareBackupRows, backupRowPrefix } from './backupCheck';
