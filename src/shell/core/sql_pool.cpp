#include "shell/sql_pool.h"

#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <thread>
#include <vector>

#include "shell/error.h"
#include "shell/paths.h"

namespace shell {
namespace {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct SqlFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqlFailure(sqlite3_errmsg(db));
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
    case SQLITE_CREATE_VTABLE: return SQLITE_DENY;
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

Connection open_connection(const std::filesystem::path& file) {
  repair_side_files(file);
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) throw SqlFailure(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  // Nothing the pages send may reach other files or load code. ATTACH is refused
  // by the authorizer rather than a zero attachment limit: VACUUM attaches a
  // temporary database of its own and would fail under such a limit. The
  // defensive flag refuses what would corrupt the file on purpose (writable
  // schema, writes to the pages of the file or to the shadow tables of a module).
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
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

// Rows go straight to JSON text: building JSON objects first costs more than the
// query itself for large selects.
//
// The text is plain ASCII: every character beyond it is written as a \u escape.
// The reply becomes a page string in the shell, and WebKit makes one from ASCII
// bytes about seven times faster than from UTF-8 with other characters in it (1 MB:
// 0.6 ms against 4.5 ms); an ASCII string also stays one byte per character on its
// way to the web process. Chinese text grows from 3 bytes to 6 per character.
void append_json_string(std::string& out, const char* text, std::size_t size) {
  if (!g_utf8_validate(text, gssize(size), nullptr)) {
    out += Json(std::string(text, size)).dump(-1, ' ', true, Json::error_handler_t::replace);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](unsigned unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 15];
    out += kHex[(unit >> 8) & 15];
    out += kHex[(unit >> 4) & 15];
    out += kHex[unit & 15];
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
    out.append(text + run, i - run);
    if (c >= 0x80) {
      // A whole sequence (validated above) as one code point, beyond U+FFFF as a
      // surrogate pair.
      const gunichar code = g_utf8_get_char(text + i);
      i += std::size_t(g_utf8_skip[c]) - 1;
      if (code > 0xFFFF) {
        escape(0xD800 + ((code - 0x10000) >> 10));
        escape(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        escape(code);
      }
      run = i + 1;
      continue;
    }
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: escape(c);
    }
  }
  out.append(text + run, size - run);
  out += '"';
}

void append_column(std::string& out, sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(stmt, i)); break;
    case SQLITE_FLOAT: out += Json(sqlite3_column_double(stmt, i)).dump(); break;
    case SQLITE_TEXT:
      append_json_string(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                         std::size_t(sqlite3_column_bytes(stmt, i)));
      break;
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
      out += Json(std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt, i))).dump();
      break;
    }
    default: out += "null";
  }
}

// What one run of statements made: the rows (or effect) as JSON text, or SQLite's text.
struct SqlOutcome {
  bool ok = true;
  std::string json;
  std::string error;
  bool more = false;
};

SqlResult answer_of(SqlOutcome outcome) {
  if (!outcome.ok) return fail(std::move(outcome.error));
  return SqlRows{std::move(outcome.json), outcome.more};
}

// Runs every statement of `query` to its end. Placeholders take values in order
// across the statements. `rows` is empty for execute (the answer is then the effect)
// and says for select how the rows are written (RowForm).
SqlOutcome run(sqlite3* db, const std::string& query, const Json& values, std::optional<RowForm> rows,
               const std::function<void(SqlOutcome)>& emit_part = {}) {
  SqlOutcome outcome;
  const bool packed = rows == RowForm::Packed || rows == RowForm::PackedParts;
  const bool in_parts = rows == RowForm::PackedParts && emit_part;
  int parts_sent = 0;
  std::string out = "[";
  bool first = true;  // nothing written after the opening bracket yet
  try {
    const char* tail = query.c_str();
    const char* end = tail + query.size();
    int next_value = 0;
    std::int64_t affected = 0;
    while (tail < end) {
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
            append_column(out, stmt.get(), c);
          }
          if (in_parts && out.size() >= (parts_sent == 0 ? SqlDatabase::kFirstPartBytes : SqlDatabase::kPartBytes)) {
            ++parts_sent;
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
          append_column(out, stmt.get(), c);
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
  }
  return outcome;
}

}  // namespace

