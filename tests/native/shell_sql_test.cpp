// The SQL facility's databases: names, foreign keys, concurrency, results and errors.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "shell/error.h"
#include "shell/sql_pool.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using shell::SqlDatabase;

// The process's address space in use, in bytes.
std::size_t virtual_size() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/shell-sql-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(SqlNames, OnlyBareFileNamesLoad) {
  const std::pair<const char*, const char*> accepted[] = {
      {"sqlite:brisklist.db", "brisklist.db"}, {"sqlite:a", "a"}, {"sqlite:数据.db", "数据.db"}};
  for (const auto& [text, name] : accepted) EXPECT_EQ(shell::sqlite_file_name(text), name);
  for (const char* text : {"sqlite:", "sqlite:../x.db", "sqlite:/etc/passwd", "sqlite:a/b.db", "sqlite:..", "sqlite:.",
                           "sqlite::memory:", "sqlite:a\\b.db", "sqlite:file.db?mode=ro", "brisklist.db", "postgres:x",
                           "SQLITE:x.db", "mysql://h/db"}) {
    EXPECT_THROW(shell::sqlite_file_name(text), shell::CommandError) << text;
  }
}

TEST(SqlRegistry, LoadCreatesTheFileInTheFolderAndRefusesOthers) {
  TempDir dir;
  shell::SqlRegistry reg(dir.path() / "app");
  EXPECT_EQ(reg.load("sqlite:brisklist.db"), "sqlite:brisklist.db");
  EXPECT_TRUE(fs::exists(dir.path() / "app" / "brisklist.db"));
  EXPECT_THROW(reg.load("sqlite:../escape.db"), shell::CommandError);
  EXPECT_FALSE(fs::exists(dir.path() / "escape.db"));
  EXPECT_THROW(reg.get("sqlite:other.db"), shell::CommandError);
  EXPECT_EQ(reg.take(std::string("sqlite:brisklist.db")).size(), 1u);
  EXPECT_THROW(reg.get("sqlite:brisklist.db"), shell::CommandError);
}

TEST(SqlDatabase, EnforcesForeignKeysAndReportsSqliteTextsVerbatim) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE lists (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                             "CREATE TABLE todos (id INTEGER PRIMARY KEY, list_id INTEGER NOT NULL "
                             "REFERENCES lists(id) ON DELETE CASCADE)")
                  .ok());
  auto fk = db.execute_now("INSERT INTO todos (list_id) VALUES (?)", {99});
  EXPECT_FALSE(fk.ok());
  EXPECT_EQ(fk.error(), "FOREIGN KEY constraint failed");

  ASSERT_TRUE(db.execute_now("INSERT INTO lists (id, name) VALUES (1, 'a')").ok());
  auto dup = db.execute_now("INSERT INTO lists (name) VALUES (?)", {"a"});
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: lists.name");
  EXPECT_EQ(db.select_now("SELECT * FROM nope").error(), "no such table: nope");
  EXPECT_EQ(db.execute_now("SELEC 1").error(), "near \"SELEC\": syntax error");

  // The cascade works because foreign keys are on for every connection of the pool.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(db.execute_now("INSERT INTO todos (list_id) VALUES (1)").ok());
  ASSERT_TRUE(db.execute_now("DELETE FROM lists WHERE id = 1").ok());
  EXPECT_EQ(db.select_now("SELECT count(*) AS n FROM todos").value().parsed(), Json::parse(R"([{"n":0}])"));
}

TEST(SqlDatabase, ResultsKeepTypesAndNames) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(
      db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, i INTEGER, r REAL, s TEXT, n TEXT)").ok());
  auto inserted = db.execute_now("INSERT INTO t (i, r, s, n) VALUES (?, ?, ?, ?)", {7, 1.5, "素笺", nullptr});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ(inserted.value().parsed(), Json::parse("[1, 1]"));
  auto rows = db.select_now("SELECT id, i, r, s, n, i + 1 AS next FROM t WHERE s = ?", {"素笺"});
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows.value().parsed(), Json::parse(R"([{"id":1,"i":7,"r":1.5,"s":"素笺","n":null,"next":8}])"));
  EXPECT_TRUE(rows.value().parsed()[0]["i"].is_number_integer());

  auto returning = db.select_now("INSERT INTO t (i) VALUES (?), (?) RETURNING id, i", {10, 11});
  ASSERT_TRUE(returning.ok()) << returning.error();
  EXPECT_EQ(returning.value().parsed(), Json::parse(R"([{"id":2,"i":10},{"id":3,"i":11}])"));
  // RETURNING through execute runs to the end too.
  auto executed = db.execute_now("UPDATE t SET i = i + 1 WHERE id > 1 RETURNING id");
  ASSERT_TRUE(executed.ok());
  EXPECT_EQ(executed.value().parsed()[0], 2);
  EXPECT_EQ(db.select_now("SELECT sum(i) AS s FROM t").value().parsed()[0]["s"], 7 + 11 + 12);
}

// A connection prepares a statement with the schema it read last; when another
// connection has changed it since (a migration adds a column), the statement is
// prepared again inside its first step, and `SELECT *` has the columns of then.
TEST(SqlDatabase, ASelectAfterAnotherConnectionChangedTheSchemaHasTheNewColumns) {
  TempDir dir;
  const fs::path file = dir.path() / "t.db";
  SqlDatabase db(file, 1);
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a')").ok());
  EXPECT_EQ(db.select_now("SELECT * FROM t").value().parsed(), Json::parse(R"([{"id":1,"v":"a"}])"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE t ADD COLUMN w TEXT; UPDATE t SET w = 'b'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  for (const auto form : {shell::RowForm::Objects, shell::RowForm::Packed}) {
    EXPECT_EQ(db.select_now("SELECT * FROM t", Json::array(), form).value().parsed(),
              form == shell::RowForm::Objects ? Json::parse(R"([{"id":1,"v":"a","w":"b"}])")
                                              : Json::parse(R"([[3,"id","v","w",1,"a","b"]])"));
  }
}

TEST(SqlDatabase, AnyTextAndNumberSurvivesTheJsonText) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  const std::string tricky = "quote \" back \\ line\n tab\t bell\x01 emoji 😀 </script> \u2028";
  auto rows = db.select_now(
      "SELECT ? AS \"odd \"\"name\"\"\", 0.1 AS tenth, 1e300 AS big, -0.0 AS neg, 9007199254740993 AS wide", {tricky});
  ASSERT_TRUE(rows.ok()) << rows.error();
  Json row = rows.value().parsed()[0];
  EXPECT_EQ(row["odd \"name\""], tricky);
  EXPECT_EQ(row["tenth"], 0.1);
  EXPECT_EQ(row["big"], 1e300);
  EXPECT_EQ(row["wide"], 9007199254740993LL);
  // Bytes that are not UTF-8 must still give valid JSON text.
  auto broken = db.select_now("SELECT CAST(X'41FF42' AS TEXT) AS t");
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ(broken.value().parsed()[0]["t"], "A\uFFFDB");
}

// The packed form names the columns once per statement, then lists the values row
// after row; it must carry every value exactly as the object form does.
TEST(SqlDatabase, PackedRowsCarryWhatTheObjectFormCarries) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE l (id INTEGER PRIMARY KEY, name TEXT);"
                             "CREATE TABLE t (id INTEGER PRIMARY KEY, l INTEGER, s TEXT, r REAL, b BLOB);"
                             "INSERT INTO l VALUES (1, 'list');"
                             "INSERT INTO t VALUES (5, 1, 'a', 2.5, X'00FF'), (6, 1, NULL, NULL, NULL)")
                  .ok());
  const std::string tricky = "quote \" back \\ line\n tab\t bell\x01 emoji 😀 素笺 </script> \u2028";
  struct Case {
    const char* query;
    Json values;
    const char* packed;  // the exact text
  } cases[] = {
      {"SELECT * FROM t WHERE id > 99", Json::array(), "[]"},
      {"SELECT 9007199254740993 AS wide, -9223372036854775808 AS least, 0.1 AS tenth, 1e300 AS big, NULL AS z",
       Json::array(),
       R"([[5,"wide","least","tenth","big","z",9007199254740993,-9223372036854775808,0.1,1e+300,null]])"},
      {"SELECT s, b FROM t ORDER BY id", Json::array(), R"([[2,"s","b","a",[0,255],null,null]])"},
      // A join names `id` twice: both columns go, in column order.
      {"SELECT t.id, l.name, l.id FROM t JOIN l ON l.id = t.l ORDER BY t.id", Json::array(),
       R"([[3,"id","name","id",5,"list",1,6,"list",1]])"},
      // One block per statement that yields rows, each with its own columns.
      {"SELECT 1 AS a; SELECT 2 AS b WHERE 0; SELECT 'x' AS c, ? AS d", Json::array({nullptr}),
       R"([[1,"a",1],[2,"c","d","x",null]])"},
      {"SELECT ? AS \"odd \"\"name\"\"\"", Json::array({tricky}), nullptr},
      {"SELECT '素笺😀' AS \"名\"", Json::array(), R"([[1,"\u540d","\u7d20\u7b3a\ud83d\ude00"]])"},
      {"SELECT CAST(X'41FF42' AS TEXT) AS broken", Json::array(), R"([[1,"broken","A\ufffdB"]])"},
      {"INSERT INTO t (id, s) VALUES (7, 'new'), (8, 'newer') RETURNING id, s", Json::array(),
       R"([[2,"id","s",7,"new",8,"newer"]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto packed = db.select_now(c.query, c.values, shell::RowForm::Packed);
    ASSERT_TRUE(packed.ok()) << packed.error();
    if (c.packed) EXPECT_EQ(packed.value().json, c.packed);
    // Plain ASCII whatever the data: other characters travel as \u escapes.
    EXPECT_TRUE(
        std::all_of(packed.value().json.begin(), packed.value().json.end(), [](char ch) { return (ch & 0x80) == 0; }));
    // Unpacked, the blocks give exactly the rows of the object form.
    Json rows = Json::array();
    for (const Json& block : packed.value().parsed()) {
      const std::size_t n = block[0];
      for (std::size_t k = n + 1; k < block.size(); k += n) {
        Json row = Json::object();
        for (std::size_t col = 0; col < n; ++col) row[block[1 + col].get<std::string>()] = block[k + col];
        rows.push_back(row);
      }
    }
    if (std::string(c.query).starts_with("INSERT")) continue;  // runs once only
    auto objects = db.select_now(c.query, c.values);
    ASSERT_TRUE(objects.ok()) << objects.error();
    EXPECT_EQ(rows, objects.value().parsed());
  }
  auto tricky_rows = db.select_now("SELECT ? AS \"odd \"\"name\"\"\"", {tricky}, shell::RowForm::Packed);
  EXPECT_EQ(tricky_rows.value().parsed(), Json::array({Json::array({1, "odd \"name\"", tricky})}));
}

