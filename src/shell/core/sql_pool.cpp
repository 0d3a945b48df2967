// The SQL facility below its pool (sql_rows.h): connections and their set-up,
// statements run to their end, rows written as JSON. The pool is in sql_workers.cpp,
// the part streams in sql_part_streams.cpp, the registry in sql_registry.cpp.
#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "shell/error.h"
#include "shell/json_text.h"
#include "shell/paths.h"
#include "shell/sql_rows.h"

namespace shell::sql_rows {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

namespace {

// A lock that outlasted the busy timeout is told apart by its kind: the pages say
// "busy, try again" for it, whatever words the engine used.
ErrorKind kind_of(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ErrorKind::Busy : ErrorKind::Failed;
}

// The authorizer's own refusal text, for the refusals decided once a statement is
// prepared (see authorize).
constexpr const char* kNotAuthorized = "not authorized";
// SQLite reads a statement's text only up to a NUL byte, and stops there for good:
// the statements behind it would be dropped unsaid, and the loop over the text would
// never get past it.
constexpr const char* kNulInText = "the SQL text holds a NUL byte";

}  // namespace

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqlFailure(sqlite3_errmsg(db), kind_of(rc));
}

// ---- schema rules --------------------------------------------------------------------

std::string_view statement_key(std::string_view statement) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  };
  statement = trim(statement);
  if (!statement.empty() && statement.back() == ';') statement = trim(statement.substr(0, statement.size() - 1));
  return statement;
}

bool SchemaRules::admits(std::string_view statement) const {
  return statements.find(statement_key(statement)) != statements.end();
}

std::shared_ptr<const SchemaRules> schema_rules(const SqlBounds& bounds) {
  if (!bounds.schema_statements) return nullptr;
  auto rules = std::make_shared<SchemaRules>();
  for (const auto& s : *bounds.schema_statements) rules->statements.emplace(statement_key(s));
  return rules;
}

// ---- the authorizer ------------------------------------------------------------------

// What the pages may do through SQL: plain statements over their own tables, and
// nothing that reaches other files, native code, the connection's set-up, its
// transaction or the schema beyond the application's own statements.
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
//    (drop_foreign_schema): one from a version before this refusal.
//  - Pragmas that set something: the pool owns the connection's settings
//    (journal mode, foreign keys, memory mapping, temporary files), and a
//    setting changed by one statement would hold for every later one on that
//    connection. The pages set only the schema's user_version; pragmas that read
//    (table_info, user_version, integrity_check, foreign_key_check, …) stay open.
//  - BEGIN, COMMIT, ROLLBACK, SAVEPOINT and RELEASE: a connection goes back to the
//    pool after each statement, and one left inside a transaction would gather the
//    statements of whoever comes next into it (and hold the write lock), to be
//    committed or lost with it. Transactions are the pool's (SqlDatabase::begin).
//  - Creating, altering and dropping tables and indexes, where the application
//    names the statements of its schema (SqlBounds::schema_statements): only those.
//    A generated column or an expression index runs inside the pages' statements
//    from then on, like a trigger, and a bad one fails every start.
// The last two are decided once the statement is prepared, from what the authorizer
// noted while it was: VACUUM makes tables and begins a transaction of its own, on
// the way, as it runs, which passes.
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

int authorize(void* data, int action, const char* first, const char* second, const char*, const char*) {
  auto* admission = static_cast<Admission*>(data);
  switch (action) {
    case SQLITE_ATTACH: return first == nullptr || *first != '\0' ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION: return names_one_of(second, kRefusedFunctions) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_VTABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW: return SQLITE_DENY;
    case SQLITE_PRAGMA: return second == nullptr || names_one_of(first, kPragmasWithArgument) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      if (admission->preparing) admission->controls_transaction = true;
      return SQLITE_OK;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_ALTER_TABLE:
      if (admission->preparing) admission->changes_schema = true;
      return SQLITE_OK;
    default: return SQLITE_OK;
  }
}

namespace {

// Prepares the next statement of a page's text and refuses it, unprepared, where
// the authorizer noted a transaction's or the schema's change that it may not make.
Statement prepare_page_statement(Connection& conn, const char* from, const char* end, const char** tail) {
  Admission& admission = conn.admission();
  admission.preparing = true;
  admission.changes_schema = admission.controls_transaction = false;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(conn.get(), from, int(end - from), &raw, tail);
  admission.preparing = false;
  Statement stmt(raw);
  check(conn.get(), rc);
  if (!stmt) return stmt;
  if (admission.controls_transaction) throw SqlFailure(kNotAuthorized);
  if (admission.changes_schema && admission.schema && !admission.schema->admits(sqlite3_sql(stmt.get()))) {
    throw SqlFailure(kNotAuthorized);
  }
  return stmt;
}

}  // namespace

