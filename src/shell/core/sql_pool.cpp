// The SQL facility below its pool (sql_rows.h): connections and their set-up,
// statements run to their end, rows written as JSON. The pool is in sql_workers.cpp,
// the part streams in sql_part_streams.cpp, the registry in sql_registry.cpp.
#include "shell/sql_rows.h"

#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "shell/error.h"
#include "shell/json_text.h"
#include "shell/paths.h"

namespace shell::sql_rows {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

namespace {

// A lock that outlasted the busy timeout is told apart by its kind: the pages say
// "busy, try again" for it, whatever words the engine used.
ErrorKind kind_of(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ErrorKind::Busy : ErrorKind::Failed;
}

}  // namespace

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqlFailure(sqlite3_errmsg(db), kind_of(rc));
}

// What the pages may do through SQL: plain statements over their own tables, and
// nothing that reaches other files, native code or the connection's set-up.
//  - ATTACH of a named file, and VACUUM INTO, which SQLite checks as such an
//    ATTACH. An empty name is a private temporary database, deleted on close;
//    VACUUM attaches one.
//  - fts3_tokenizer: the one-argument form answers a tokenizer's address inside
//    libsqlite3 and the two-argument form installs any bytes as one, which FTS3
//    then calls. Debian builds it in and enabled whatever the connection says.
//    load_extension is off in the connection too; refused here as well.
//  - Virtual tables: the modules built in (FTS3/4/5, R*Tree) parse data of their
//    own in native code, and the pages keep nothing in them.
//  - Triggers and views, temporary or not: SQL kept in the file that runs later
//    inside the pages' own statements. A trigger planted once would act on every
//    write from then on (and survive a restore, which keeps the schema); the pages
//    make neither. Dropping them stays open, and a load drops any the file holds
//    (drop_triggers_and_views): one from a version before this refusal.
//  - Pragmas that set something: the pool owns the connection's settings
//    (journal mode, foreign keys, memory mapping, temporary files), and a
//    setting changed by one statement would hold for every later one on that
//    connection. The pages set only the schema's user_version; pragmas that read
//    (table_info, user_version, integrity_check, foreign_key_check, …) stay open.
constexpr const char* kRefusedFunctions[] = {"fts3_tokenizer", "load_extension"};
constexpr const char* kPragmasWithArgument[] = {
    "user_version", "table_info",       "table_xinfo",       "table_list",      "index_list",  "index_info",
    "index_xinfo",  "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check",
};

template <std::size_t N>
bool names_one_of(const char* name, const char* const (&names)[N]) {
  if (name == nullptr) return false;
  for (const char* n : names) {
    if (sqlite3_stricmp(name, n) == 0) return true;
  }
  return false;
}

int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH: return first == nullptr || *first != '\0' ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION: return names_one_of(second, kRefusedFunctions) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_VTABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW: return SQLITE_DENY;
    case SQLITE_PRAGMA: return second == nullptr || names_one_of(first, kPragmasWithArgument) ? SQLITE_OK : SQLITE_DENY;
    default: return SQLITE_OK;
  }
}

// SQLite creates a database's -wal and -shm files with the database file's own mode,
// and keeps the -shm of a read-only database when it closes. A database that was
// read-only once and is writable again still fails every write ("attempt to write a
// readonly database") while those files stay read-only. Give them the database's mode
// back; a -wal is never removed, since it may hold committed transactions.
void repair_side_files(const std::filesystem::path& file) {
  struct stat db {};
  if (::stat(file.c_str(), &db) != 0 || ::access(file.c_str(), W_OK) != 0) return;
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = file;
    side += suffix;
    if (::access(side.c_str(), F_OK) != 0 || ::access(side.c_str(), W_OK) == 0) continue;
    if (::chmod(side.c_str(), db.st_mode & 07777) != 0) {
      throw SqlFailure(side.filename().string() + " is read-only and cannot be made writable: " + os_error_text(errno));
    }
  }
}

