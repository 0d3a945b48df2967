// SQLite databases of the app data folder: each database is a small pool of
// connections, every connection living on a thread of its own. Each connection has
// foreign keys on, WAL, a busy timeout, and an authorizer that admits plain SQL over
// the database's own tables only: no ATTACH, extension, FTS3 tokenizer, virtual
// table, trigger, view, setting pragma or transaction of its own, and where the
// application names its schema's statements no other change of the schema
// (sql_pool.cpp says why).
//
// Every statement is bounded (SqlBounds): a value or row of at most max_length bytes,
// a budget of CPU time, a select's answer of at most a set size, and the work of
// one call of a function that compares two texts position by position. Each bound
// ends the statement with the engine's own error, so a statement sent by mistake (or
// on purpose) cannot hold a connection for ever or fill the memory. A watchdog
// thread per database interrupts what the engine's own checks never reach (a long
// preparation), and closing a database interrupts what runs: a pool closes within
// a bounded time, whatever its statements do.
//
// Transactions are connection-scoped: `begin` takes one connection out of the pool
// for as long as the transaction lasts, so the statements sent with its id run there
// in order and nothing else does. A transaction whose page stops talking (reloaded,
// crashed) is rolled back after kTransactionIdleMs, so it cannot hold the write lock
// for ever. A write or BEGIN sent to the pool while a transaction is open waits for
// its end rather than for the busy timeout, which a restore's transaction outlasts.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.h"
#include "shell/result.h"

namespace shell {

// The file name inside "sqlite:<name>", or a CommandError when the text is anything
// but "sqlite:" followed by a bare file name.
std::string sqlite_file_name(const std::string& connection);

// How a select hands its rows to the page.
//  Objects: [{"name": value, ...}, ...], every row keyed by its column names.
//  Packed:  [[n, name_1 … name_n, values of row 1 …, values of row 2 …, …], …], one
//           block per statement that yields rows (a multi-statement query may change
//           columns between statements); an empty result is [].
// Packed exists for large results: the names go once instead of once per row, which
// makes the text a third as long, and every stage after the facility (the string
// handed to the web process, JSON.parse in the page) costs in proportion to its length.
//  PackedParts: Packed, cut into parts of about kPartBytes, each a whole packed text
//           of its own; `done` is called once per part, in order, with `more` set on
//           all but the last. The pages unpack one part while the next is made and
//           carried, instead of waiting for the whole result.
enum class RowForm { Objects, Packed, PackedParts };

// What a statement answers: execute: [rowsAffected, lastInsertId]; select: the rows,
// as JSON text (see RowForm); begin: the transaction's id.
struct SqlRows {
  std::string json;
  bool more = false;  // RowForm::PackedParts: further parts follow this one
  Json parsed() const { return Json::parse(json); }
};

// The rows, or the failure: SQLite's own text (ErrorKind::Failed), or Ended for a
// call on a transaction that has ended or was never open.
using SqlResult = Result<SqlRows>;
using SqlDone = std::function<void(SqlResult)>;

// What one statement may take. The defaults only stop a runaway statement of any
// application (a value of gigabytes, a recursion without end); an application that
// knows its largest values and longest statements sets bounds just above them.
//  - max_length: SQLite's length limit, in bytes, for one text, blob or row. A longer
//    one fails with "string or blob too big" (SQL's printf() gives null instead).
//  - cpu: the CPU time of the statement's thread from its preparation to its end,
//    rows written included. CPU time rather than time gone by: a statement that
//    waits (for the lock behind another process's transaction, or parked behind a
//    transaction of this pool) uses none, so waiting never counts, and neither does
//    a loaded machine. Past it the statement fails with "interrupted".
//  - reply_bytes: the text of a select's answer, all its parts together, and of all
//    the answers being made on the database's connections at once. Past it the select
//    fails with "string or blob too big", before the value that would pass it is
//    written.
//  - sql_length: the text of one request's statements, in bytes. A longer one fails
//    with "statement too long". Preparing takes time that grows faster than the
//    text (an IN list of a million values: 4 s), and SQLite's CPU checks do not
//    reach inside it; the pages' longest statements are lists of placeholders of
//    some 100 KB.
//  - function_work: the product of the byte lengths of the two texts that one call
//    of instr(), replace(), trim() with a set of characters, or LIKE and GLOB with a
//    wildcard compares position by position. Past it the call fails with "string or
//    blob too big" ("LIKE or GLOB pattern too complex" for LIKE and GLOB). A call is
//    never interrupted by the CPU budget, which is checked between calls: 2^28 is
//    about a second of the slowest of them, LIKE (8 MB against a pattern of 100
//    characters took 3 s here).
//  - schema_statements: when given, the only statements that may create, alter or
//    drop a table or an index (compared whole, without the white space around them
//    and the closing semicolon); any other fails with "not authorized". A loaded
//    file's tables, columns and indexes that they do not make are dropped. Without
//    it the schema is the pages' to change.
struct SqlBounds {
  int max_length = 64 << 20;
  std::chrono::milliseconds cpu{60000};
  std::size_t reply_bytes = std::size_t(256) << 20;
  int sql_length = 1 << 20;
  std::uint64_t function_work = std::uint64_t(1) << 28;
  std::optional<std::vector<std::string>> schema_statements;
};

class SqlDatabase {
 public:
  static constexpr unsigned kConnections = 4;
  static constexpr int kBusyTimeoutMs = 5000;
  static constexpr int kTransactionIdleMs = 10000;
  // RowForm::PackedParts: a part ends after the row that takes it past this size.
  // 10,000 tasks make 5 parts; a page-sized select stays in one. The first part is
  // smaller, so that the page starts unpacking soon.
  static constexpr std::size_t kFirstPartBytes = 64 * 1024;
  static constexpr std::size_t kPartBytes = 256 * 1024;