// ---- functions whose work multiplies --------------------------------------------------

// SQLite checks its budget of CPU time between the steps of a statement, never
// inside one function call, and a few built-in functions compare every position of
// one text with another: instr(), replace(), trim() with a set of characters, LIKE
// and GLOB with a wildcard. Their work grows with the product of the two lengths,
// which the length limit alone leaves at 10^15: one call of instr() on 8 MB held a
// connection for two minutes. Each is replaced by one that refuses a call whose
// product passes SqlBounds::function_work (with the engine's own texts: "string or
// blob too big", and for LIKE and GLOB "LIKE or GLOB pattern too complex") and
// otherwise has the built-in function do the work, on a private in-memory
// connection of its own, so the answers are the engine's own.
struct BoundedFunctions {
  struct Function {
    const char* name;
    int args;
    const char* call;  // the built-in function on `builtins`
    char wildcard;     // LIKE, GLOB: without it in the pattern the work is linear
    BoundedFunctions* owner = nullptr;
    sqlite3_stmt* statement = nullptr;  // prepared on first use
  };
  Database builtins;
  std::uint64_t work = 0;
  std::array<Function, 8> functions{{
      {"instr", 2, "SELECT instr(?1, ?2)", 0},
      {"replace", 3, "SELECT replace(?1, ?2, ?3)", 0},
      {"trim", 2, "SELECT trim(?1, ?2)", 0},
      {"ltrim", 2, "SELECT ltrim(?1, ?2)", 0},
      {"rtrim", 2, "SELECT rtrim(?1, ?2)", 0},
      {"like", 2, "SELECT like(?1, ?2)", '%'},
      {"like", 3, "SELECT like(?1, ?2, ?3)", '%'},
      {"glob", 2, "SELECT glob(?1, ?2)", '*'},
  }};
  ~BoundedFunctions() {
    for (auto& f : functions) sqlite3_finalize(f.statement);
  }
};

namespace {

void call_bounded(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto& f = *static_cast<BoundedFunctions::Function*>(sqlite3_user_data(ctx));
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
    const std::uint64_t first = std::uint64_t(sqlite3_value_bytes(argv[0]));
    const std::uint64_t second = std::uint64_t(sqlite3_value_bytes(argv[1]));
    bool multiplies = true;
    if (f.wildcard) {
      const auto* pattern = sqlite3_value_text(argv[0]);
      multiplies = pattern && std::memchr(pattern, f.wildcard, first) != nullptr;
    }
    if (multiplies && first * second > f.owner->work) {
      if (f.wildcard) sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
      else sqlite3_result_error_toobig(ctx);
      return;
    }
  }
  sqlite3* builtins = f.owner->builtins.get();
  if (!f.statement && sqlite3_prepare_v2(builtins, f.call, -1, &f.statement, nullptr) != SQLITE_OK) {
    sqlite3_result_error(ctx, sqlite3_errmsg(builtins), -1);
    return;
  }
  for (int i = 0; i < argc; ++i) sqlite3_bind_value(f.statement, i + 1, argv[i]);
  if (sqlite3_step(f.statement) == SQLITE_ROW) {
    sqlite3_result_value(ctx, sqlite3_column_value(f.statement, 0));
  } else {
    sqlite3_result_error(ctx, sqlite3_errmsg(builtins), -1);
    sqlite3_result_error_code(ctx, sqlite3_extended_errcode(builtins));
  }
  sqlite3_reset(f.statement);
  sqlite3_clear_bindings(f.statement);
}

std::unique_ptr<BoundedFunctions> bound_functions(sqlite3* db, const SqlBounds& bounds) {
  auto bounded = std::make_unique<BoundedFunctions>();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  bounded->builtins.reset(raw);
  if (rc != SQLITE_OK) throw SqlFailure(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), kind_of(rc));
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, bounds.max_length);
  bounded->work = bounds.function_work;
  for (auto& f : bounded->functions) {
    f.owner = bounded.get();
    check(db, sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, &f,
                                         call_bounded, nullptr, nullptr, nullptr));
  }
  return bounded;
}

}  // namespace

// ---- connections -----------------------------------------------------------------------

Connection::Connection(sqlite3* db, std::unique_ptr<Admission> admission, std::unique_ptr<BoundedFunctions> functions,
                       AnswerBytes answers)
    : admission_(std::move(admission)),
      functions_(std::move(functions)),
      watch_(std::make_unique<Watch>()),
      answers_(std::move(answers)),
      db_(db) {}