// A large select in parts: each part a whole packed text of its own, cut once it
// passes the part size, and together exactly the rows of the whole.
TEST(SqlDatabase, PackedPartsTogetherAreTheWholeResult) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                             "INSERT INTO t SELECT i, '任务 ' || i || ' \"quoted\"' FROM n")
                  .ok());
  const std::string query = "SELECT id, s, NULL AS z FROM t ORDER BY id; SELECT count(*) AS n FROM t";
  std::promise<void> finished;
  std::vector<shell::SqlResult> parts;
  db.select(
      query, Json::array(),
      [&](shell::SqlResult part) {
        parts.push_back(std::move(part));
        if (!parts.back().value().more) finished.set_value();
      },
      shell::RowForm::PackedParts);
  finished.get_future().wait();
  ASSERT_GT(parts.size(), 2u);
  Json rows = Json::array();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(parts[i].ok()) << parts[i].error();
    EXPECT_EQ(parts[i].value().more, i + 1 < parts.size());
    if (parts[i].value().more)
      EXPECT_GE(parts[i].value().json.size(), i == 0 ? SqlDatabase::kFirstPartBytes : SqlDatabase::kPartBytes);
    for (const Json& block : parts[i].value().parsed()) rows.push_back(block);
  }
  // Blocks cut at a part's end open again with their names in the next part.
  Json whole = db.select_now(query, Json::array(), shell::RowForm::Packed).value().parsed();
  auto flatten = [](const Json& blocks) {
    Json out = Json::array();
    for (const Json& block : blocks) {
      const std::size_t n = block[0];
      for (std::size_t k = n + 1; k < block.size(); k += n) {
        Json row = Json::object();
        for (std::size_t c = 0; c < n; ++c) row[block[1 + c].get<std::string>()] = block[k + c];
        out.push_back(row);
      }
    }
    return out;
  };
  EXPECT_EQ(flatten(rows), flatten(whole));
  EXPECT_EQ(flatten(rows).size(), 20001u);
}

TEST(SqlDatabase, RefusesOtherFilesAndExtensionsButVacuums) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  const std::string other = (dir.path() / "other.db").string();
  struct Case {
    const char* sql;
    Json values;
  } refused[] = {
      {"ATTACH DATABASE ? AS other", Json::array({other})},
      {"ATTACH DATABASE 'file:other.db?mode=rwc' AS other", Json::array()},
      {"VACUUM INTO ?", Json::array({other})},
  };
  for (const auto& c : refused) {
    auto r = db.execute_now(c.sql, c.values);
    EXPECT_FALSE(r.ok()) << c.sql;
    EXPECT_NE(r.error().find("authoriz"), std::string::npos) << c.sql << ": " << r.error();
  }
  EXPECT_FALSE(fs::exists(other));
  // VACUUM rebuilds through a private temporary database of its own.
  ASSERT_TRUE(db.execute_now("CREATE TABLE t(x); INSERT INTO t VALUES (1)", Json::array()).ok());
  auto vacuum = db.execute_now("VACUUM", Json::array());
  EXPECT_TRUE(vacuum.ok()) << vacuum.error();
  EXPECT_EQ(db.select_now("SELECT x FROM t").value().parsed(), Json::parse(R"([{"x":1}])"));
  auto ext = db.select_now("SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')");
  EXPECT_FALSE(ext.ok());
  EXPECT_EQ(db.select_now("PRAGMA journal_mode").value().parsed(), Json::parse(R"([{"journal_mode":"wal"}])"));
}

// The FTS3 tokenizer function hands out an address inside libsqlite3 and takes any
// bytes as a tokenizer that FTS3 then calls: a crash (or worse) from page SQL. The
// forged-pointer sequences run in a child, so that the old behaviour shows as a
// failed case rather than a dead test program.
TEST(SqlDatabase, RefusesTheFts3TokenizerItsAddressAndItsForgedPointers) {
  TempDir dir;
  const fs::path file = dir.path() / "t.db";
  struct Case {
    const char* sql;
    Json values;
  } forged[] = {
      {"SELECT fts3_tokenizer('simple', x'4141414141414141'); CREATE VIRTUAL TABLE z USING fts3(tokenize=simple)",
       Json::array()},
      {"SELECT fts3_tokenizer('simple', ?); CREATE VIRTUAL TABLE z USING fts4(tokenize=simple)",
       Json::array({"AAAAAAAA"})},
      {"SELECT FTS3_Tokenizer('porter', x'4242424242424242')", Json::array()},
  };
  for (const auto& c : forged) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SqlDatabase db(file, 1);
      const auto r = db.execute_now(c.sql, c.values);
      _exit(r.ok() ? 1 : r.error().find("not authorized") == std::string::npos ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.sql
        << (WIFSIGNALED(status) ? ": killed by signal " + std::to_string(WTERMSIG(status))
                                : ": exit " + std::to_string(WEXITSTATUS(status)));
  }
  SqlDatabase db(file);
  for (const char* sql : {"SELECT hex(fts3_tokenizer('simple')) AS a", "SELECT fts3_tokenizer('porter') AS a",
                          "SELECT 1 AS a WHERE fts3_tokenizer('simple') IS NOT NULL"}) {
    const auto leak = db.select_now(sql);
    EXPECT_FALSE(leak.ok()) << sql << ": " << leak.value().json;
    EXPECT_EQ(leak.error(), "not authorized to use function: fts3_tokenizer") << sql;
  }
  // Nor can a view carry the function past the check: the page cannot make one.
  EXPECT_EQ(db.execute_now("CREATE VIEW v AS SELECT fts3_tokenizer('simple') AS a").error(), "not authorized");
}

