/*
 * Exposes the self-update to pages as two async commands that share one State through a shared_ptr
 * captured by both lambdas. Settings come from the replacement given to the factory when there is
 * one, otherwise from the app configuration's first endpoint and pubkey. A check must run first:
 * it stores the offered manifest as pending, and an install proceeds only with that pending
 * manifest. read_updater_settings_file builds such a replacement from a JSON file.
 */
#include "lib/updater_facility.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shell/app.h"
#include "shell/commands.h"
#include "shell/error.h"

namespace brisklist {
namespace {

class UpdaterFacility final : public shell::Facility {
 public:
  // When set, these settings are used in place of the app configuration's updater settings.
  explicit UpdaterFacility(std::optional<updater::Settings> replacement) : replacement_(std::move(replacement)) {}

  std::string_view name() const override { return "updater"; }

  void setup(shell::App& app, shell::CommandRegistry& commands) override {
    const auto& config = app.context().config;
    auto state = std::make_shared<State>();
    if (replacement_) {
      state->settings = *replacement_;
    } else {
      // Only the first configured endpoint is used; with none, it stays empty and https_get
      // rejects it as not https. ca_file stays empty here, meaning the system store.
      state->settings.endpoint = config.updater.endpoints.empty() ? "" : config.updater.endpoints.front();
      state->settings.public_key = config.updater.pubkey;
    }
    state->current_version = config.version;
    // Resolved now: once an update is renamed over it, /proc/self/exe names the old, deleted file.
    state->executable = updater::own_executable();

    commands.add_async<std::optional<shell::Json>, std::optional<double>>(
        "plugin:updater|check", {"headers", "timeout"},
        [state](std::optional<shell::Json> headers, std::optional<double> timeout) -> shell::Json {
          updater::CheckRequest request;
          request.current_version = state->current_version;
          if (timeout && *timeout > 0) request.timeout_ms = static_cast<long>(*timeout);
          // A non-object headers value and non-string header values are dropped silently;
          // https_get still rejects names or values containing line breaks.
          if (headers && headers->is_object()) {
            for (const auto& [name, value] : headers->items()) {
              if (value.is_string()) request.headers[name] = value.get<std::string>();
            }
          }
          auto found = updater::check(state->settings, request);
          // Failures reach the page as a thrown CommandError carrying the updater's message.
          if (!found) throw shell::CommandError(found.error());
          std::lock_guard lock(state->mutex);
          // Every check overwrites pending, so a check that finds nothing clears an earlier offer.
          state->pending = found.value();
          // A null answer tells the page there is nothing newer.
          if (!state->pending) return nullptr;
          const auto& m = *state->pending;
          shell::Json answer = {{"version", m.version}, {"currentVersion", state->current_version}};
          if (!m.pub_date.empty()) answer["date"] = m.pub_date;
          if (!m.notes.empty()) answer["body"] = m.notes;
          return answer;
        });

    commands.add_async<std::optional<std::string>>(
        "plugin:updater|download_and_install", {"version"}, [state](std::optional<std::string> version) -> shell::Json {
          std::optional<updater::Manifest> update;
          {
            std::lock_guard lock(state->mutex);
            // pending is copied under the lock, and the lock is released before the long download,
            // so checks are not blocked meanwhile.
            update = state->pending;
          }
          // A page may name the version it showed; that version must match the pending one, so an
          // install cannot take an offer replaced by a later check.
          if (!update || (version && *version != update->version)) {
            throw shell::CommandError("没有可安装的更新，请先检查更新");
          }
          // Empty when own_executable could not read /proc/self/exe during setup.
          if (state->executable.empty()) throw shell::CommandError("找不到当前程序的文件");
          // One install at a time: two overlapping renames would leave either file.
          std::lock_guard install_lock(state->install_mutex);
          auto done = updater::download_and_install(state->settings, *update, state->executable, 0);
          if (!done) throw shell::CommandError(done.error());
          return nullptr;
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
  std::optional<updater::Settings> replacement_;
};

}  // namespace

std::unique_ptr<shell::Facility> make_updater_facility(std::optional<updater::Settings> replacement) {
  return std::make_unique<UpdaterFacility>(std::move(replacement));
}

// Missing keys read as empty strings and max_download_bytes keeps its default; an unreadable file
// or non-object JSON gives nullopt.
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
