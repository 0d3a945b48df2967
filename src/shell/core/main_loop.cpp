#include "shell/main_loop.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace shell {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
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