// The pages change nothing of the connection's set-up, and reach no virtual table
// module; they read the schema and its checks, and set the schema's user_version.
TEST(SqlDatabase, PragmasReadButSetOnlyTheUserVersion) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db", 1);
  ASSERT_TRUE(db.execute_now("CREATE TABLE lists (id INTEGER PRIMARY KEY, name TEXT);"
                             "CREATE TABLE todos (id INTEGER PRIMARY KEY, list_id INTEGER REFERENCES lists(id))")
                  .ok());
  for (const char* sql : {"PRAGMA writable_schema = ON", "PRAGMA journal_mode = DELETE", "PRAGMA journal_mode = OFF",
                          "PRAGMA foreign_keys = OFF", "PRAGMA main.foreign_keys = 0", "PRAGMA mmap_size = 268435456",
                          "PRAGMA temp_store_directory = '/tmp'", "PRAGMA schema_version = 99",
                          "PRAGMA locking_mode = EXCLUSIVE", "PRAGMA trusted_schema = ON",
                          "CREATE VIRTUAL TABLE f USING fts5(x)", "CREATE VIRTUAL TABLE r USING rtree(id, a, b)"}) {
    const auto r = db.execute_now(sql);
    EXPECT_FALSE(r.ok()) << sql;
    EXPECT_EQ(r.error(), "not authorized") << sql;
  }
  // Still as the pool set it up.
  EXPECT_EQ(db.select_now("PRAGMA journal_mode").value().parsed(), Json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(db.select_now("PRAGMA foreign_keys").value().parsed(), Json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_FALSE(db.execute_now("INSERT INTO todos (list_id) VALUES (9)").ok());

  ASSERT_TRUE(db.execute_now("PRAGMA user_version = 2").ok());
  EXPECT_EQ(db.select_now("PRAGMA user_version").value().parsed(), Json::parse(R"([{"user_version":2}])"));
  const auto columns = db.select_now("PRAGMA table_info(todos)");
  ASSERT_TRUE(columns.ok()) << columns.error();
  EXPECT_EQ(columns.value().parsed().size(), 2u);
  EXPECT_EQ(db.select_now("PRAGMA integrity_check").value().parsed(), Json::parse(R"([{"integrity_check":"ok"}])"));
  EXPECT_EQ(db.select_now("PRAGMA foreign_key_check").value().parsed(), Json::array());
  EXPECT_TRUE(db.select_now("PRAGMA foreign_key_list(todos)").ok());
  EXPECT_TRUE(db.select_now("SELECT name FROM pragma_table_info('lists')").ok());
}

// Permission bits bind only an unprivileged user, so the case runs in a child that
// becomes "nobody". Each step's failure ends the child with its own code.
TEST(SqlDatabase, ADatabaseMadeWritableAgainTakesWritesDespiteItsOldReadOnlySideFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
  const fs::path file = dir.path() / "t.db";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
    {
      SqlDatabase db(file, 1);
      if (!db.execute_now("CREATE TABLE t (x); INSERT INTO t VALUES (1)").ok()) _exit(11);
    }
    chmod(file.c_str(), 0444);
    {
      // A read-only database: reading works and leaves a -shm with the database's mode.
      SqlDatabase db(file, 1);
      if (!db.select_now("SELECT x FROM t").ok()) _exit(12);
    }
    fs::path shm = file;
    shm += "-shm";
    struct stat st {};
    if (stat(shm.c_str(), &st) != 0 || (st.st_mode & 0200) != 0) _exit(13);  // the state to repair
    chmod(file.c_str(), 0644);
    SqlDatabase db(file, 1);
    const auto written = db.execute_now("INSERT INTO t VALUES (2)");
    if (!written.ok()) {
      std::fprintf(stderr, "write failed: %s\n", written.error().c_str());
      _exit(14);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SqlDatabase, TwoWritersOnOneFileBothSucceed) {
  TempDir dir;
  // Two pools stand for the two windows' pages (or two processes) writing at once.
  SqlDatabase a(dir.path() / "t.db"), b(dir.path() / "t.db");
  constexpr int kRows = 300;
  std::vector<std::string> errors;
  std::mutex m;
  auto writer = [&](SqlDatabase& db, const char* who) {
    // Both start with the schema, as both pages do at start.
    auto schema = db.execute_now("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, who TEXT)");
    if (!schema.ok()) {
      std::lock_guard lock(m);
      errors.push_back(schema.error());
    }
    for (int i = 0; i < kRows; ++i) {
      auto o = db.execute_now("INSERT INTO t (who) VALUES (?)", {who});
      if (!o.ok()) {
        std::lock_guard lock(m);
        errors.push_back(o.error());
      }
    }
  };
  std::thread t1(writer, std::ref(a), "main"), t2(writer, std::ref(b), "drawer");
  t1.join();
  t2.join();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(a.select_now("SELECT count(*) AS n FROM t").value().parsed()[0]["n"], 2 * kRows);
}

// Synchronous wrappers of the transaction calls.
std::uint64_t begin_now(SqlDatabase& db) {
  std::promise<shell::SqlResult> p;
  db.begin([&](shell::SqlResult o) { p.set_value(std::move(o)); });
  auto o = p.get_future().get();
  EXPECT_TRUE(o.ok()) << o.error();
  return o.ok() ? o.value().parsed().get<std::uint64_t>() : 0;
}

shell::SqlResult in_tx(SqlDatabase& db, std::uint64_t tx, const std::string& query,
                       const Json& values = Json::array()) {
  std::promise<shell::SqlResult> p;
  db.execute_in(tx, query, values, [&](shell::SqlResult o) { p.set_value(std::move(o)); });
  return p.get_future().get();
}

shell::SqlResult end_now(SqlDatabase& db, std::uint64_t tx, bool commit) {
  std::promise<shell::SqlResult> p;
  db.end(tx, commit, [&](shell::SqlResult o) { p.set_value(std::move(o)); });
  return p.get_future().get();
}

Json count(SqlDatabase& db) { return db.select_now("SELECT count(*) AS n FROM t").value().parsed()[0]["n"]; }

TEST(SqlTransaction, CommitsWholeOrNotAtAll) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());

  auto tx = begin_now(db);
  ASSERT_TRUE(in_tx(db, tx, "INSERT INTO t (v) VALUES (?)", {"a"}).ok());
  // Readers on the other connections see nothing before the commit.
  EXPECT_EQ(count(db), 0);
  ASSERT_TRUE(end_now(db, tx, true).ok());
  EXPECT_EQ(count(db), 1);

  tx = begin_now(db);
  ASSERT_TRUE(in_tx(db, tx, "INSERT INTO t (v) VALUES (?)", {"b"}).ok());
  auto failed = in_tx(db, tx, "INSERT INTO t (v) VALUES (NULL)");
  EXPECT_EQ(failed.error(), "NOT NULL constraint failed: t.v");
  ASSERT_TRUE(end_now(db, tx, false).ok());
  EXPECT_EQ(count(db), 1);

  EXPECT_EQ(failed.kind(), shell::ErrorKind::Failed);
  // An ended transaction takes nothing more, and says so by its kind (a rollback
  // after a failed COMMIT tells "already ended" from a real failure by it).
  auto late = in_tx(db, tx, "INSERT INTO t (v) VALUES ('c')");
  EXPECT_EQ(late.error(), "transaction " + std::to_string(tx) + " is not open");
  EXPECT_EQ(late.kind(), shell::ErrorKind::Ended);
  for (auto [id, commit] : {std::pair{tx, true}, std::pair{std::uint64_t{9999}, false}}) {
    auto ended = end_now(db, id, commit);
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.kind(), shell::ErrorKind::Ended) << id;
  }
  EXPECT_EQ(count(db), 1);
}

TEST(SqlTransaction, OtherWritersWaitInsteadOfLandingInside) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
  auto tx = begin_now(db);
  ASSERT_TRUE(in_tx(db, tx, "INSERT INTO t (v) VALUES ('inside')").ok());
  // A plain write sent meanwhile runs on another connection and waits for the lock.
  std::promise<shell::SqlResult> outside;
  db.execute("INSERT INTO t (v) VALUES ('outside')", Json::array(), [&](shell::SqlResult o) { outside.set_value(o); });
  auto landed = outside.get_future();
  EXPECT_EQ(landed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  ASSERT_TRUE(end_now(db, tx, false).ok());
  ASSERT_TRUE(landed.get().ok());
  EXPECT_EQ(db.select_now("SELECT v FROM t").value().parsed(), Json::parse(R"([{"v":"outside"}])"));
}

