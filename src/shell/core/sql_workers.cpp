// The SQL worker pool: one thread per connection taking statements in order, and
// transactions that hold a connection of their own until they end. A watchdog
// thread interrupts a statement past its CPU budget where the engine's own check
// does not come (see sql_pool.cpp), and closing the pool interrupts what runs and
// waits a bounded time for it.
#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/error.h"
#include "shell/sql_pool.h"
#include "shell/sql_rows.h"

namespace shell {

using sql_rows::answer_of;
using sql_rows::Connection;
using sql_rows::open_connection;
using sql_rows::run;
using sql_rows::run_own;
using sql_rows::SqlFailure;
using sql_rows::SqlOutcome;
using sql_rows::writes;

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
  SqlBounds bounds;
  std::string name;       // the file's name, for the texts of a closed pool
  bool closing = false;   // takes nothing more; what is queued still runs
  bool stopping = false;  // what runs is interrupted; what is queued fails
  // The connections of the running workers, for the watchdog and for stop().
  std::vector<Connection*> connections;
  unsigned live = 0;  // workers not yet ended
  std::condition_variable ended;
  std::condition_variable watchdog_wake;

  static SqlResult ended_error(std::string text) { return fail(std::move(text), ErrorKind::Ended); }
  SqlResult closed_error() const { return ended_error("database " + name + " is closed"); }

  // The parts of a select in parts, each handed on as it is made.
  static std::function<void(SqlOutcome)> parts_to(const SqlDone& done) {
    return [&done](SqlOutcome part) { done(answer_of(std::move(part))); };
  }

