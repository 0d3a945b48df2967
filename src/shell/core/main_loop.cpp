#include "shell/main_loop.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace shell {
namespace {

using Task = std::function<void()>;

// How long posted work may take of one turn of the loop. Work posted from many
// workers at once (replies finished together) would otherwise all run in the
// same turn, and input, drawing and timers would wait for the whole of it; past
// this, the rest waits for the next turn, in the order it was posted.
constexpr gint64 kTurnBudgetUs = 8000;

gboolean run_task(gpointer data) {
  // The source's time is the loop's for this turn, taken once at its start.
  if (GSource* source = g_main_current_source();
      source && g_get_monotonic_time() - g_source_get_time(source) > kTurnBudgetUs) {
    return G_SOURCE_CONTINUE;
  }
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a main-loop task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "a main-loop task failed with an unknown exception\n");
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); }

}  // namespace

void post_to_main_loop(std::function<void()> work) {
  auto task = std::make_unique<Task>(std::move(work));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, task.release(), free_task);
}

}  // namespace shell
