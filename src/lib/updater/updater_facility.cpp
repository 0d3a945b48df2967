#include "lib/updater/updater_facility.h"

#include <cmath>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shell/app.h"
#include "shell/commands.h"
#include "shell/error.h"

namespace brisklist {
namespace {

// The longest time-out a page may ask of a check (the pages ask 15 s). Far beyond
// any wait for a manifest of a few hundred bytes, and held well inside the
// transfer's own type: a larger number, cast to it, is no time-out at all.
constexpr long kMaxCheckTimeoutMs = 600'000;

class UpdaterFacility final : public shell::Facility {
 public:
  UpdaterFacility(updater::Settings settings, std::string current_version)
      : settings_(std::move(settings)), current_version_(std::move(current_version)) {}

  std::string_view name() const override { return "updater"; }

  void setup(shell::App&, shell::CommandRegistry& commands) override {
    auto state = std::make_shared<State>();
    state->settings = settings_;
    state->current_version = current_version_;
    // Resolved now: once an update is renamed over it, /proc/self/exe names the old, deleted file.
    state->executable = updater::own_executable();

    commands.add_async<std::optional<shell::Json>, std::optional<double>>(
        "plugin:updater|check", {"headers", "timeout"},
        [state](std::optional<shell::Json> headers, std::optional<double> timeout) -> shell::Result<shell::Json> {
          updater::CheckRequest request;
          request.current_version = state->current_version;
          if (timeout && *timeout > kMaxCheckTimeoutMs) {
            return shell::fail(shell::invalid_args_text("plugin:updater|check", "timeout",
                                                        "at most " + std::to_string(kMaxCheckTimeoutMs) + " ms"),
                               shell::ErrorKind::InvalidArgs);
          }
          // Whole milliseconds, rounded up: a fraction cut to 0 would mean no time-out.
          if (timeout && *timeout > 0) request.timeout_ms = static_cast<long>(std::ceil(*timeout));
          if (headers && headers->is_object()) {
            for (const auto& [name, value] : headers->items()) {
              if (value.is_string()) request.headers[name] = value.get<std::string>();
            }
          }
          auto found = updater::check(state->settings, request);
          if (!found) return found.failure();
          std::lock_guard lock(state->mutex);
          state->pending = found.value();
          if (!state->pending) return shell::Json(nullptr);
          const auto& m = *state->pending;
          shell::Json answer = {{"version", m.version}, {"currentVersion", state->current_version}};
          if (!m.pub_date.empty()) answer["date"] = m.pub_date;
          if (!m.notes.empty()) answer["body"] = m.notes;
          return answer;
        });

    commands.add_async<std::optional<std::string>>(
        "plugin:updater|download_and_install", {"version"},
        [state](std::optional<std::string> version) -> shell::Result<void> {
          std::optional<updater::Manifest> update;
          {
            std::lock_guard lock(state->mutex);
            update = state->pending;
          }
          if (!update || (version && *version != update->version)) {
            return shell::fail("没有可安装的更新，请先检查更新");
          }
          if (state->executable.empty()) return shell::fail("找不到当前程序的文件");
          // One install at a time: two overlapping renames would leave
          // either file.
          std::lock_guard install_lock(state->install_mutex);
          return updater::download_and_install(state->settings, *update, state->current_version, state->executable, 0);
        });
  }

 private:
  struct State {
    updater::Settings settings;
    std::string current_version;
    std::string executable;
    std::mutex mutex;  // guards `pending`; the commands run on worker threads
    std::optional<updater::Manifest> pending;
    std::mutex install_mutex;
  };
  updater::Settings settings_;
  std::string current_version_;
};

}  // namespace

std::unique_ptr<shell::Facility> make_updater_facility(updater::Settings settings, std::string current_version) {
  return std::make_unique<UpdaterFacility>(std::move(settings), std::move(current_version));
}

std::optional<updater::Settings> read_updater_settings_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  updater::Settings settings;
  settings.endpoint = json.value("endpoint", "");
  settings.public_key = json.value("pubkey", "");
  settings.ca_file = json.value("ca_file", "");
  return settings;
}

}  // namespace brisklist
