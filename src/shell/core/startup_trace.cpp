/*
 * Reads an environment variable once to switch tracing on, then writes each milestone as one
 * timestamped line on stderr, with the current wall-clock time or a time the caller gives.
 */
#include "shell/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace shell {

StartupTrace StartupTrace::from_environment(const char* variable) {
  StartupTrace trace;
  const char* value = std::getenv(variable);
  trace.on_ = value && *value && std::string_view(value) != "0";
  return trace;
}

double StartupTrace::now_epoch_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void StartupTrace::mark(std::string_view milestone) const {
  if (on_) mark_at(now_epoch_ms(), milestone);
}

void StartupTrace::mark_at(double epoch_ms, std::string_view milestone) const {
  if (!on_) return;
  // One write per line, so lines from several threads never interleave.
  std::string line = "startup-trace " + std::to_string(epoch_ms);
  // std::to_string gives six decimals, so a dot is always found; keeping three digits after it
  // turns 12.5 ("12.500000") into "12.500".
  line.resize(line.find('.') + 4);
  line += ' ';
  line += milestone;
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace shell
