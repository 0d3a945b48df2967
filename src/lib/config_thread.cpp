#include "lib/config_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "shell/builder.h"

namespace brisklist {
namespace {

constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
// Thread names hold at most 15 bytes; a longer one is refused and the thread stays unnamed.
constexpr const char* kThreadName = "gen-config-make";

struct Job {
  shell::AssetTable assets;
  ConfigurationMaker maker;
  std::optional<AppContext> result;
  std::string failure;
};

void* configuration_thread(void* raw) {
  auto* job = static_cast<Job*>(raw);
  // Named from inside, so the name is in place before any of the builder's work runs.
  pthread_setname_np(pthread_self(), kThreadName);
  try {
    job->result = job->maker(std::move(job->assets));
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(shell::kStartFailedExitCode);
}

}  // namespace

AppContext build_configuration(shell::AssetTable assets, ConfigurationMaker maker) {
  Job job{std::move(assets), std::move(maker), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kStackBytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, configuration_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result) fail("the generated configuration failed fatally during its creation: " + job.failure);
  return std::move(*job.result);
}

}  // namespace brisklist