// A restore holds its transaction far longer than the busy timeout. What the other
// window writes meanwhile, plainly or in a transaction of its own, waits for it and
// lands after it; reads go on all the while.
TEST(SqlTransaction, WritesWaitOutATransactionLongerThanTheBusyTimeout) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
  auto restore = begin_now(db);
  ASSERT_TRUE(in_tx(db, restore, "INSERT INTO t (v) VALUES ('restored')").ok());

  std::vector<std::future<shell::SqlResult>> writes;
  for (int i = 0; i < int(SqlDatabase::kConnections) + 1; ++i) {
    auto p = std::make_shared<std::promise<shell::SqlResult>>();
    writes.push_back(p->get_future());
    db.execute("INSERT INTO t (v) VALUES (?)", {"added " + std::to_string(i)},
               [p](shell::SqlResult o) { p->set_value(std::move(o)); });
  }
  auto began = std::make_shared<std::promise<shell::SqlResult>>();
  auto other_tx = began->get_future();
  db.begin([began](shell::SqlResult o) { began->set_value(std::move(o)); });

  // Past the busy timeout, with the restore still going: nothing has failed, and
  // every connection the writes would otherwise sit on still serves reads.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(SqlDatabase::kBusyTimeoutMs + 1000);
  while (std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(count(db), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(in_tx(db, restore, "SELECT 1").ok());  // the restore is still talking
  }
  for (auto& w : writes) EXPECT_EQ(w.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(other_tx.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  ASSERT_TRUE(end_now(db, restore, true).ok());
  // The other transaction and the plain writes go in whatever order the
  // connections take them; each waits for the one before to end.
  auto opened = other_tx.get();
  ASSERT_TRUE(opened.ok()) << opened.error();
  const auto tx = opened.value().parsed().get<std::uint64_t>();
  ASSERT_TRUE(in_tx(db, tx, "INSERT INTO t (v) VALUES ('later')").ok());
  ASSERT_TRUE(end_now(db, tx, true).ok());
  for (auto& w : writes) {
    auto o = w.get();
    EXPECT_TRUE(o.ok()) << o.error();
  }
  auto rows = db.select_now("SELECT v FROM t ORDER BY id").value().parsed();
  ASSERT_EQ(rows.size(), SqlDatabase::kConnections + 3);
  EXPECT_EQ(rows.front()["v"], "restored");
}

// Another process's transaction (here a pool of its own on the same file) is not
// waited out: a write that meets it past the busy timeout fails, and says it was
// locked out by its kind, whatever SQLite's words; other failures stay plain.
TEST(SqlDatabase, AWriteLockedOutPastTheBusyTimeoutFailsAsBusy) {
  TempDir dir;
  // Its transaction must outlast the other pool's busy timeout before it counts as abandoned.
  SqlDatabase holder(dir.path() / "t.db", SqlDatabase::kConnections, SqlDatabase::kBusyTimeoutMs * 12);
  SqlDatabase other(dir.path() / "t.db");
  ASSERT_TRUE(holder.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY)").ok());
  const auto tx = begin_now(holder);
  ASSERT_TRUE(in_tx(holder, tx, "INSERT INTO t DEFAULT VALUES").ok());

  auto locked = other.execute_now("INSERT INTO t DEFAULT VALUES");
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.kind(), shell::ErrorKind::Busy) << locked.error();
  auto wrong = other.execute_now("SELEC 1");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.kind(), shell::ErrorKind::Failed);

  ASSERT_TRUE(end_now(holder, tx, true).ok());
  EXPECT_TRUE(other.execute_now("INSERT INTO t DEFAULT VALUES").ok());
  EXPECT_EQ(count(other), 2);
}

// Transactions asked for together (both windows' pages at once) take turns, however
// long the turns add up to: none fails for having waited past the busy timeout.
TEST(SqlTransaction, TransactionsAskedForTogetherTakeTurns) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
  constexpr int kTurns = 6;
  constexpr auto kTurn = std::chrono::milliseconds(SqlDatabase::kBusyTimeoutMs / 5);
  std::vector<std::thread> pages;
  std::vector<std::string> errors(kTurns);
  for (int i = 0; i < kTurns; ++i) {
    pages.emplace_back([&, i] {
      std::promise<shell::SqlResult> p;
      db.begin([&](shell::SqlResult o) { p.set_value(std::move(o)); });
      auto began = p.get_future().get();
      if (!began.ok()) {
        errors[i] = began.error();
        return;
      }
      const auto tx = began.value().parsed().get<std::uint64_t>();
      auto wrote = in_tx(db, tx, "INSERT INTO t (v) VALUES (?)", {std::to_string(i)});
      std::this_thread::sleep_for(kTurn);
      auto ended = end_now(db, tx, true);
      if (!wrote.ok() || !ended.ok()) errors[i] = wrote.ok() ? ended.error() : wrote.error();
    });
  }
  for (auto& page : pages) page.join();
  for (const auto& error : errors) EXPECT_EQ(error, "");
  EXPECT_EQ(count(db), kTurns);
}

TEST(SqlDatabase, RefusesArraysAndObjectsAsValues) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (v TEXT)").ok());
  for (const Json& bad : {Json::array({1}), Json::object({{"a", 1}})}) {
    auto o = db.execute_now("INSERT INTO t (v) VALUES (?)", Json::array({bad}));
    EXPECT_FALSE(o.ok()) << bad.dump();
    EXPECT_NE(o.error().find("only numbers, texts"), std::string::npos) << o.error();
  }
  EXPECT_EQ(count(db), 0);
}

TEST(SqlTransaction, AnAbandonedTransactionIsRolledBackAndFreesTheLock) {
  TempDir dir;
  {
    SqlDatabase db(dir.path() / "t.db", SqlDatabase::kConnections, 150);
    ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
    auto tx = begin_now(db);
    ASSERT_TRUE(in_tx(db, tx, "INSERT INTO t (v) VALUES ('lost')").ok());
    // Nothing more comes for it: the write after it goes through once it is undone.
    ASSERT_TRUE(db.execute_now("INSERT INTO t (v) VALUES ('kept')").ok());
    EXPECT_EQ(db.select_now("SELECT v FROM t").value().parsed(), Json::parse(R"([{"v":"kept"}])"));
    EXPECT_FALSE(in_tx(db, tx, "SELECT 1").ok());
    // Closing the pool with a transaction open undoes it too.
    auto open = begin_now(db);
    ASSERT_TRUE(in_tx(db, open, "INSERT INTO t (v) VALUES ('unfinished')").ok());
  }
  SqlDatabase again(dir.path() / "t.db");
  EXPECT_EQ(again.select_now("SELECT v FROM t").value().parsed(), Json::parse(R"([{"v":"kept"}])"));
}

}  // namespace

namespace {

// Answers as the page receives them: "ok <text>" or "error <text>".
struct Answers {
  std::vector<std::string> got;
  shell::SqlPartStreams::Answer next() {
    return [this](shell::Result<std::string> r) { got.push_back(r.ok() ? "ok " + r.value() : "error " + r.error()); };
  }
};

shell::SqlResult part(std::string json, bool more) { return shell::SqlRows{std::move(json), more}; }

}  // namespace

TEST(SqlPartStreams, PartsMeetTheirRequestsInOrderWhicheverComesFirst) {
  shell::SqlPartStreams streams;
  Answers page;
  const auto id = streams.open(page.next());
  const std::string more = ",\"more\":" + std::to_string(id) + "}";
  streams.deliver(id, part("[[1,\"a\",1]]", true));
  // Made before they are asked for...
  streams.deliver(id, part("[[1,\"a\",2]]", true));
  EXPECT_TRUE(streams.next(id, page.next()));
  // ...and asked for (two ahead) before they are made.
  EXPECT_TRUE(streams.next(id, page.next()));
  EXPECT_TRUE(streams.next(id, page.next()));
  EXPECT_EQ(page.got.size(), 2u);
  streams.deliver(id, part("[[1,\"a\",3]]", false));
  EXPECT_EQ(page.got, (std::vector<std::string>{"ok {\"rows\":[[1,\"a\",1]]" + more,
                                                "ok {\"rows\":[[1,\"a\",2]]" + more, "ok {\"rows\":[[1,\"a\",3]]}",
                                                "error select " + std::to_string(id) + " has ended"}));
  EXPECT_FALSE(streams.next(id, page.next()));
  EXPECT_EQ(streams.open_count(), 0u);
}

// The parts are made whether or not they are asked for: a page that never asks
// (or asks for one select and starts the next) must not have them gather in the
// program. Past the bound, the select whose part passes it goes.
TEST(SqlPartStreams, PartsNobodyAskedForAreBounded) {
  shell::SqlPartStreams streams(shell::SqlPartStreams::kIdle, 1000);
  Answers page;
  const auto asked = streams.open(page.next());
  const auto left = streams.open(page.next());
  const std::string rows = "[[1,\"a\",\"" + std::string(290, 'x') + "\"]]";  // 300 bytes
  streams.deliver(asked, part(rows, true));                                  // taken by its request
  for (int i = 0; i < 5; ++i) streams.deliver(left, part(rows, true));       // the first taken, four held
  EXPECT_LE(streams.held_bytes(), 1000u);
  EXPECT_EQ(streams.open_count(), 1u);
  EXPECT_FALSE(streams.next(left, page.next()));
  // The one whose page asks goes on.
  EXPECT_TRUE(streams.next(asked, page.next()));
  streams.deliver(asked, part(rows, false));
  EXPECT_EQ(page.got.size(), 3u);
  EXPECT_EQ(streams.held_bytes(), 0u);
}