std::string sqlite_file_name(const std::string& connection) {
  constexpr std::string_view prefix = "sqlite:";
  auto refuse = [&] {
    return CommandError("invalid database \"" + connection +
                        "\": only sqlite:<file name> inside the app data folder can be loaded");
  };
  if (connection.compare(0, prefix.size(), prefix) != 0) throw refuse();
  std::string name = connection.substr(prefix.size());
  if (name.empty() || name == "." || name == ".." || name.front() == ':') throw refuse();
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0' || c == '?' || c == '#') throw refuse();
  }
  return name;
}

struct SqlDatabase::Impl {
  enum class Kind { Statement, Begin, Commit, Rollback };
  struct Job {
    Kind kind = Kind::Statement;
    std::string query;
    Json values;
    std::optional<RowForm> rows;  // empty: execute
    SqlDone done;
  };
  // The queue of one open transaction, served only by the thread that began it.
  struct Transaction {
    std::deque<Job> jobs;
    std::condition_variable wake;
  };

  std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  std::deque<Job> jobs;
  // Writes and BEGINs that met an open transaction, in the order they came; back
  // at the head of `jobs` once no transaction is open or beginning (see `worker`).
  std::deque<Job> parked;
  unsigned beginning = 0;  // BEGINs taken by a worker and not yet open or failed
  std::map<std::uint64_t, std::shared_ptr<Transaction>> open;
  std::uint64_t next_id = 1;
  std::chrono::milliseconds idle{SqlDatabase::kTransactionIdleMs};
  bool stopping = false;
  std::vector<std::thread> threads;

  static SqlResult ended_error(std::string text) { return fail(std::move(text), ErrorKind::Ended); }

  // The parts of a select in parts, each handed on as it is made.
  static std::function<void(SqlOutcome)> parts_to(const SqlDone& done) {
    return [&done](SqlOutcome part) { done(answer_of(std::move(part))); };
  }