  // How long closing waits for the queued statements, and then for the ones it
  // interrupted, to end.
  static constexpr std::chrono::milliseconds kClosePatience{1000};
  static constexpr std::chrono::milliseconds kInterruptPatience{500};

  // Opens the connections at once, so that a bad file fails the load, and drops any
  // trigger, view or foreign schema the file holds (sql_pool.cpp says why).
  explicit SqlDatabase(std::filesystem::path file, unsigned connections = kConnections,
                       int transaction_idle_ms = kTransactionIdleMs, SqlBounds bounds = {});
  ~SqlDatabase();  // close_within(kClosePatience)
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Runs every statement of `query` to its end on a free connection, then calls
  // `done` on that connection's thread.
  void execute(std::string query, Json values, SqlDone done);
  void select(std::string query, Json values, SqlDone done, RowForm form = RowForm::Objects);

  // The same, waiting for the outcome (tests, benchmarks).
  SqlResult execute_now(const std::string& query, const Json& values = Json::array());
  SqlResult select_now(const std::string& query, const Json& values = Json::array(), RowForm form = RowForm::Objects);

  // BEGIN IMMEDIATE on a connection of its own; the outcome's json is the
  // transaction's id (a number) or the error of the BEGIN.
  void begin(SqlDone done);
  // A statement inside the transaction `tx`; fails at once when it is not open.
  void execute_in(std::uint64_t tx, std::string query, Json values, SqlDone done);
  void select_in(std::uint64_t tx, std::string query, Json values, SqlDone done, RowForm form = RowForm::Objects);
  // COMMIT (a failed COMMIT is rolled back) or ROLLBACK; the connection then
  // returns to the pool and the id is no longer open.
  void end(std::uint64_t tx, bool commit, SqlDone done);