TEST(SqlPartStreams, AFailedPartEndsTheSelectWithItsError) {
  shell::SqlPartStreams streams;
  Answers page;
  const auto id = streams.open(page.next());
  streams.deliver(id, part("[]", true));
  streams.next(id, page.next());
  streams.deliver(id, shell::fail("database disk image is malformed"));
  ASSERT_EQ(page.got.size(), 2u);
  EXPECT_EQ(page.got[1], "error database disk image is malformed");
  EXPECT_FALSE(streams.next(id, page.next()));
}

TEST(SqlPartStreams, ASelectLeftAloneIsDroppedButNotOneAPageWaitsFor) {
  shell::SqlPartStreams streams(std::chrono::milliseconds(0));
  Answers page;
  const auto abandoned = streams.open(page.next());
  streams.deliver(abandoned, part("[]", true));
  streams.deliver(abandoned, part("[]", true));  // made, never asked for
  const auto waited_for = streams.open(page.next());
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto third = streams.open(page.next());
  EXPECT_FALSE(streams.next(abandoned, page.next()));
  streams.deliver(waited_for, part("[]", false));
  EXPECT_EQ(page.got.back(), "ok {\"rows\":[]}");
  EXPECT_EQ(streams.open_count(), 1u);  // `third`, still waited for
  streams.deliver(third, part("[]", false));
  EXPECT_EQ(streams.open_count(), 0u);
}

// Triggers and views are SQL kept in the file that runs later inside the pages'
// statements: the pages cannot make one, and one a file already holds (from a
// version that let pages make them) is gone once the database is loaded.
TEST(SqlDatabase, RefusesTriggersAndViewsAndDropsThoseTheFileHolds) {
  TempDir dir;
  const fs::path file = dir.path() / "t.db";
  {
    SqlDatabase db(file);
    ASSERT_TRUE(db.execute_now("CREATE TABLE lists (id INTEGER PRIMARY KEY, name TEXT)").ok());
    for (const char* sql : {
             "CREATE TRIGGER t1 AFTER INSERT ON lists BEGIN SELECT load_extension('x'); END",
             "CREATE TEMP TRIGGER t2 AFTER INSERT ON lists BEGIN DELETE FROM lists; END",
             "CREATE VIEW v1 AS SELECT * FROM lists",
             "CREATE TEMPORARY VIEW v2 AS SELECT * FROM lists",
         }) {
      const auto made = db.execute_now(sql);
      EXPECT_FALSE(made.ok()) << sql;
      if (!made.ok()) {
        EXPECT_EQ(made.error(), "not authorized") << sql;
      }
    }
    EXPECT_TRUE(db.execute_now("INSERT INTO lists (name) VALUES ('a')").ok());
  }
  // Planted the way an older version let a page plant them.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  const char* planted =
      "CREATE TRIGGER \"odd \"\"name\" AFTER INSERT ON lists BEGIN UPDATE lists SET name = 'changed'; END;"
      "CREATE TRIGGER stop BEFORE INSERT ON lists BEGIN SELECT RAISE(ABORT, 'planted'); END;"
      "CREATE VIEW lists_view AS SELECT name FROM lists;";
  ASSERT_EQ(sqlite3_exec(raw, planted, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);

  SqlDatabase db(file);
  EXPECT_EQ(db.select_now("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')").value().parsed(),
            Json::array());
  ASSERT_TRUE(db.execute_now("INSERT INTO lists (name) VALUES ('b')").ok());
  EXPECT_EQ(db.select_now("SELECT name FROM lists ORDER BY id").value().parsed(),
            Json::parse(R"([{"name":"a"},{"name":"b"}])"));
}

// A whole number above SQLite's largest integer (a page's 2^64) is the real it
// stands for, as SQLite reads the same number in SQL text and as the browser's
// engine binds it: never another, negative integer, so an id that large is refused
// by the INTEGER PRIMARY KEY instead of stored as a different row.
TEST(SqlDatabase, BindsWholeNumbersBeyondSqlitesIntegersAsReals) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER)").ok());
  struct Case {
    Json value;
    Json row;
  } cases[] = {
      {Json(std::uint64_t(INT64_MAX)), {{"type", "integer"}, {"v", INT64_MAX}}},
      {Json(std::uint64_t(INT64_MAX) + 1), {{"type", "real"}, {"v", 9223372036854775808.0}}},
      {Json(UINT64_MAX), {{"type", "real"}, {"v", 18446744073709551615.0}}},
      {Json(INT64_MIN), {{"type", "integer"}, {"v", INT64_MIN}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto read = db.select_now("SELECT typeof(?1) AS type, ?1 AS v", Json::array({c.value}));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().parsed(), Json::array({c.row}));
  }
  for (const Json& id : {Json(std::uint64_t(INT64_MAX) + 1), Json(UINT64_MAX)}) {
    const auto stored = db.execute_now("INSERT INTO t (id) VALUES (?)", Json::array({id}));
    ASSERT_FALSE(stored.ok()) << id.dump();
    EXPECT_EQ(stored.error(), "datatype mismatch");
  }
  EXPECT_EQ(count(db), 0);
}

// The length limit (one text, blob or row) is the one the database was given; the
// default one still stops a value of a gigabyte.
TEST(SqlBounds, ValuesLongerThanTheLimitFail) {
  TempDir dir;
  constexpr int kLimit = 1 << 20;
  shell::SqlBounds bounds;
  bounds.max_length = kLimit;
  SqlDatabase db(dir.path() / "t.db", SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs, bounds);
  const auto fits = db.select_now("SELECT length(zeroblob(?)) AS a", Json::array({kLimit}));
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits.value().parsed(), Json::parse(R"([{"a":1048576}])"));
  const std::string half = "printf('%.*c', " + std::to_string(kLimit / 2 + 1) + ", 'x')";
  for (const std::string& sql : {"SELECT zeroblob(" + std::to_string(kLimit + 1) + ") AS a",
                                 "SELECT length(" + half + " || " + half + ") AS a"}) {
    const auto r = db.select_now(sql);
    ASSERT_FALSE(r.ok()) << sql;
    EXPECT_EQ(r.error(), "string or blob too big") << sql;
  }
  // printf() gives up at the limit with null rather than an error.
  EXPECT_EQ(
      db.select_now("SELECT printf('%.*c', " + std::to_string(kLimit + 1) + ", 'x') IS NULL AS a").value().parsed(),
      Json::parse(R"([{"a":1}])"));
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (a TEXT, b TEXT)").ok());
  const std::string text(kLimit / 2 + 1, 'x');
  const auto row = db.execute_now("INSERT INTO t (a, b) VALUES (?, ?)", Json::array({text, text}));
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error(), "string or blob too big");

  SqlDatabase unbounded(dir.path() / "u.db");
  const auto huge = unbounded.select_now("SELECT zeroblob(999999999) AS a");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "string or blob too big");
}

// Bounds small enough for a test; the pool's own are far above what a page does.
shell::SqlBounds tight(std::chrono::milliseconds cpu, std::size_t reply_bytes = std::size_t(256) << 20) {
  shell::SqlBounds bounds;
  bounds.cpu = cpu;
  bounds.reply_bytes = reply_bytes;
  return bounds;
}

constexpr const char* kEndless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";

// A statement past its budget of CPU time ends with the engine's "interrupted" and
// frees its connection; one that only waits (for another process's lock, or parked
// behind a restore's transaction) uses no CPU time and runs once the wait is over.
TEST(SqlBounds, AStatementPastItsCpuBudgetIsInterruptedButWaitingCountsNothing) {
  TempDir dir;
  constexpr auto kBudget = std::chrono::milliseconds(300);
  const fs::path file = dir.path() / "t.db";
  SqlDatabase db(file, SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs, tight(kBudget));
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").ok());
  for (const std::string& sql : {std::string(kEndless) + "SELECT max(i) AS a FROM n",
                                 std::string(kEndless) + "INSERT INTO t (v) SELECT 'x' FROM n"}) {
    const auto r = db.select_now(sql);
    ASSERT_FALSE(r.ok()) << sql;
    EXPECT_EQ(r.error(), "interrupted") << sql;
  }
  // The pool goes on, and the interrupted write left nothing.
  EXPECT_EQ(count(db), 0);

  // Held past several budgets: by a transaction of this pool (the write parks off its
  // connection), and by another pool's on the same file (the write sleeps in the
  // busy timeout).
  SqlDatabase other(file, 1, SqlDatabase::kTransactionIdleMs, tight(kBudget));
  for (SqlDatabase* holder : {&db, &other}) {
    const auto tx = begin_now(*holder);
    ASSERT_TRUE(in_tx(*holder, tx, "INSERT INTO t (v) VALUES ('held')").ok());
    std::promise<shell::SqlResult> waited;
    db.execute("INSERT INTO t (v) VALUES ('waited')", Json::array(),
               [&](shell::SqlResult o) { waited.set_value(std::move(o)); });
    std::this_thread::sleep_for(kBudget * 5);
    ASSERT_TRUE(end_now(*holder, tx, true).ok());
    const auto o = waited.get_future().get();
    EXPECT_TRUE(o.ok()) << o.error();
  }
  EXPECT_EQ(count(db), 4);
}