Connection open_connection(const std::filesystem::path& file, int max_length) {
  repair_side_files(file);
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) throw SqlFailure(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), kind_of(rc));
  // Nothing the pages send may reach other files or load code. ATTACH is refused
  // by the authorizer rather than a zero attachment limit: VACUUM attaches a
  // temporary database of its own and would fail under such a limit. The
  // defensive flag refuses what would corrupt the file on purpose (writable
  // schema, writes to the pages of the file or to the shadow tables of a module).
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, max_length);
  sqlite3_busy_timeout(db.get(), SqlDatabase::kBusyTimeoutMs);
  check(db.get(),
        sqlite3_exec(db.get(), "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr));
  // After the pool's own settings, which the pages may not change.
  sqlite3_set_authorizer(db.get(), authorize, nullptr);
  return db;
}

void bind_values(sqlite3* db, sqlite3_stmt* stmt, const Json& values, int& next) {
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i, ++next) {
    if (!values.is_array() || next >= int(values.size())) {
      check(db, sqlite3_bind_null(stmt, i));
      continue;
    }
    const Json& v = values[next];
    int rc;
    if (v.is_null()) rc = sqlite3_bind_null(stmt, i);
    else if (v.is_boolean()) rc = sqlite3_bind_int64(stmt, i, v.get<bool>() ? 1 : 0);
    // A whole number beyond SQLite's integers is a real, as SQLite takes the same
    // number written in SQL and as the browser's engine binds it; cast to an integer
    // it would become another, negative number.
    else if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
      rc = sqlite3_bind_double(stmt, i, double(v.get<std::uint64_t>()));
    else if (v.is_number_integer()) rc = sqlite3_bind_int64(stmt, i, v.get<sqlite3_int64>());
    else if (v.is_number()) rc = sqlite3_bind_double(stmt, i, v.get<double>());
    else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      // An array or object has no column type: stored as its JSON text it would
      // pass for a value the pages wrote, so the statement is refused instead.
      throw SqlFailure("value " + std::to_string(next + 1) + " is a JSON " + v.type_name() +
                       ": only numbers, texts, booleans and null can be bound");
    }
    check(db, rc);
  }
}

// Whether the first statement of `query` writes. A text that does not prepare is
// taken as a read: it fails when it runs, wherever that is.
bool writes(sqlite3* db, const std::string& query) {
  const char* tail = query.c_str();
  const char* end = tail + query.size();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, tail, int(end - tail), &raw, &tail) != SQLITE_OK) return false;
    Statement stmt(raw);
    if (stmt) return !sqlite3_stmt_readonly(stmt.get());
  }
  return false;
}

// Rows go straight to JSON text (append_json_string, plain ASCII): building JSON
// objects first costs more than the query itself for large selects.
void append_column(std::string& out, sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(stmt, i)); break;
    case SQLITE_FLOAT: out += Json(sqlite3_column_double(stmt, i)).dump(); break;
    case SQLITE_TEXT:
      append_json_string(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                         std::size_t(sqlite3_column_bytes(stmt, i)));
      break;
    case SQLITE_BLOB: {
      // An array of the byte values, written straight out: a JSON value per byte
      // first would take sixteen times the blob's size.
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      const int size = sqlite3_column_bytes(stmt, i);
      out += '[';
      char digits[4];
      for (int k = 0; k < size; ++k) {
        if (k) out += ',';
        out.append(digits, std::to_chars(digits, digits + sizeof digits, bytes[k]).ptr);
      }
      out += ']';
      break;
    }
    default: out += "null";
  }
}

SqlResult answer_of(SqlOutcome outcome) {
  if (!outcome.ok) return fail(std::move(outcome.error), outcome.error_kind);
  return SqlRows{std::move(outcome.json), outcome.more};
}

void drop_triggers_and_views(sqlite3* db) {
  std::vector<std::string> drops;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name FROM main.sqlite_master WHERE type IN ('trigger', 'view')", -1, &raw,
                           nullptr) != SQLITE_OK) {
      return;
    }
    Statement stmt(raw);
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
      const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
      std::unique_ptr<char, decltype(&sqlite3_free)> drop(
          sqlite3_mprintf("DROP %s IF EXISTS main.\"%w\"", type == "trigger" ? "TRIGGER" : "VIEW", name ? name : ""),
          sqlite3_free);
      if (drop) drops.emplace_back(drop.get());
    }
  }
  // Best effort: a file another process keeps locked, or one that cannot be
  // written, keeps them, and the authorizer still refuses what they would call.
  for (const auto& drop : drops) sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr);
}

