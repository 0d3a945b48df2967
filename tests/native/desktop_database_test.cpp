// The program's database under its own bounds: the pages make their schema and
// migrate an older file through the SQL facility, with the statements of
// pages/data/schema.ts, and nothing else changes the schema.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "lib/database_bounds.h"
#include "shell/sql_pool.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::SqlDatabase;

// Each case gets its own folder made from the mkdtemp template, and the destructor removes it with
// everything in it, so one case's database file never reaches the next.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/brisklist-db-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Only a statement that begins exactly with "ALTER TABLE" (upper case, no leading space) counts as
// a migration; every other statement goes into the single schema request.
bool is_migration(const std::string& statement) { return statement.starts_with("ALTER TABLE"); }

Json columns_of(SqlDatabase& db, const std::string& table) {
  Json names = Json::array();
  for (const auto& row : db.select_now("PRAGMA table_info(" + table + ")").value().parsed())
    names.push_back(row["name"]);
  return names;
}

// The start of the pages' native backend: the schema text in one request, then the
// migrations' statements whose column is missing, then the version.
void start_as_the_pages_do(SqlDatabase& db) {
  // Every statement that is not a migration is joined with ";\n" into one text and sent in one
  // execute_now, as the pages send it.
  std::string schema;
  for (const auto& s : brisklist::schema_statements()) {
    if (!is_migration(s)) schema += s + ";\n";
  }
  const auto made = db.execute_now(schema);
  ASSERT_TRUE(made.ok()) << made.error();
  static const std::regex add_column(R"(^ALTER\s+TABLE\s+(\w+)\s+ADD\s+COLUMN\s+(\w+))", std::regex::icase);
  for (const auto& s : brisklist::schema_statements()) {
    std::smatch m;
    if (!is_migration(s) || !std::regex_search(s, m, add_column)) continue;
    const Json columns = columns_of(db, m[1]);
    // A column that is already present means the file was migrated before. Running its ALTER again
    // would fail with a duplicate column, as the planted statements below show.
    if (std::find(columns.begin(), columns.end(), Json(m[2].str())) != columns.end()) continue;
    const auto migrated = db.execute_now(s);
    ASSERT_TRUE(migrated.ok()) << s << ": " << migrated.error();
  }
  // The version is set only after every needed migration has run, so a failed migration above
  // stops the test before the file claims version 2.
  ASSERT_TRUE(db.execute_now("PRAGMA user_version = 2").ok());
}

TEST(DatabaseBounds, ThePagesMakeAndMigrateTheirSchemaAndNothingElseChangesIt) {
  // Fewer statements than this would mean the schema facility lost tables, indexes or migrations.
  ASSERT_GE(brisklist::schema_statements().size(), 9u);
  struct Case {
    const char* what;
    const char* before;  // the file as an older version left it
  } cases[] = {
      {"a new database", ""},
      {"a database of version 0",
       "CREATE TABLE lists (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, sort_order INTEGER NOT NULL "
       "DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT "
       "(datetime('now','localtime')));"
       "CREATE TABLE todos (id INTEGER PRIMARY KEY AUTOINCREMENT, list_id INTEGER NOT NULL REFERENCES lists(id) ON "
       "DELETE CASCADE, parent_id INTEGER REFERENCES todos(id), title TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', "
       "due_at TEXT, repeat_rule TEXT, flagged INTEGER NOT NULL DEFAULT 0, priority INTEGER NOT NULL DEFAULT 0, "
       "completed INTEGER NOT NULL DEFAULT 0, completed_at TEXT, notified_at TEXT, sort_order INTEGER NOT NULL "
       "DEFAULT 0, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), updated_at TEXT NOT NULL DEFAULT "
       "(datetime('now','localtime')));"
       "CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, todo_id INTEGER NOT NULL REFERENCES todos(id) ON "
       "DELETE CASCADE, file_name TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL "
       "DEFAULT (datetime('now','localtime')));"
       "INSERT INTO lists (name) VALUES ('kept'); INSERT INTO todos (list_id, title) VALUES (1, 'kept');"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir.path() / "brisklist.db";
    if (*c.before) {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(raw, c.before, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
      sqlite3_close(raw);
    }
    // Two starts on the same file: the second start finds every migrated column already there and
    // must skip every ALTER, so starting again leaves the schema as it is.
    for (int start = 0; start < 2; ++start) {
      SqlDatabase db(file, SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs, brisklist::database_bounds());
      start_as_the_pages_do(db);
      // These three columns come only from migrations, since the version 0 tables do not have
      // them.
      for (const auto& [table, column] : {std::pair{"todos", "deleted_at"}, {"images", "data"}, {"images", "thumb"}}) {
        const Json columns = columns_of(db, table);
        EXPECT_NE(std::find(columns.begin(), columns.end(), column), columns.end()) << table << "." << column;
      }
      EXPECT_TRUE(db.execute_now("INSERT INTO lists (name) VALUES ('x')").ok());
      if (*c.before) {
        EXPECT_EQ(db.select_now("SELECT title, deleted_at FROM todos").value().parsed(),
                  Json::parse(R"([{"title":"kept","deleted_at":null}])"));
      }
      // Each planted statement tries to change the schema: a generated column, an expression
      // index, a repeated migration and dropping an index. Each must fail, either as not
      // authorized under the bounds or as a duplicate column.
      for (const char* planted : {"ALTER TABLE todos ADD COLUMN t TEXT GENERATED ALWAYS AS (json(title)) VIRTUAL",
                                  "CREATE INDEX planted ON todos(json_extract(note, '$'))",
                                  "ALTER TABLE todos ADD COLUMN deleted_at TEXT", "DROP INDEX idx_todos_due"}) {
        const auto r = db.execute_now(planted);
        ASSERT_FALSE(r.ok()) << planted;
        EXPECT_TRUE(r.error() == "not authorized" || r.error().starts_with("duplicate column")) << r.error();
      }
    }
  }
}

}  // namespace