// A write interrupted inside a transaction ends the whole transaction in the
// engine: the id ends with it, so nothing sent later lands outside it on its own.
// The statement that ended it is answered first, with its own error: the statements
// queued behind it only then fail as ended.
TEST(SqlBounds, AnInterruptedWriteEndsItsTransaction) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db", SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs,
                 tight(std::chrono::milliseconds(300)));
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").ok());
  const auto tx = begin_now(db);
  ASSERT_TRUE(in_tx(db, tx, "INSERT INTO t (v) VALUES ('first')").ok());
  std::mutex mutex;
  std::vector<std::pair<std::string, shell::SqlResult>> answers;
  std::promise<void> both;
  auto record = [&](std::string what) {
    return [&, what](shell::SqlResult r) {
      std::lock_guard lock(mutex);
      answers.emplace_back(what, std::move(r));
      if (answers.size() == 2) both.set_value();
    };
  };
  // Queued while the runaway runs.
  db.execute_in(tx, std::string(kEndless) + "INSERT INTO t (v) SELECT 'x' FROM n", Json::array(), record("runaway"));
  db.execute_in(tx, "INSERT INTO t (v) VALUES ('queued')", Json::array(), record("queued"));
  both.get_future().wait();
  ASSERT_EQ(answers[0].first, "runaway");
  EXPECT_EQ(answers[0].second.error(), "interrupted");
  EXPECT_EQ(answers[1].second.kind(), shell::ErrorKind::Ended) << answers[1].second.error();
  const auto later = in_tx(db, tx, "INSERT INTO t (v) VALUES ('later')");
  EXPECT_EQ(later.kind(), shell::ErrorKind::Ended) << later.error();
  const auto rollback = end_now(db, tx, false);
  EXPECT_EQ(rollback.kind(), shell::ErrorKind::Ended) << rollback.error();
  EXPECT_EQ(count(db), 0);
}

// A select's answer, all its parts together, is capped; one under the cap comes whole.
TEST(SqlBounds, ASelectsAnswerPastTheCapFailsInEveryForm) {
  TempDir dir;
  constexpr std::size_t kCap = 1 << 20;
  SqlDatabase db(dir.path() / "t.db", SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs,
                 tight(std::chrono::seconds(60), kCap));
  // Rows of 100 KB: ten come under the cap, eleven go past it. A value under the
  // cap in bytes may go past it written out: a blob takes two to four characters a
  // byte, a control character six.
  auto rows = [](int count, const char* value) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
           ") SELECT i, " + value + " AS v FROM n";
  };
  const std::string text = "printf('%.*c', 100000, 'x')";
  struct Case {
    std::string sql;
    bool fits;
  } cases[] = {
      {rows(10, text.c_str()), true},
      {rows(11, text.c_str()), false},
      {rows(1, "zeroblob(600000)"), false},
      {rows(1, "printf('%.*c', 200000, char(1))"), false},
  };
  for (const auto& c : cases) {
    for (const auto form : {shell::RowForm::Objects, shell::RowForm::Packed, shell::RowForm::PackedParts}) {
      SCOPED_TRACE(c.sql + " form " + std::to_string(int(form)));
      std::promise<void> finished;
      std::vector<shell::SqlResult> parts;
      db.select(
          c.sql, Json::array(),
          [&](shell::SqlResult part) {
            parts.push_back(std::move(part));
            if (!parts.back().ok() || !parts.back().value().more) finished.set_value();
          },
          form);
      finished.get_future().wait();
      std::size_t total = 0;
      for (const auto& p : parts) total += p.ok() ? p.value().json.size() : 0;
      EXPECT_LE(total, kCap);
      EXPECT_EQ(parts.back().ok(), c.fits) << (parts.back().ok() ? "" : parts.back().error());
      if (!c.fits) {
        EXPECT_EQ(parts.back().error(), "string or blob too big");
      }
    }
  }
}

// A page's statement either runs to an end or is refused; none holds its connection
// for ever. SQLite stops reading at a NUL byte and would stop there again and again;
// the text behind it would never run, so the whole text is refused, in the pool and
// where a write meets an open transaction (which looks at the text first).
TEST(SqlBounds, ATextWithANulByteIsRefusedWherePreparedAndWhereLookedAt) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").ok());
  const std::string texts[] = {std::string("SELECT 1;\0", 10), std::string(";\0INSERT INTO t (v) VALUES ('x')", 33),
                               std::string("INSERT INTO t (v) VALUES ('a\0b')", 32)};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto r = db.execute_now(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the SQL text holds a NUL byte");
  }
  const auto tx = begin_now(db);
  std::promise<shell::SqlResult> behind;
  db.execute(texts[1], Json::array(), [&](shell::SqlResult o) { behind.set_value(std::move(o)); });
  ASSERT_TRUE(end_now(db, tx, true).ok());
  EXPECT_EQ(behind.get_future().get().error(), "the SQL text holds a NUL byte");
  EXPECT_EQ(count(db), 0);
}

// The built-in functions that compare every position of one text with another
// take time in proportion to the product of their lengths, inside one call, where
// no CPU check reaches. Past SqlBounds::function_work a call is refused; under it
// the answer is the built-in one's, here compared with a plain connection's.
TEST(SqlBounds, FunctionsThatMultiplyWorkAnswerAsBuiltInOrAreRefusedPastTheirWork) {
  TempDir dir;
  shell::SqlBounds bounds;
  bounds.function_work = 1 << 20;
  SqlDatabase db(dir.path() / "t.db", 1, SqlDatabase::kTransactionIdleMs, bounds);
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &plain), SQLITE_OK);
  auto built_in = [&](const std::string& expr) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(plain, ("SELECT " + expr + " AS a").c_str(), -1, &stmt, nullptr), SQLITE_OK);
    Json value;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_INTEGER: value = sqlite3_column_int64(stmt, 0); break;
        case SQLITE_TEXT: value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)); break;
        default: value = nullptr;
      }
    } else {
      value = std::string("error: ") + sqlite3_errmsg(plain);
    }
    sqlite3_finalize(stmt);
    return value;
  };
  const char* same[] = {
      "instr('素笺abc素', '素')",
      "instr('abc', '')",
      "instr(x'00ff00', x'ff')",
      "instr(12345, 34)",
      "instr(NULL, 'a')",
      "instr('ab', NULL)",
      "replace('aaa', 'a', 'bb')",
      "replace('a素b', '素', '')",
      "replace(123, 2, 'x')",
      "replace('abc', '', 'x')",
      "replace('abc', 'b', NULL)",
      "trim('xxhixx', 'x')",
      "ltrim('素素a素', '素')",
      "rtrim('abcabc', 'cb')",
      "trim('  a  ')",
      "'ABC' LIKE 'a%'",
      "'a_c' LIKE 'a#_c' ESCAPE '#'",
      "'abc' LIKE 'a%' ESCAPE 'ab'",
      "'abc' GLOB 'a*'",
      "'abc' GLOB '[a-b]?c'",
      "NULL LIKE 'a'",
  };
  for (const char* expr : same) {
    SCOPED_TRACE(expr);
    const auto r = db.select_now(std::string("SELECT ") + expr + " AS a");
    const Json expected = built_in(expr);
    if (expected.is_string() && expected.get<std::string>().starts_with("error: ")) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ("error: " + r.error(), expected);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value().parsed()[0]["a"], expected);
    }
  }
  sqlite3_close(plain);
  // 2,000 by 1,000 bytes passes 2^20; a long text with a short pattern, or a pattern
  // without a wildcard, does not.
  const std::string text = "printf('%.*c', 2000, 'a')", pattern = "printf('%.*c', 1000, 'a')";
  struct Case {
    std::string expr;
    const char* refusal;  // null: answered
  } cases[] = {
      {"instr(" + text + ", " + pattern + " || 'b')", "string or blob too big"},
      {"replace(" + text + ", " + pattern + " || 'b', '')", "string or blob too big"},
      {"trim(" + text + ", " + pattern + ")", "string or blob too big"},
      {"ltrim(" + text + ", " + pattern + ")", "string or blob too big"},
      {text + " LIKE '%' || " + pattern + " || 'b'", "LIKE or GLOB pattern too complex"},
      {text + " GLOB '*' || " + pattern + " || 'b'", "LIKE or GLOB pattern too complex"},
      {"instr(printf('%.*c', 300000, 'a'), 'b')", nullptr},
      {"printf('%.*c', 300000, 'a') LIKE '%b%'", nullptr},
      {text + " LIKE " + pattern, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    const auto r = db.select_now("SELECT " + c.expr + " AS a");
    if (c.refusal) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.refusal);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

// The CPU budget is asked between the engine's steps; a statement whose every row
// calls a function that takes a while makes few steps, and would run on past it
// for as long as it has rows. The pool's watchdog interrupts it all the same.
TEST(SqlBounds, AStatementOfFewLongStepsIsInterruptedPastItsBudget) {
  TempDir dir;
  auto bounds = tight(std::chrono::milliseconds(200));
  bounds.function_work = std::uint64_t(1) << 31;
  SqlDatabase db(dir.path() / "t.db", 1, SqlDatabase::kTransactionIdleMs, bounds);
  // Each row compares 4 MB with a needle of 250 bytes that almost matches
  // everywhere: tens of milliseconds a row, within the work a call may take, and
  // the whole in fewer steps than the engine's check waits for.
  const auto r = db.select_now(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
      "SELECT count(*) AS a FROM n WHERE instr(printf('%.*c', 4000000, 'a'), printf('%.*c', 249, 'a') || char(98 + i % "
      "2))");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "interrupted");
  EXPECT_TRUE(db.select_now("SELECT 1 AS a").ok());
}

