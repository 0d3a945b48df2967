// Benchmark (not a test): one select on a database file, timed three ways on this
// machine: plain C stepping through every column (sqlite3 alone), and the SQL
// facility's pool producing its reply text in each row form. The desktop benchmark
// runs it on the same database and query as its select through the bridge, so
// that the facility's own time is the reference for the same rows.
// Usage: shell_sql_bench <database file> <query>
// Prints one JSON object: medians in ms and the reply sizes in bytes.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/sql_pool.h"

namespace {

constexpr int kRounds = 25;

double median_ms(const std::function<void()>& run) {
  run();  // warm the page cache and the pool's threads
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: shell_sql_bench <database file> <query>\n");
    return 2;
  }
  const std::filesystem::path file = argv[1];
  const char* query = argv[2];

  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    return 1;
  }
  std::size_t sink = 0;
  const double c_ms = median_ms([&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, query, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) {
        // Every value read in its own type, as the facility reads it.
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER: sink += std::size_t(sqlite3_column_int64(stmt, c)); break;
          case SQLITE_FLOAT: sink += std::size_t(sqlite3_column_double(stmt, c)); break;
          case SQLITE_NULL: break;
          default: sink += std::size_t(sqlite3_column_bytes(stmt, c));
        }
      }
    }
    sqlite3_finalize(stmt);
  });
  sqlite3_close(raw);

  shell::SqlDatabase db(file);
  std::size_t objects_bytes = 0, packed_bytes = 0;
  const double objects_ms = median_ms([&] {
    auto outcome = db.select_now(query);
    objects_bytes = outcome.value().json.size();
    sink += outcome.ok() ? 1 : 0;
  });
  const double packed_ms = median_ms([&] {
    auto outcome = db.select_now(query, shell::Json::array(), shell::RowForm::Packed);
    packed_bytes = outcome.value().json.size();
    sink += outcome.ok() ? 1 : 0;
  });
  std::printf(
      "{\"plainCMs\":%.3f,\"objectsMs\":%.3f,\"packedMs\":%.3f,\"objectsBytes\":%zu,\"packedBytes\":%zu,\"sink\":%zu}"
      "\n",
      c_ms, objects_ms, packed_ms, objects_bytes, packed_bytes, sink);
  return 0;
}