Connection::Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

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

Connection open_connection(const std::filesystem::path& file, const SqlBounds& bounds,
                           std::shared_ptr<const SchemaRules> schema, AnswerBytes answers) {
  repair_side_files(file);
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) throw SqlFailure(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), kind_of(rc));
  // Nothing the pages send may reach other files or load code. ATTACH is refused
  // by the authorizer rather than a zero attachment limit: VACUUM attaches a
  // temporary database of its own and would fail under such a limit. The
  // defensive flag refuses what would corrupt the file on purpose (writable
  // schema, writes to the pages of the file or to the shadow tables of a module).
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, bounds.max_length);
  sqlite3_limit(db.get(), SQLITE_LIMIT_SQL_LENGTH, bounds.sql_length);
  sqlite3_busy_timeout(db.get(), SqlDatabase::kBusyTimeoutMs);
  check(db.get(),
        sqlite3_exec(db.get(), "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr));
  auto functions = bound_functions(db.get(), bounds);
  // After the pool's own settings, which the pages may not change.
  auto admission = std::make_unique<Admission>();
  admission->schema = std::move(schema);
  sqlite3_set_authorizer(db.get(), authorize, admission.get());
  return Connection(db.release(), std::move(admission), std::move(functions), std::move(answers));
}

// ---- values in, rows out ----------------------------------------------------------------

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
    const char* from = tail;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, from, int(end - from), &raw, &tail) != SQLITE_OK) return false;
    Statement stmt(raw);
    if (stmt) return !sqlite3_stmt_readonly(stmt.get());
    if (tail == from) return false;  // a NUL byte: refused when it runs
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

namespace {

// At most how many bytes append_column writes for the value, told without writing
// it: exact for texts and blobs (a text that is not UTF-8 counts six bytes a byte,
// what a replaced byte takes at most), enough for numbers.
std::size_t written_size(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return 20;
    case SQLITE_FLOAT: return 32;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const auto size = std::size_t(sqlite3_column_bytes(stmt, i));
      if (!g_utf8_validate(text, gssize(size), nullptr)) return 6 * size + 2;
      return json_string_size({text, size});
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      const auto size = std::size_t(sqlite3_column_bytes(stmt, i));
      std::size_t written = size ? 2 + size - 1 : 2;
      for (std::size_t k = 0; k < size; ++k) written += bytes[k] < 10 ? 1 : bytes[k] < 100 ? 2 : 3;
      return written;
    }
    default: return 4;
  }
}

// The most a value can take written out: a text six bytes a byte, a blob four.
std::size_t written_bound(sqlite3_stmt* stmt, int i) {
  const auto size = std::size_t(sqlite3_column_bytes(stmt, i));
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_TEXT: return 6 * size + 2;
    case SQLITE_BLOB: return 4 * size + 2;
    default: return written_size(stmt, i);
  }
}

}  // namespace

SqlResult answer_of(SqlOutcome outcome) {
  if (!outcome.ok) return fail(std::move(outcome.error), outcome.error_kind);
  return SqlRows{std::move(outcome.json), outcome.more};
}

// ---- what a loaded file holds -------------------------------------------------------------

namespace {

std::vector<std::vector<std::string>> rows_of(sqlite3* db, const char* query) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &raw, nullptr) != SQLITE_OK) return rows;
  Statement stmt(raw);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
      row.emplace_back(text ? text : "");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string sql_text(const char* format, const char* first, const char* second = "") {
  std::unique_ptr<char, decltype(&sqlite3_free)> text(sqlite3_mprintf(format, first, second), sqlite3_free);
  return text ? text.get() : "";
}

// The tables (by lower-case name, with their columns' lower-case names) and the
// index texts of a database.
struct SchemaShape {
  std::map<std::string, std::set<std::string>> tables;
  std::map<std::string, std::string> names;  // lower-case name → name as stored
  std::set<std::string> indexes;             // their CREATE texts as stored
};