// A statement text longer than the bound is refused before it is prepared: the
// preparation of a long one takes time that grows faster than its length, where no
// CPU check reaches.
TEST(SqlBounds, AStatementTextPastItsLengthIsRefused) {
  TempDir dir;
  SqlDatabase db(dir.path() / "t.db");
  std::string in_list = "SELECT 1 AS a WHERE 1 IN (0";
  while (in_list.size() <= std::size_t(shell::SqlBounds{}.sql_length)) in_list += ",0";
  const auto r = db.select_now(in_list + ")");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "statement too long");
}

// Closing a database (the program's exit) gives what is queued a moment to run,
// then interrupts what still runs, fails what still waits and ends: it never waits
// for a statement's whole budget. The file is then free for the next start.
TEST(SqlDatabase, ClosingInterruptsWhatRunsAndFailsWhatWaits) {
  TempDir dir;
  const fs::path file = dir.path() / "t.db";
  std::mutex mutex;
  std::condition_variable changed;
  std::map<unsigned, unsigned> parts;  // per select: the parts it has made (it runs)
  std::map<unsigned, shell::SqlResult> ends;
  {
    SqlDatabase db(file, SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs,
                   tight(std::chrono::hours(1), std::size_t(1) << 60));
    // Endless selects in parts: a part handed on says that its select runs. Two more
    // than there are connections, so two wait in the queue.
    for (unsigned i = 0; i < SqlDatabase::kConnections + 2; ++i) {
      db.select(
          std::string(kEndless) + "SELECT i FROM n", Json::array(),
          [&, i](shell::SqlResult part) {
            std::lock_guard lock(mutex);
            if (part.ok() && part.value().more) ++parts[i];
            else ends.emplace(i, std::move(part));
            changed.notify_all();
          },
          shell::RowForm::PackedParts);
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return parts.size() == SqlDatabase::kConnections; });
    lock.unlock();
    EXPECT_TRUE(db.close_within(SqlDatabase::kClosePatience));
  }
  ASSERT_EQ(ends.size(), SqlDatabase::kConnections + 2);
  for (const auto& [i, end] : ends) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(end.ok());
    if (parts.count(i)) {
      EXPECT_EQ(end.error(), "interrupted");
    } else {
      EXPECT_EQ(end.error(), "database t.db is closed");
      EXPECT_EQ(end.kind(), shell::ErrorKind::Ended);
    }
  }
  SqlDatabase again(file);
  EXPECT_TRUE(again.execute_now("CREATE TABLE t (x)").ok());
}

// A connection goes back to the pool after each statement: one that a page left
// inside a transaction would take in whatever ran on it next, to be committed or
// lost with it. So a page's SQL neither begins nor ends one, in the pool or inside
// a transaction of the pool's; every write answered as done is there to stay.
TEST(SqlTransaction, PageSqlNeitherBeginsNorEndsATransaction) {
  TempDir dir;
  const fs::path file = dir.path() / "t.db";
  {
    SqlDatabase db(file);
    ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").ok());
    const char* control[] = {"BEGIN",       "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE; INSERT INTO t (v) VALUES ('x')",
                             "SAVEPOINT s", "RELEASE s",       "COMMIT",
                             "END",         "ROLLBACK"};
    for (const char* sql : control) {
      const auto r = db.execute_now(sql);
      ASSERT_FALSE(r.ok()) << sql;
      EXPECT_EQ(r.error(), "not authorized") << sql;
    }
    const auto tx = begin_now(db);
    ASSERT_TRUE(in_tx(db, tx, "INSERT INTO t (v) VALUES ('in')").ok());
    for (const char* sql : {"COMMIT", "SAVEPOINT s", "ROLLBACK"}) {
      EXPECT_EQ(in_tx(db, tx, sql).error(), "not authorized") << sql;
    }
    ASSERT_TRUE(end_now(db, tx, true).ok());
    // Inserts on every connection, each answered as done.
    std::vector<std::future<shell::SqlResult>> writes;
    for (int i = 0; i < 12; ++i) {
      auto p = std::make_shared<std::promise<shell::SqlResult>>();
      writes.push_back(p->get_future());
      db.execute("INSERT INTO t (v) VALUES (?)", Json::array({i}), [p](shell::SqlResult o) { p->set_value(o); });
    }
    for (auto& w : writes) {
      const auto o = w.get();
      EXPECT_TRUE(o.ok()) << o.error();
    }
  }
  SqlDatabase reopened(file);
  EXPECT_EQ(count(reopened), 13);
}

// The statements the application names are the only ones that change the schema
// (SqlBounds::schema_statements): a generated column or an expression index would
// run inside every later statement on the table, and a bad one fails them all.
// Rows change as ever, the sequence of AUTOINCREMENT too (a restore resets it).
TEST(SqlDatabase, TheSchemaChangesOnlyThroughTheNamedStatements) {
  TempDir dir;
  shell::SqlBounds bounds;
  bounds.schema_statements = std::vector<std::string>{
      "CREATE TABLE IF NOT EXISTS t (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  v TEXT\n)",
      "CREATE INDEX IF NOT EXISTS t_v ON t(v)",
      "ALTER TABLE t ADD COLUMN w TEXT",
  };
  SqlDatabase db(dir.path() / "t.db", 1, SqlDatabase::kTransactionIdleMs, bounds);
  // As the application sends them: all in one text, or one by one, with or without
  // the semicolon and the white space around them.
  const auto made = db.execute_now(
      "CREATE TABLE IF NOT EXISTS t (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  v TEXT\n);\n"
      "CREATE INDEX IF NOT EXISTS t_v ON t(v);\n");
  ASSERT_TRUE(made.ok()) << made.error();
  ASSERT_TRUE(db.execute_now("  ALTER TABLE t ADD COLUMN w TEXT ;").ok());
  EXPECT_TRUE(db.execute_now("CREATE INDEX IF NOT EXISTS t_v ON t(v)").ok());
  const char* refused[] = {
      "ALTER TABLE t ADD COLUMN g TEXT GENERATED ALWAYS AS (json(v)) VIRTUAL",
      "ALTER TABLE t ADD COLUMN x TEXT",
      "ALTER TABLE t ADD COLUMN y  TEXT",
      "ALTER TABLE t RENAME COLUMN v TO title",
      "ALTER TABLE t RENAME TO u",
      "ALTER TABLE t DROP COLUMN w",
      "CREATE INDEX e ON t(json(v))",
      "CREATE INDEX IF NOT EXISTS t_w ON t(w) WHERE json(v)",
      "DROP INDEX t_v",
      "CREATE TABLE other (x)",
      "CREATE TABLE other AS SELECT * FROM t",
      "CREATE TEMP TABLE t (x)",
      "DROP TABLE t",
      "CREATE TABLE IF NOT EXISTS t (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  v TEXT\n) -- ",
  };
  for (const char* sql : refused) {
    const auto r = db.execute_now(sql);
    ASSERT_FALSE(r.ok()) << sql;
    EXPECT_EQ(r.error(), "not authorized") << sql;
  }
  const auto schema = db.select_now("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name");
  EXPECT_EQ(schema.value().parsed(), Json::parse(R"([{"name":"t"},{"name":"t_v"}])"));
  const auto tx = begin_now(db);
  for (const char* sql : {"INSERT INTO t (v) VALUES ('a')", "DELETE FROM sqlite_sequence WHERE name = 't'",
                          "INSERT INTO sqlite_sequence (name, seq) VALUES ('t', 41)",
                          "UPDATE sqlite_sequence SET seq = 99 WHERE name = 't'"}) {
    EXPECT_TRUE(in_tx(db, tx, sql).ok()) << sql;
  }
  ASSERT_TRUE(end_now(db, tx, true).ok());
  ASSERT_TRUE(db.execute_now("INSERT INTO t (v) VALUES ('b')").ok());
  EXPECT_EQ(db.select_now("SELECT max(id) AS a FROM t").value().parsed(), Json::parse(R"([{"a":100}])"));
  const auto vacuum = db.execute_now("VACUUM");
  EXPECT_TRUE(vacuum.ok()) << vacuum.error();
}