namespace {

// A statement's budget of CPU time (SqlBounds::cpu), asked by SQLite every
// kProgressSteps steps of its virtual machine: a few hundred microseconds apart.
constexpr int kProgressSteps = 10000;

std::int64_t thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class CpuBudget {
 public:
  CpuBudget(sqlite3* db, std::chrono::nanoseconds budget) : db_(db), budget_(budget.count()) {
    sqlite3_progress_handler(db_, kProgressSteps, spent, this);
  }
  ~CpuBudget() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  CpuBudget(const CpuBudget&) = delete;
  CpuBudget& operator=(const CpuBudget&) = delete;

  void restart() { deadline_ = thread_cpu_ns() + budget_; }

 private:
  // Non-zero ends the statement with SQLITE_INTERRUPT ("interrupted").
  static int spent(void* self) { return thread_cpu_ns() > static_cast<CpuBudget*>(self)->deadline_; }

  sqlite3* db_;
  std::int64_t budget_;
  std::int64_t deadline_ = 0;
};

}  // namespace

// Runs every statement of `query` to its end. Placeholders take values in order
// across the statements. `rows` is empty for execute (the answer is then the effect)
// and says for select how the rows are written (RowForm).
SqlOutcome run(sqlite3* db, const std::string& query, const Json& values, std::optional<RowForm> rows,
               const SqlBounds& bounds, const std::function<void(SqlOutcome)>& emit_part) {
  SqlOutcome outcome;
  const bool packed = rows == RowForm::Packed || rows == RowForm::PackedParts;
  const bool in_parts = rows == RowForm::PackedParts && emit_part;
  int parts_sent = 0;
  std::size_t bytes_sent = 0;  // in the parts handed on already
  std::string out = "[";
  bool first = true;  // nothing written after the opening bracket yet
  // The answer's size is checked after every value: one value adds at most
  // max_length bytes, written at most six times as long.
  auto append_value = [&](sqlite3_stmt* stmt, int c) {
    append_column(out, stmt, c);
    if (bytes_sent + out.size() > bounds.reply_bytes) throw SqlFailure(sqlite3_errstr(SQLITE_TOOBIG));
  };
  CpuBudget budget(db, bounds.cpu);
  try {
    const char* tail = query.c_str();
    const char* end = tail + query.size();
    int next_value = 0;
    std::int64_t affected = 0;
    while (tail < end) {
      budget.restart();
      sqlite3_stmt* raw = nullptr;
      check(db, sqlite3_prepare_v2(db, tail, int(end - tail), &raw, &tail));
      Statement stmt(raw);
      if (!stmt) continue;  // white space or a comment
      bind_values(db, stmt.get(), values, next_value);
      const int columns = sqlite3_column_count(stmt.get());
      std::vector<std::string> names;  // per column, escaped once: '"name":' (objects) or '"name"' (packed)
      if (rows) {
        for (int c = 0; c < columns; ++c) {
          const char* name = sqlite3_column_name(stmt.get(), c);
          std::string key;
          append_json_string(key, name, std::strlen(name));
          if (!packed) key += ':';
          names.push_back(std::move(key));
        }
      }
      bool block_open = false;  // packed: this statement's block has begun
      for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        check(db, rc);
        if (!rows) continue;
        if (packed) {
          if (!block_open) {
            out += first ? "[" : ",[";
            first = false;
            block_open = true;
            out += std::to_string(columns);
            for (const auto& name : names) {
              out += ',';
              out += name;
            }
          }
          for (int c = 0; c < columns; ++c) {
            out += ',';
            append_value(stmt.get(), c);
          }
          if (in_parts && out.size() >= (parts_sent == 0 ? SqlDatabase::kFirstPartBytes : SqlDatabase::kPartBytes)) {
            ++parts_sent;
            bytes_sent += out.size();
            SqlOutcome part;
            part.json = std::move(out) + "]]";
            part.more = true;
            emit_part(std::move(part));
            out = "[";
            first = true;
            block_open = false;  // the next row opens the block again, with its names
          }
          continue;
        }
        out += first ? "{" : ",{";
        first = false;
        for (int c = 0; c < columns; ++c) {
          if (c) out += ',';
          out += names[c];
          append_value(stmt.get(), c);
        }
        out += '}';
      }
      if (block_open) out += ']';
      if (!sqlite3_stmt_readonly(stmt.get())) affected = sqlite3_changes64(db);
    }
    if (rows) outcome.json = std::move(out) + "]";
    else outcome.json = "[" + std::to_string(affected) + "," + std::to_string(sqlite3_last_insert_rowid(db)) + "]";
  } catch (const SqlFailure& e) {
    outcome.ok = false;
    outcome.error = e.what();
    outcome.error_kind = e.kind;
  }
  return outcome;
}

}  // namespace shell::sql_rows