  void worker(Connection db) {
    for (;;) {
      Job job;
      bool waits = false;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        waits = (!open.empty() || beginning > 0) && !stopping;
        // Counted at once, under the same lock, so two BEGINs never both go ahead.
        if (job.kind == Kind::Begin && !waits) ++beginning;
      }
      // A write or a BEGIN that meets an open transaction (a restore holds one for
      // half a minute) would wait for the lock only kBusyTimeoutMs and then fail
      // with "database is locked". It waits off the connection instead, for as long
      // as the transaction lasts (an abandoned one ends after kTransactionIdleMs),
      // while reads go on; it then runs after it, in the order it came.
      const bool begins = job.kind == Kind::Begin;
      if (waits && (begins || writes(db.get(), job.query))) {
        std::lock_guard lock(mutex);
        if ((!open.empty() || beginning > 0) && !stopping) {
          parked.push_back(std::move(job));
          continue;
        }
        if (begins) ++beginning;
      }
      if (begins) serve_transaction(db.get(), std::move(job));
      else job.done(answer_of(run(db.get(), job.query, job.values, job.rows, parts_to(job.done))));
    }
  }

  // Holds this connection for one transaction: its statements, then its end.
  void serve_transaction(sqlite3* db, Job begin) {
    SqlOutcome began = run(db, "BEGIN IMMEDIATE", Json::array(), std::nullopt);
    if (!began.ok) {
      {
        std::lock_guard lock(mutex);
        --beginning;
      }
      resume_parked();
      begin.done(answer_of(std::move(began)));
      return;
    }
    auto tx = std::make_shared<Transaction>();
    std::uint64_t id;
    {
      std::lock_guard lock(mutex);
      id = next_id++;
      open.emplace(id, tx);
      --beginning;
    }
    begin.done(SqlRows{std::to_string(id)});

    for (;;) {
      Job job;
      bool abandoned = false;
      {
        std::unique_lock lock(mutex);
        const bool woke = tx->wake.wait_for(lock, idle, [&] { return stopping || !tx->jobs.empty(); });
        if (!woke || tx->jobs.empty()) {
          abandoned = true;  // idle too long, or the pool is closing
        } else {
          job = std::move(tx->jobs.front());
          tx->jobs.pop_front();
        }
      }
      if (abandoned) {
        run(db, "ROLLBACK", Json::array(), std::nullopt);
        close(id, *tx);
        return;
      }
      if (job.kind == Kind::Statement) {
        job.done(answer_of(run(db, job.query, job.values, job.rows, parts_to(job.done))));
        continue;
      }
      SqlOutcome ended = run(db, job.kind == Kind::Commit ? "COMMIT" : "ROLLBACK", Json::array(), std::nullopt);
      // A COMMIT that fails (a deferred foreign key, a full disk) leaves the
      // transaction open: undo it, so the connection goes back clean.
      if (!ended.ok && !sqlite3_get_autocommit(db)) run(db, "ROLLBACK", Json::array(), std::nullopt);
      close(id, *tx);
      job.done(answer_of(std::move(ended)));
      return;
    }
  }

  // Forgets the transaction and fails whatever was still queued for it.
  void close(std::uint64_t id, Transaction& tx) {
    std::deque<Job> left;
    {
      std::lock_guard lock(mutex);
      open.erase(id);
      left.swap(tx.jobs);
    }
    resume_parked();
    for (auto& job : left) job.done(ended_error("transaction " + std::to_string(id) + " has ended"));
  }

  // Once no transaction is open or beginning, the parked jobs go back to the head
  // of the queue, in the order they came.
  void resume_parked() {
    {
      std::lock_guard lock(mutex);
      if (!open.empty() || beginning > 0 || parked.empty()) return;
      jobs.insert(jobs.begin(), std::make_move_iterator(parked.begin()), std::make_move_iterator(parked.end()));
      parked.clear();
    }
    wake.notify_all();
  }

  void push(Job job) {
    {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  void push_to(std::uint64_t id, Job job) {
    std::shared_ptr<Transaction> tx;
    {
      std::lock_guard lock(mutex);
      auto it = open.find(id);
      if (it != open.end()) {
        tx = it->second;
        tx->jobs.push_back(std::move(job));
      }
    }
    if (tx) tx->wake.notify_one();
    else job.done(ended_error("transaction " + std::to_string(id) + " is not open"));
  }
};

SqlDatabase::SqlDatabase(std::filesystem::path file, unsigned connections, int transaction_idle_ms)
    : file_(std::move(file)), impl_(std::make_unique<Impl>()) {
  impl_->idle = std::chrono::milliseconds(transaction_idle_ms);
  std::vector<Connection> opened;
  try {
    for (unsigned i = 0; i < std::max(1u, connections); ++i) opened.push_back(open_connection(file_));
  } catch (const SqlFailure& e) {
    throw CommandError(e.what());
  }
  for (auto& db : opened) {
    impl_->threads.emplace_back([impl = impl_.get(), db = std::move(db)]() mutable { impl->worker(std::move(db)); });
  }
}

SqlDatabase::~SqlDatabase() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Open transactions end unfinished: rolled back, never half committed.
    for (auto& [id, tx] : impl_->open) tx->wake.notify_all();
  }
  impl_->wake.notify_all();
  for (auto& t : impl_->threads) t.join();
}

void SqlDatabase::execute(std::string query, Json values, SqlDone done) {
  impl_->push({Impl::Kind::Statement, std::move(query), std::move(values), std::nullopt, std::move(done)});
}

void SqlDatabase::select(std::string query, Json values, SqlDone done, RowForm form) {
  impl_->push({Impl::Kind::Statement, std::move(query), std::move(values), form, std::move(done)});
}

void SqlDatabase::begin(SqlDone done) {
  impl_->push({Impl::Kind::Begin, {}, Json::array(), std::nullopt, std::move(done)});
}

void SqlDatabase::execute_in(std::uint64_t tx, std::string query, Json values, SqlDone done) {
  impl_->push_to(tx, {Impl::Kind::Statement, std::move(query), std::move(values), std::nullopt, std::move(done)});
}