  void worker(Connection db) {
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) db.watch().clock = clock;
    {
      std::lock_guard lock(mutex);
      connections.push_back(&db);
    }
    serve(db);
    {
      std::lock_guard lock(mutex);
      std::erase(connections, &db);
    }
    // An interrupt that came as the last statement ended stays set until another
    // one starts, and would stop the checkpoint with which closing the connection
    // ends the write-ahead log: one more statement clears it.
    sqlite3_exec(db.get(), "SELECT 1", nullptr, nullptr, nullptr);
    db = Connection();
    std::lock_guard lock(mutex);
    --live;
    ended.notify_all();
  }

  void serve(Connection& db) {
    for (;;) {
      Job job;
      bool waits = false;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !jobs.empty() || (closing && drained()); });
        if (stopping || jobs.empty()) return;  // stopped (the queue failed), or closing and done
        job = std::move(jobs.front());
        jobs.pop_front();
        if (closing && job.kind == Kind::Begin) {
          // No transaction begins once the pool is closing: it would only be rolled back.
          lock.unlock();
          job.done(closed_error());
          continue;
        }
        waits = !open.empty() || beginning > 0;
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
        std::unique_lock lock(mutex);
        if (stopping) {
          lock.unlock();
          job.done(closed_error());
          return;
        }
        if (!open.empty() || beginning > 0) {
          parked.push_back(std::move(job));
          continue;
        }
        if (begins) ++beginning;
      }
      if (begins) {
        serve_transaction(db, std::move(job));
        continue;
      }
      SqlOutcome outcome = run(db, job.query, job.values, job.rows, bounds, parts_to(job.done));
      // A connection goes back to the pool outside any transaction: the authorizer
      // refuses a page's BEGIN and SAVEPOINT, and should one get through all the
      // same, it is undone before its statement is answered as done.
      if (!sqlite3_get_autocommit(db.get())) {
        run_own(db, "ROLLBACK", bounds);
        outcome = SqlOutcome{false, {}, "a transaction was left open and has been rolled back", ErrorKind::Failed};
      }
      job.done(answer_of(std::move(outcome)));
    }
  }

  // Holds this connection for one transaction: its statements, then its end.
  void serve_transaction(Connection& db, Job begin) {
    SqlOutcome began = run_own(db, "BEGIN IMMEDIATE", bounds);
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
        const bool woke = tx->wake.wait_for(lock, idle, [&] { return stopping || closing || !tx->jobs.empty(); });
        if (!woke || stopping || tx->jobs.empty()) {
          abandoned = true;  // idle too long, or the pool is closing and nothing more was sent
        } else {
          job = std::move(tx->jobs.front());
          tx->jobs.pop_front();
        }
      }
      if (abandoned) {
        run_own(db, "ROLLBACK", bounds);
        close(id, *tx);
        return;
      }
      if (job.kind == Kind::Statement) {
        SqlOutcome outcome = run(db, job.query, job.values, job.rows, bounds, parts_to(job.done));
        // Some failures end the whole transaction in the engine (an interrupted
        // write, a full disk): the id ends with it, so that nothing sent after it
        // runs outside a transaction and is committed by itself. The statement is
        // answered first, with its own error, and only then whatever is queued
        // behind it as ended: the page learns why before it learns that.
        if (!sqlite3_get_autocommit(db.get())) {
          job.done(answer_of(std::move(outcome)));
          continue;
        }
        auto left = forget(id, *tx);
        job.done(answer_of(std::move(outcome)));
        fail_ended(id, std::move(left));
        return;
      }
      SqlOutcome finished = run_own(db, job.kind == Kind::Commit ? "COMMIT" : "ROLLBACK", bounds);
      // A COMMIT that fails (a deferred foreign key, a full disk) leaves the
      // transaction open: undo it, so the connection goes back clean.
      if (!finished.ok && !sqlite3_get_autocommit(db.get())) run_own(db, "ROLLBACK", bounds);
      // Forgotten before the answer: a page told that its transaction ended must
      // find the id closed at once, whatever it sends next.
      auto left = forget(id, *tx);
      job.done(answer_of(std::move(finished)));
      fail_ended(id, std::move(left));
      return;
    }
  }

  // Forgets the transaction and fails whatever was still queued for it.
  void close(std::uint64_t id, Transaction& tx) { fail_ended(id, forget(id, tx)); }

  // Forgets the transaction; yields what was still queued for it.
  std::deque<Job> forget(std::uint64_t id, Transaction& tx) {
    std::deque<Job> left;
    {
      std::lock_guard lock(mutex);
      open.erase(id);
      left.swap(tx.jobs);
    }
    resume_parked();
    wake.notify_all();  // a closing pool may be done now
    return left;
  }

  // Closing: nothing queued, parked, beginning or open is left.
  bool drained() const { return jobs.empty() && parked.empty() && open.empty() && beginning == 0; }

  static void fail_ended(std::uint64_t id, std::deque<Job> left) {
    for (auto& job : left) job.done(ended_error("transaction " + std::to_string(id) + " has ended"));
  }

  // Once no transaction is open or beginning, the parked jobs go back to the head
  // of the queue, in the order they came.
  void resume_parked() {
    {
      std::lock_guard lock(mutex);
      if (!open.empty() || beginning > 0 || parked.empty() || stopping) return;
      jobs.insert(jobs.begin(), std::make_move_iterator(parked.begin()), std::make_move_iterator(parked.end()));
      parked.clear();
    }
    wake.notify_all();
  }

  void push(Job job) {
    {
      std::lock_guard lock(mutex);
      if (!closing) {
        jobs.push_back(std::move(job));
        job.done = nullptr;
      }
    }
    if (job.done) job.done(closed_error());
    else wake.notify_one();
  }

  void push_to(std::uint64_t id, Job job) {
    std::shared_ptr<Transaction> tx;
    {
      std::lock_guard lock(mutex);
      auto it = open.find(id);
      if (it != open.end() && !stopping) {
        tx = it->second;
        tx->jobs.push_back(std::move(job));
      }
    }
    if (tx) tx->wake.notify_one();
    else job.done(ended_error("transaction " + std::to_string(id) + " is not open"));
  }

  // The CPU budget of a statement, read from outside its thread: SQLite asks the
  // progress handler between steps only, so a long preparation or a long function
  // call would pass it unseen. Looked at a few times per budget; an interrupt is
  // sent under the statement's Watch lock, so it only ever reaches that statement.
  void watchdog() {
    const auto period = std::clamp(bounds.cpu / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
    std::unique_lock lock(mutex);
    while (!stopping) {
      watchdog_wake.wait_for(lock, period, [&] { return stopping; });
      for (Connection* conn : connections) {
        sql_rows::Watch& watch = conn->watch();
        std::lock_guard guard(watch.mutex);
        if (watch.deadline_ns == 0) continue;
        timespec now{};
        if (clock_gettime(watch.clock, &now) != 0) continue;
        if (std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec <= watch.deadline_ns) continue;
        sqlite3_interrupt(conn->get());
        watch.deadline_ns = 0;  // once: the statement ends with "interrupted"
      }
    }
  }

  std::vector<std::thread> threads;
  std::thread watchdog_thread;
  std::optional<bool> closed;  // close_within's answer, once it has given one
};