SchemaShape shape_of(sqlite3* db) {
  SchemaShape shape;
  for (const auto& row : rows_of(db,
                                 "SELECT name FROM main.sqlite_master WHERE type = 'table' AND "
                                 "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
    auto& columns = shape.tables[lower(row[0])];
    shape.names[lower(row[0])] = row[0];
    const std::string query = sql_text("SELECT name FROM pragma_table_xinfo(%Q, 'main')", row[0].c_str());
    for (const auto& column : rows_of(db, query.c_str())) columns.insert(lower(column[0]));
  }
  for (const auto& row : rows_of(db, "SELECT sql FROM main.sqlite_master WHERE type = 'index' AND sql IS NOT NULL")) {
    shape.indexes.insert(row[0]);
  }
  return shape;
}

// The schema the application's statements make, built in an empty database in
// memory, so that it is SQLite that says what they make (the texts it stores, the
// columns an ALTER TABLE adds), not a reading of them here.
SchemaShape reference_shape(const std::vector<std::string>& statements) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (!db) return {};
  // In their order; one that fails (an ALTER TABLE of a column the tables have
  // already) changes nothing.
  for (const auto& s : statements) sqlite3_exec(db.get(), s.c_str(), nullptr, nullptr, nullptr);
  return shape_of(db.get());
}

}  // namespace

// A file may hold schema the application's statements never made: from a version of
// this program that let pages make it, or from another program. The pages' own
// statements would run it from then on (a trigger on every write, an expression
// index or a generated column on every row written or read), so a load drops it.
// Best effort: a file another process keeps locked, or one that cannot be written,
// keeps it, and the authorizer still refuses what it would call.
void drop_foreign_schema(Connection& conn, const SqlBounds& bounds) {
  sqlite3* db = conn.get();
  std::vector<std::string> drops;
  for (const auto& row :
       rows_of(db, "SELECT type, name FROM main.sqlite_master WHERE type IN ('trigger', 'view') ORDER BY type")) {
    drops.push_back(
        sql_text(row[0] == "trigger" ? "DROP TRIGGER IF EXISTS main.\"%w\"" : "DROP VIEW IF EXISTS main.\"%w\"",
                 row[1].c_str()));
  }
  if (bounds.schema_statements) {
    const SchemaShape own = reference_shape(*bounds.schema_statements);
    const SchemaShape file = shape_of(db);
    for (const auto& row :
         rows_of(db, "SELECT name, sql FROM main.sqlite_master WHERE type = 'index' AND sql IS NOT NULL")) {
      if (!own.indexes.count(row[1])) drops.push_back(sql_text("DROP INDEX IF EXISTS main.\"%w\"", row[0].c_str()));
    }
    // Indexes first, then tables, then columns: what names a column goes before it.
    std::vector<std::string> columns_dropped;
    for (const auto& [table, columns] : file.tables) {
      const std::string& name = file.names.at(table);
      auto ours = own.tables.find(table);
      if (ours == own.tables.end()) {
        drops.push_back(sql_text("DROP TABLE IF EXISTS main.\"%w\"", name.c_str()));
        continue;
      }
      for (const auto& column : columns) {
        if (ours->second.count(column)) continue;
        columns_dropped.push_back(sql_text("ALTER TABLE main.\"%w\" DROP COLUMN \"%w\"", name.c_str(), column.c_str()));
      }
    }
    drops.insert(drops.end(), columns_dropped.begin(), columns_dropped.end());
  }
  for (const auto& drop : drops) sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr);
}

// ---- running statements -------------------------------------------------------------------

namespace {

// A statement's budget of CPU time (SqlBounds::cpu), asked by SQLite every
// kProgressSteps steps of its virtual machine: a few hundred microseconds apart.
// The pool's watchdog (sql_workers.cpp) reads the same deadline from the Watch and
// interrupts what the steps never reach: a long preparation, a long function call.
constexpr int kProgressSteps = 10000;

std::int64_t thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class CpuBudget {
 public:
  CpuBudget(Connection& conn, std::chrono::nanoseconds budget)
      : db_(conn.get()), watch_(conn.watch()), budget_(budget.count()) {
    sqlite3_progress_handler(db_, kProgressSteps, spent, this);
  }
  ~CpuBudget() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    std::lock_guard lock(watch_.mutex);
    watch_.deadline_ns = 0;
  }
  CpuBudget(const CpuBudget&) = delete;
  CpuBudget& operator=(const CpuBudget&) = delete;

  void restart() {
    deadline_ = thread_cpu_ns() + budget_;
    std::lock_guard lock(watch_.mutex);
    watch_.deadline_ns = deadline_;
  }

 private:
  // Non-zero ends the statement with SQLITE_INTERRUPT ("interrupted").
  static int spent(void* self) { return thread_cpu_ns() > static_cast<CpuBudget*>(self)->deadline_; }

  sqlite3* db_;
  Watch& watch_;
  std::int64_t budget_;
  std::int64_t deadline_ = 0;
};

