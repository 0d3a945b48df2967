// Benchmark (not a test): a 10,000-row select in plain C against the same select
// through the SQL facility's pool, with and without the JSON text the bridge sends.
// Usage: shell_sql_bench <folder for the database>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/sql_pool.h"

namespace {

double median_ms(const std::function<void()>& run, int rounds = 15) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

constexpr const char* kSelect = "SELECT * FROM todos ORDER BY sort_order";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shell_sql_bench <folder>\n");
    return 2;
  }
  const auto file = std::filesystem::path(argv[1]) / "bench.db";
  std::filesystem::remove(file);
  shell::SqlDatabase db(file);
  db.execute_now(
      "CREATE TABLE todos (id INTEGER PRIMARY KEY, list_id INTEGER, title TEXT, note TEXT, due_at TEXT, "
      "priority INTEGER, completed INTEGER, sort_order INTEGER, created_at TEXT, deleted_at TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO todos SELECT i, 1, '任务 ' || i, 'note ' || i, '2026-12-14 18:00:00', i % 4, i % 2, i, "
      "'2026-12-01 09:00:00', NULL FROM n");

  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::size_t sink = 0;
  double c_ms = median_ms([&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, kSelect, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) sink += std::size_t(sqlite3_column_bytes(stmt, c));
    }
    sqlite3_finalize(stmt);
  });
  sqlite3_close(raw);

  double pool_ms = median_ms([&] { sink += db.select_now(kSelect).json.size(); });
  std::printf("10,000-row select, plain C (sqlite3 step):        %7.2f ms\n", c_ms);
  std::printf("10,000-row select, SQL facility (JSON reply text): %6.2f ms\n", pool_ms);
  return sink == 0 ? 1 : 0;
}