SqlDatabase::SqlDatabase(std::filesystem::path file, unsigned connections, int transaction_idle_ms, SqlBounds bounds)
    : file_(std::move(file)), impl_(std::make_shared<Impl>()) {
  impl_->idle = std::chrono::milliseconds(transaction_idle_ms);
  impl_->bounds = std::move(bounds);
  impl_->name = file_.filename().string();
  const auto rules = sql_rows::schema_rules(impl_->bounds);
  const auto answers = std::make_shared<std::atomic<std::size_t>>(0);
  std::vector<Connection> opened;
  try {
    for (unsigned i = 0; i < std::max(1u, connections); ++i)
      opened.push_back(open_connection(file_, impl_->bounds, rules, answers));
  } catch (const SqlFailure& e) {
    throw CommandError(fail(e.what(), e.kind));
  }
  sql_rows::drop_foreign_schema(opened.front(), impl_->bounds);
  impl_->live = unsigned(opened.size());
  for (auto& db : opened) {
    impl_->threads.emplace_back([impl = impl_, db = std::move(db)]() mutable { impl->worker(std::move(db)); });
  }
  impl_->watchdog_thread = std::thread([impl = impl_] { impl->watchdog(); });
}

SqlDatabase::~SqlDatabase() { close_within(kClosePatience); }

void SqlDatabase::begin_closing() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closing) return;
    impl_->closing = true;
    // An open transaction takes what was sent for it, then ends unfinished: rolled
    // back, never half committed.
    for (auto& [id, tx] : impl_->open) tx->wake.notify_all();
  }
  impl_->wake.notify_all();
}

void SqlDatabase::stop() {
  begin_closing();
  std::deque<Impl::Job> left;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
    left.swap(impl_->jobs);
    for (auto& job : impl_->parked) left.push_back(std::move(job));
    impl_->parked.clear();
    for (auto& [id, tx] : impl_->open) tx->wake.notify_all();
    // What runs ends at its next step, or its next token if it is being prepared;
    // the rest of a query of several statements is not started.
    for (Connection* conn : impl_->connections) {
      conn->watch().closing = true;
      std::lock_guard guard(conn->watch().mutex);
      if (conn->watch().deadline_ns != 0) sqlite3_interrupt(conn->get());
    }
  }
  impl_->wake.notify_all();
  impl_->watchdog_wake.notify_all();
  for (auto& job : left) job.done(impl_->closed_error());
}

bool SqlDatabase::closed_by(std::chrono::steady_clock::time_point deadline) {
  if (impl_->closed) return *impl_->closed;
  bool ended;
  {
    std::unique_lock lock(impl_->mutex);
    ended = impl_->ended.wait_until(lock, deadline, [&] { return impl_->live == 0; });
  }
  if (!ended) return false;
  finish(true);
  return true;
}

void SqlDatabase::finish(bool ended) {
  stop();  // the watchdog ends with it
  if (impl_->watchdog_thread.joinable()) impl_->watchdog_thread.join();
  // A worker still held keeps its share of the pool and ends on its own.
  for (auto& t : impl_->threads) {
    if (ended) t.join();
    else t.detach();
  }
  impl_->threads.clear();
  impl_->closed = ended;
}

bool SqlDatabase::close_within(std::chrono::milliseconds patience) {
  if (impl_->closed) return *impl_->closed;
  begin_closing();
  const auto now = std::chrono::steady_clock::now();
  if (closed_by(now + patience)) return true;
  stop();
  if (closed_by(std::chrono::steady_clock::now() + kInterruptPatience)) return true;
  finish(false);
  return false;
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

}  // namespace shell