// One answer's part of the bytes the answers on a database share: at most the cap
// for this answer alone, and for all of them together.
class AnswerShare {
 public:
  AnswerShare(std::atomic<std::size_t>& shared, std::size_t cap) : shared_(shared), cap_(cap) {}
  ~AnswerShare() { shared_ -= held_; }
  AnswerShare(const AnswerShare&) = delete;
  AnswerShare& operator=(const AnswerShare&) = delete;

  // Holds `total` bytes in all for this answer; false when that passes a cap.
  bool hold(std::size_t total) {
    if (total > cap_) return false;
    if (total <= held_) return true;
    const std::size_t more = total - held_;
    if (shared_.fetch_add(more) + more > cap_) {
      shared_ -= more;
      return false;
    }
    held_ = total;
    return true;
  }

 private:
  std::atomic<std::size_t>& shared_;
  std::size_t cap_;
  std::size_t held_ = 0;
};

// Runs every statement of `query` to its end. Placeholders take values in order
// across the statements. `rows` is empty for execute (the answer is then the effect)
// and says for select how the rows are written (RowForm). The pool's own statements
// (`own`) are neither refused nor stopped by a closing pool.
SqlOutcome run_statements(Connection& conn, const std::string& query, const Json& values, std::optional<RowForm> rows,
                          const SqlBounds& bounds, const std::function<void(SqlOutcome)>& emit_part, bool own) {
  sqlite3* db = conn.get();
  SqlOutcome outcome;
  const bool packed = rows == RowForm::Packed || rows == RowForm::PackedParts;
  const bool in_parts = rows == RowForm::PackedParts && emit_part;
  int parts_sent = 0;
  std::size_t bytes_sent = 0;  // in the parts handed on already
  std::string out = "[";
  bool first = true;  // nothing written after the opening bracket yet
  // The answer's size is checked before each value is written, so that a value past
  // the cap (a blob takes up to four characters a byte, a text up to six) is refused
  // before the memory for it is taken; and after it, for the punctuation around it.
  // What this answer holds is also taken from the cap that the answers made at once
  // on the database share (AnswerBytes), and given back when it is done.
  AnswerShare share(conn.answers(), bounds.reply_bytes);
  const auto fits = [&](std::size_t more) { return share.hold(bytes_sent + out.size() + more); };
  auto append_value = [&](sqlite3_stmt* stmt, int c) {
    if (!fits(written_bound(stmt, c)) && !fits(written_size(stmt, c))) throw SqlFailure(sqlite3_errstr(SQLITE_TOOBIG));
    append_column(out, stmt, c);
    if (!fits(0)) throw SqlFailure(sqlite3_errstr(SQLITE_TOOBIG));
  };
  CpuBudget budget(conn, bounds.cpu);
  try {
    if (query.find('\0') != std::string::npos) throw SqlFailure(kNulInText);
    const char* tail = query.c_str();
    const char* end = tail + query.size();
    int next_value = 0;
    std::int64_t affected = 0;
    while (tail < end) {
      if (!own && conn.watch().closing) throw SqlFailure(sqlite3_errstr(SQLITE_INTERRUPT));
      budget.restart();
      const char* from = tail;
      Statement stmt;
      if (own) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, from, int(end - from), &raw, &tail);
        stmt.reset(raw);
        check(db, rc);
      } else {
        stmt = prepare_page_statement(conn, from, end, &tail);
      }
      if (!stmt) {
        if (tail == from) throw SqlFailure(kNulInText);  // no progress: never again
        continue;                                        // white space or a comment
      }
      bind_values(db, stmt.get(), values, next_value);
      // The columns are read at the first row: a statement prepared before another
      // connection changed the schema is prepared again inside its first step, and
      // `SELECT *` may then have other columns than it had.
      int columns = -1;
      std::vector<std::string> names;  // per column, escaped once: '"name":' (objects) or '"name"' (packed)
      bool block_open = false;         // packed: this statement's block has begun
      for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        check(db, rc);
        if (!rows) continue;
        if (columns < 0) {
          columns = sqlite3_column_count(stmt.get());
          for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(stmt.get(), c);
            std::string key;
            append_json_string(key, name, std::strlen(name));
            if (!packed) key += ':';
            names.push_back(std::move(key));
          }
        }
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

}  // namespace

SqlOutcome run(Connection& conn, const std::string& query, const Json& values, std::optional<RowForm> rows,
               const SqlBounds& bounds, const std::function<void(SqlOutcome)>& emit_part) {
  return run_statements(conn, query, values, rows, bounds, emit_part, false);
}

SqlOutcome run_own(Connection& conn, const char* statement, const SqlBounds& bounds) {
  return run_statements(conn, statement, Json::array(), std::nullopt, bounds, {}, true);
}

}  // namespace shell::sql_rows