// Schema that the named statements do not make, in a file planted before the
// refusal (or by another program), is gone once the file is loaded, as triggers
// and views are: the named tables, their columns, indexes and rows stay.
TEST(SqlDatabase, ALoadDropsTheSchemaTheNamedStatementsDoNotMake) {
  TempDir dir;
  const fs::path file = dir.path() / "t.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  const char* planted =
      "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);"
      "CREATE INDEX t_v ON t(v);"
      "INSERT INTO t (v) VALUES ('{\"a\":1}');"
      "ALTER TABLE t ADD COLUMN w TEXT;"
      "ALTER TABLE t ADD COLUMN g TEXT GENERATED ALWAYS AS (json(v)) VIRTUAL;"
      "ALTER TABLE t ADD COLUMN extra TEXT;"
      "CREATE INDEX planted ON t(json_extract(v, '$.a'));"
      "CREATE TABLE other (x REFERENCES t(id) ON DELETE RESTRICT);"
      "INSERT INTO other VALUES (1);"
      "CREATE TRIGGER stop BEFORE INSERT ON t BEGIN SELECT RAISE(ABORT, 'planted'); END;";
  ASSERT_EQ(sqlite3_exec(raw, planted, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);

  shell::SqlBounds bounds;
  bounds.schema_statements = std::vector<std::string>{
      "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
      "CREATE INDEX IF NOT EXISTS t_v ON t(v)",
      "ALTER TABLE t ADD COLUMN w TEXT",
  };
  SqlDatabase db(file, SqlDatabase::kConnections, SqlDatabase::kTransactionIdleMs, bounds);
  EXPECT_EQ(db.select_now("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name")
                .value()
                .parsed(),
            Json::parse(R"([{"type":"table","name":"t"},{"type":"index","name":"t_v"}])"));
  EXPECT_EQ(db.select_now("SELECT * FROM t").value().parsed(), Json::parse(R"([{"id":1,"v":"{\"a\":1}","w":null}])"));
  // Nothing planted acts on a write: not the trigger, not the generated column, not
  // the foreign key of the other table.
  EXPECT_TRUE(db.execute_now("INSERT INTO t (v) VALUES ('not json')").ok());
  EXPECT_TRUE(db.execute_now("DELETE FROM t WHERE id = 1").ok());
}

// Each database is a pool of threads and open files, and the pages load one: a
// page that loads name after name is refused past a few.
TEST(SqlRegistry, LoadsABoundedNumberOfDatabases) {
  TempDir dir;
  shell::SqlRegistry reg(dir.path());
  for (std::size_t i = 0; i < shell::SqlRegistry::kMaxDatabases; ++i) {
    EXPECT_NO_THROW(reg.load("sqlite:d" + std::to_string(i) + ".db"));
  }
  EXPECT_NO_THROW(reg.load("sqlite:d0.db"));  // loaded already
  try {
    reg.load("sqlite:one-more.db");
    ADD_FAILURE() << "loaded past the bound";
  } catch (const shell::CommandError& e) {
    EXPECT_EQ(std::string(e.what()), "too many databases loaded: at most 8 at once");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "one-more.db"));
  EXPECT_EQ(reg.take(std::string("sqlite:d3.db")).size(), 1u);
  EXPECT_NO_THROW(reg.load("sqlite:one-more.db"));
}

// The cap of a select's answer is checked before a value is written: a blob takes
// up to four characters a byte and a text of control characters six, so a value
// far past the cap, written first and refused after, would take its size several
// times over. Run in a child whose address space leaves no room for that.
TEST(SqlBounds, AValuePastTheAnswersCapIsRefusedBeforeItIsWritten) {
  constexpr std::size_t kValue = std::size_t(48) << 20;
  const char* values[] = {"zeroblob(50331648)", "printf('%.*c', 50331648, char(1))"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // One heap, so that the threads' own do not take the room counted below.
      mallopt(M_ARENA_MAX, 1);
      shell::SqlBounds bounds;
      bounds.max_length = 64 << 20;
      bounds.reply_bytes = 1 << 20;
      SqlDatabase db(dir.path() / "t.db", 1, SqlDatabase::kTransactionIdleMs, bounds);
      // Room for the value and a copy of it, not for it written out.
      rlimit limit{};
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = virtual_size() + 3 * kValue;
      setrlimit(RLIMIT_AS, &limit);
      const auto r = db.select_now(std::string("SELECT ") + value + " AS a");
      _exit(!r.ok() && r.error() == "string or blob too big" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
  }
}

// The answers being made on a database's connections at once share the cap of one:
// selects side by side cannot hold it several times over. Once an answer is done,
// its share is free again.
TEST(SqlBounds, AnswersMadeAtOnceShareTheCap) {
  TempDir dir;
  constexpr std::size_t kCap = 1 << 20;
  SqlDatabase db(dir.path() / "t.db", 2, SqlDatabase::kTransactionIdleMs, tight(std::chrono::seconds(2), kCap));
  // 600 KB in two parts, then rows that write nothing until its CPU budget ends it.
  std::mutex mutex;
  std::condition_variable changed;
  int parts = 0;
  std::optional<shell::SqlResult> holder_end;
  db.select(
      std::string(kEndless) + "SELECT printf('%.*c', 300000, 'x') AS v FROM n WHERE i <= 2", Json::array(),
      [&](shell::SqlResult part) {
        std::lock_guard lock(mutex);
        if (part.ok() && part.value().more) ++parts;
        else holder_end = std::move(part);
        changed.notify_all();
      },
      shell::RowForm::PackedParts);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return parts == 2 || holder_end; });
    ASSERT_EQ(parts, 2);
  }
  const std::string another =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2) "
      "SELECT printf('%.*c', 300000, 'y') AS v FROM n";
  const auto beside = db.select_now(another);
  ASSERT_FALSE(beside.ok());
  EXPECT_EQ(beside.error(), "string or blob too big");
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return holder_end.has_value(); });
    EXPECT_EQ(holder_end->error(), "interrupted");
  }
  EXPECT_TRUE(db.select_now(another).ok());
}

// What a page sent before the close (its last writes at exit) still runs: closing
// takes nothing new, but the queue and a transaction's statements sent for it go
// through, and a transaction never committed is rolled back.
TEST(SqlDatabase, ClosingRunsWhatWasQueuedBeforeIt) {
  TempDir dir;
  const fs::path file = dir.path() / "t.db";
  std::vector<std::future<shell::SqlResult>> answers;
  auto record = [&]() {
    auto p = std::make_shared<std::promise<shell::SqlResult>>();
    answers.push_back(p->get_future());
    return [p](shell::SqlResult o) { p->set_value(std::move(o)); };
  };
  {
    SqlDatabase db(file);
    ASSERT_TRUE(db.execute_now("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)").ok());
    const auto tx = begin_now(db);
    db.execute_in(tx, "INSERT INTO t (v) VALUES ('in a transaction never committed')", Json::array(), record());
    for (int i = 0; i < 50; ++i) db.execute("INSERT INTO t (v) VALUES (?)", Json::array({i}), record());
    db.begin_closing();
    db.execute("INSERT INTO t (v) VALUES ('after')", Json::array(), record());
    EXPECT_TRUE(db.close_within(SqlDatabase::kClosePatience));
  }
  ASSERT_EQ(answers.size(), 52u);
  for (std::size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_TRUE(answers[i].get().ok()) << i;
  const auto late = answers.back().get();
  EXPECT_EQ(late.error(), "database t.db is closed");
  SqlDatabase again(file);
  EXPECT_EQ(count(again), 50);
}
