// The schema text and its migrations. Every statement is safe to repeat: both
// pages run all of them at every start.
import type { SqlExecutor } from './backend';

export const schemaVersion = 2;

export const schemaSql = `CREATE TABLE IF NOT EXISTS lists (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  is_default INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS todos (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  list_id INTEGER NOT NULL REFERENCES lists(id) ON DELETE CASCADE,
  parent_id INTEGER REFERENCES todos(id),
  title TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  due_at TEXT,
  repeat_rule TEXT,
  flagged INTEGER NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL DEFAULT 0,
  completed INTEGER NOT NULL DEFAULT 0,
  completed_at TEXT,
  notified_at TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '#378ADD',
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS todo_tags (
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  UNIQUE(todo_id, tag_id)
);
CREATE TABLE IF NOT EXISTS images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  data TEXT,
  thumb TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_todos_list ON todos(list_id);
CREATE INDEX IF NOT EXISTS idx_todos_parent ON todos(parent_id);
CREATE INDEX IF NOT EXISTS idx_todos_due ON todos(due_at);
CREATE INDEX IF NOT EXISTS idx_todo_tags_tag ON todo_tags(tag_id);
`;

export interface SchemaMigration {
  version: number;
  statements: string[];
}

// The schema text already declares these columns; the steps only matter for
// databases made before the columns existed.
export const migrations: SchemaMigration[] = [
  {
    version: 2,
    statements: [
      'ALTER TABLE todos ADD COLUMN deleted_at TEXT',
      'ALTER TABLE images ADD COLUMN data TEXT',
      'ALTER TABLE images ADD COLUMN thumb TEXT',
    ],
  },
];

/** The statements of a text; the schema holds no ";" inside a literal. */
export function splitStatements(text: string): string[] {
  return text
    .split(';')
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
}

const addColumnPattern = /^ALTER\s+TABLE\s+(\w+)\s+ADD\s+COLUMN\s+(\w+)/i;

async function hasColumn(db: SqlExecutor, table: string, column: string): Promise<boolean> {
  // The table name is word characters only (see the pattern), so it is safe to splice.
  const rows = await db.select<{ name: string }>(`PRAGMA table_info(${table})`);
  const wanted = column.toLowerCase();
  return rows.some((r) => String(r.name).toLowerCase() === wanted);
}

/** Brings a started database to the current schema version. */
export async function runMigrations(db: SqlExecutor): Promise<void> {
  const versionRows = await db.select<{ user_version: number }>('PRAGMA user_version');
  let current = Number(versionRows[0]?.user_version ?? 0);
  for (const step of migrations) {
    if (step.version <= current) continue;
    for (const statement of step.statements) {
      const m = addColumnPattern.exec(statement);
      if (m && (await hasColumn(db, m[1], m[2]))) continue;
      await db.run(statement);
    }
    await db.run(`PRAGMA user_version = ${Number(step.version)}`);
    current = step.version;
  }
}