  // Begins closing: nothing sent from now on runs ("database ... is closed", kind
  // Ended), while what is queued still does; open transactions take what was sent
  // for them and are then rolled back. Returns at once.
  void begin_closing();
  // Closes now: statements still queued fail, the ones running are interrupted.
  void stop();
  // begin_closing(), then waits up to `patience` for the queue to be done; past it,
  // stop() and a further kInterruptPatience for what was interrupted to end. False
  // when a connection is still held then (a single function call, a wait for another
  // process's lock): it closes on its own when that ends, or goes with the process.
  bool close_within(std::chrono::milliseconds patience);
  // The steps of close_within for several databases at once (SqlRegistry): true when
  // every connection has closed by `deadline`; false leaves the pool as it is.
  bool closed_by(std::chrono::steady_clock::time_point deadline);
  // Lets go of the threads: joined when `ended`, else left to end on their own.
  void finish(bool ended);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Impl;
  std::filesystem::path file_;
  std::shared_ptr<Impl> impl_;  // shared with the threads, which may outlive a close
};

// Selects in parts (RowForm::PackedParts) on their way to the pages; main thread only.
// The select's request is answered with its first part; while a part says `more`,
// the page asks for the next ones (it keeps two requests ahead, so that a part is
// already on its way while the page unpacks the one before), each answered as soon
// as its part is made. Reply texts: {"rows": <packed>, "more": <id>}, the last one
// without "more"; a request beyond the last part gets "select N has ended". A
// select whose page stops asking (reloaded mid-way) is dropped once it has been
// left alone for `idle`. The parts are made without waiting to be asked, so the
// parts made and not yet asked for, of all selects together, are bounded by
// `held_bytes` (the facility gives the cap of one answer, which one select alone
// never passes): a select whose part would pass it is dropped, its later parts let
// go of as they come, and the page's next request for it finds it not open.
class SqlPartStreams {
 public:
  using Answer = std::function<void(Result<std::string>)>;  // JSON text, or the error
  static constexpr std::chrono::milliseconds kIdle{10000};

  explicit SqlPartStreams(std::chrono::milliseconds idle = kIdle, std::size_t held_bytes = SqlBounds{}.reply_bytes)
      : idle_(idle), held_limit_(held_bytes) {}
  // A new select; `first` gets its first part. Returns the select's id.
  std::uint64_t open(Answer first);
  // The pool made the select's next part.
  void deliver(std::uint64_t id, SqlResult part);
  // The page asks for the select's next part; false (nothing answered) when the
  // select is not open: unknown, finished or dropped.
  bool next(std::uint64_t id, Answer answer);
  std::size_t open_count() const { return streams_.size(); }
  std::size_t held_bytes() const { return held_; }

 private:
  struct Stream {
    std::deque<SqlResult> ready;
    std::size_t ready_bytes = 0;
    std::deque<Answer> waiting;
    std::chrono::steady_clock::time_point touched;
  };
  void hand(std::uint64_t id, Stream& stream);
  void drop_idle();
  static std::size_t size_of(const SqlResult& part) { return part.ok() ? part.value().json.size() : 0; }

  std::chrono::milliseconds idle_;
  std::size_t held_limit_;
  std::size_t held_ = 0;  // the ready parts' text, of every stream
  std::map<std::uint64_t, Stream> streams_;
  std::uint64_t next_id_ = 1;
};

// The databases loaded by the pages, keyed by their connection text. At most
// kMaxDatabases at once: each is a pool of threads and files, and the pages load one.
class SqlRegistry {
 public:
  static constexpr std::size_t kMaxDatabases = 8;

  // Every database it opens runs its statements within `bounds`.
  explicit SqlRegistry(std::filesystem::path folder, SqlBounds bounds = {})
      : folder_(std::move(folder)), bounds_(std::move(bounds)) {}
  // Opens (or creates) the database; returns the connection text used as handle.
  // CommandError for a bad name, or when kMaxDatabases others are open. Any thread;
  // `get` meanwhile does not wait for it.
  std::string load(const std::string& connection);
  std::shared_ptr<SqlDatabase> get(const std::string& handle) const;  // CommandError when not loaded
  // Forgets the database (every one without a handle) and hands it over, closing
  // (SqlDatabase::begin_closing), for the caller to let go of where a wait does no harm.
  std::vector<std::shared_ptr<SqlDatabase>> take(const std::optional<std::string>& handle);
  // Closes every database: their queues get `patience` together, then what still
  // runs is interrupted and gets SqlDatabase::kInterruptPatience.
  void close_all(std::chrono::milliseconds patience = SqlDatabase::kClosePatience);

 private:
  std::filesystem::path folder_;
  SqlBounds bounds_;
  std::mutex load_mutex_;     // held for a whole load
  mutable std::mutex mutex_;  // guards open_
  std::map<std::string, std::shared_ptr<SqlDatabase>> open_;
};

}  // namespace shell