void SqlDatabase::select_in(std::uint64_t tx, std::string query, Json values, SqlDone done, RowForm form) {
  impl_->push_to(tx, {Impl::Kind::Statement, std::move(query), std::move(values), form, std::move(done)});
}

void SqlDatabase::end(std::uint64_t tx, bool commit, SqlDone done) {
  impl_->push_to(
      tx, {commit ? Impl::Kind::Commit : Impl::Kind::Rollback, {}, Json::array(), std::nullopt, std::move(done)});
}

SqlResult SqlDatabase::execute_now(const std::string& query, const Json& values) {
  std::promise<SqlResult> p;
  execute(query, values, [&](SqlResult o) { p.set_value(std::move(o)); });
  return p.get_future().get();
}

SqlResult SqlDatabase::select_now(const std::string& query, const Json& values, RowForm form) {
  std::promise<SqlResult> p;
  select(
      query, values, [&](SqlResult o) { p.set_value(std::move(o)); }, form);
  return p.get_future().get();
}

std::uint64_t SqlPartStreams::open(Answer first) {
  drop_idle();
  const std::uint64_t id = next_id_++;
  Stream& stream = streams_[id];
  stream.waiting.push_back(std::move(first));
  stream.touched = std::chrono::steady_clock::now();
  return id;
}

void SqlPartStreams::deliver(std::uint64_t id, SqlResult part) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;  // dropped meanwhile
  it->second.ready.push_back(std::move(part));
  it->second.touched = std::chrono::steady_clock::now();
  hand(id, it->second);
}

bool SqlPartStreams::next(std::uint64_t id, Answer answer) {
  drop_idle();
  auto it = streams_.find(id);
  if (it == streams_.end()) return false;
  it->second.waiting.push_back(std::move(answer));
  it->second.touched = std::chrono::steady_clock::now();
  hand(id, it->second);
  return true;
}

// Pairs made parts with waiting requests, in order. After the last part (or a
// failure) the select is closed and the requests sent ahead beyond it are told so.
void SqlPartStreams::hand(std::uint64_t id, Stream& stream) {
  while (!stream.ready.empty() && !stream.waiting.empty()) {
    SqlResult part = std::move(stream.ready.front());
    stream.ready.pop_front();
    Answer answer = std::move(stream.waiting.front());
    stream.waiting.pop_front();
    const bool last = !part.ok() || !part.value().more;
    std::deque<Answer> beyond;
    if (last) {
      beyond.swap(stream.waiting);
      streams_.erase(id);  // `stream` is gone from here on
    }
    if (!part.ok()) {
      answer(part.failure());
    } else {
      std::string text = "{\"rows\":" + std::move(part.value().json);
      if (!last) text += ",\"more\":" + std::to_string(id);
      answer(std::move(text) + "}");
    }
    if (last) {
      for (auto& extra : beyond) extra(fail("select " + std::to_string(id) + " has ended", ErrorKind::Ended));
      return;
    }
  }
}

void SqlPartStreams::drop_idle() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(streams_, [&](const auto& entry) {
    const Stream& stream = entry.second;
    return stream.waiting.empty() && now - stream.touched > idle_;
  });
}

std::string SqlRegistry::load(const std::string& connection) {
  std::string name = sqlite_file_name(connection);
  std::lock_guard lock(mutex_);
  if (!open_.count(connection)) {
    try {
      ensure_dir(folder_);
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
    open_[connection] = std::make_shared<SqlDatabase>(folder_ / name);
  }
  return connection;
}

std::shared_ptr<SqlDatabase> SqlRegistry::get(const std::string& handle) const {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) throw CommandError("database " + handle + " not loaded");
  return it->second;
}

bool SqlRegistry::close(const std::optional<std::string>& handle) {
  std::map<std::string, std::shared_ptr<SqlDatabase>> closing;
  {
    std::lock_guard lock(mutex_);
    if (!handle) {
      closing.swap(open_);
    } else if (auto it = open_.find(*handle); it != open_.end()) {
      closing.emplace(it->first, std::move(it->second));
      open_.erase(it);
    }
  }
  return true;  // the pools close here, after their queued statements
}

void SqlRegistry::close_all() { close(std::nullopt); }

}  // namespace shell
