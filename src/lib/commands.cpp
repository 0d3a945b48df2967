#include "lib/commands.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/backup_transfers.h"
#include "lib/desktop_platform.h"
#include "lib/drawer_watch.h"
#include "lib/platform/backup_files.h"
#include "lib/secrets.h"
#include "lib/setup.h"
#include "lib/tray_menu.h"
#include "shell/app.h"
#include "shell/json_text.h"

#include "lib/webdav/webdav.h"

namespace brisklist {
namespace {

using shell::ErrorKind;
using shell::Invocation;
using shell::Json;
using shell::Result;

Result<std::shared_ptr<DesktopPlatform>> platform_for(Invocation& inv, std::string_view command) {
  auto platform = inv.app.state().get<DesktopPlatform>();
  if (!platform) return shell::fail(shell::missing_state_text(command, "DesktopPlatform"), ErrorKind::MissingState);
  return platform;
}

// The main page's start has ended: the quick panel's page, held back until now so
// it does not compete with the main page for the machine, may load (later calls
// change nothing).
void main_page_started(shell::App& app) { app.load_waiting_pages(); }

void register_screen_queries(shell::CommandRegistry& commands) {
  commands.add<>("cursor_pos", {}, [](Invocation& inv) -> Result<Json> {
    auto platform = platform_for(inv, "cursor_pos");
    if (!platform) return platform.failure();
    auto [x, y] = platform.value()->cursor_position();
    return Json::array({x, y});
  });
  commands.add<>("foreground_fullscreen", {}, [](Invocation& inv) -> Result<bool> {
    auto platform = platform_for(inv, "foreground_fullscreen");
    if (!platform) return platform.failure();
    return platform.value()->foreground_fullscreen();
  });
  // The quick panel arms the watch of its hot zone and of the full screen with the
  // zone's bounds, and stops it with none (see drawer_watch.h).
  using Bound = std::optional<int>;
  commands.add<Bound, Bound, Bound, Bound>(
      "drawer_watch", {"left", "top", "right", "bottom"},
      [](Invocation& inv, Bound left, Bound top, Bound right, Bound bottom) -> Result<Json> {
        const bool any = left || top || right || bottom, all = left && top && right && bottom;
        if (any && !all) {
          return shell::fail(shell::invalid_args_text("drawer_watch", "left", "all four bounds or none"),
                             ErrorKind::InvalidArgs);
        }
        auto platform = platform_for(inv, "drawer_watch");
        if (!platform) return platform.failure();
        auto watch = inv.app.state().get<DrawerWatch>();
        if (!watch) {
          watch = std::make_shared<DrawerWatch>(inv.app, platform.value());
          inv.app.state().manage(watch);
        }
        std::optional<EdgeZone> zone;
        if (all) zone = EdgeZone{*left, *top, *right, *bottom};
        watch->arm(zone);
        return Json(nullptr);
      });
}

// A backup's whole text as the reply that carries it to the page, written on the
// worker that read or fetched it; one whose reply would pass the cap is refused
// there. (The pages read backups in pieces; these whole-text forms stay for any
// other caller.)
Result<shell::JsonText> backup_reply(Result<std::string> text) {
  if (!text) return text.failure();
  auto reply = shell::json_string_within(text.value(), desktop::kMaxBackupBytes);
  if (!reply) return shell::fail(desktop::backup_too_large_text());
  return std::move(*reply);
}

// A backup file's whole text as its reply, escaped piece by piece as it is read:
// the worker holds the reply alone, never the file's text beside it (many large
// reads at once would hold twice their size).
Result<shell::JsonText> backup_file_reply(const std::string& path) {
  auto reader = desktop::BackupPieces::read_file(path);
  if (!reader) return reader.failure();
  shell::JsonText reply;
  std::error_code unknown;
  const auto size = std::filesystem::file_size(path, unknown);
  if (!unknown && size < desktop::kMaxBackupBytes) reply.text.reserve(std::size_t(size) + 2);
  reply.text += '"';
  for (;;) {
    auto piece = reader.value()->next();
    if (!piece) return piece.failure();
    if (!piece.value()) break;
    shell::append_json_string_part(reply.text, *piece.value());
    if (reply.text.size() + 1 > desktop::kMaxBackupBytes) return shell::fail(desktop::backup_too_large_text());
  }
  reply.text += '"';
  return reply;
}

void register_backup_files(shell::CommandRegistry& commands) {
  // Both on a worker: a large file on a slow disk must not hold up the windows.
  commands.add_async<std::string>("backup_read_file", {"path"},
                                  [](std::string path) { return backup_file_reply(path); });
  commands.add_async<std::string, std::string>(
      "backup_write_file", {"path", "contents"},
      [](std::string path, std::string contents) { return desktop::backup_write_file(path, contents); });
}

void register_window_commands(shell::CommandRegistry& commands) {
  commands.add<std::optional<std::string>>(
      "open_main_with_todo", {"id"}, [](Invocation& inv, std::optional<std::string> id) {
        show_main_window(inv.app);
        if (id) {
          shell::best_effort([&] { inv.app.emit_to(kMainLabel, "jump-todo", Json(*id)); });
        }
        return Json(nullptr);
      });

  // The state is looked up before the argument is read, as the command is defined.
  commands.add_raw("set_drawer_tray_item", [](Invocation& inv, const Json& args, shell::Reply reply) {
    // Two things: the main page sends this as the last step of its start, so it
    // also marks that end; then the switch of the tray menu's quick-panel item.
    main_page_started(inv.app);
    auto item = quick_panel_item(inv.app);
    if (!item) {
      reply.answer(item.failure());
      return;
    }
    // A bad argument throws; the registry answers it with the invalid-args text.
    set_quick_panel_item(*item.value(), shell::arg<bool>("set_drawer_tray_item", "enabled", args));
    reply.ok(nullptr);
  });

  commands.add<std::optional<bool>>("set_window_theme", {"dark"}, [](Invocation& inv, std::optional<bool> dark) {
    // Only the main window's frame follows the page theme; the quick panel and the
    // process-wide preference (the pages' prefers-color-scheme) stay as they are.
    if (shell::Window* main = inv.app.window(kMainLabel)) {
      std::optional<shell::Theme> theme;
      if (dark) theme = *dark ? shell::Theme::Dark : shell::Theme::Light;
      shell::best_effort([&] { main->set_theme(theme); });
    }
    return Json(nullptr);
  });
}

// The transfers of backups: a download is refused once its text, decoded as its
// bytes arrive, passes the cap.
webdav::WebdavParams backup_transfer_params() {
  webdav::WebdavParams params;
  params.max_body_bytes = desktop::kMaxBackupBytes;
  params.body_too_large_text = desktop::backup_too_large_text();
  return params;
}

// Network transfers run off the main thread so the windows stay responsive, on
// threads of their own: a slow server holds up only the other transfers, never the
// backup files, the keyring or any other command.
void register_webdav(shell::CommandRegistry& commands) {
  using S = std::string;
  constexpr auto kLane = shell::WorkLane::Transfers;
  commands.add_async<S, S, S>(
      "webdav_check", {"base", "username", "password"},
      [](S base, S user, S pass) {
        return webdav::webdav_check({std::move(base), std::move(user), std::move(pass)});
      },
      kLane);
  // The body is `contents`, or the text a memory writer of the same page was
  // given piece by piece (backup_transfers.h); either goes as one PUT.
  using OptS = std::optional<std::string>;
  commands.add_async_for_page<S, S, S, S, OptS, OptS>(
      "webdav_upload", {"base", "username", "password", "file", "contents", "writer"},
      [](shell::StateRegistry& state, const shell::PageKey& page, S base, S user, S pass, S file, OptS contents,
         OptS writer) -> Result<void> {
        // One of the two is the body: told as a missing argument, before the body runs.
        if (!contents && !writer) {
          return shell::fail(shell::invalid_args_text("webdav_upload", "contents", "missing required key contents"),
                             ErrorKind::InvalidArgs);
        }
        // Nothing is sent that could not be fetched back: a bad name is still
        // told first, before the size.
        if (auto url = webdav::backup_remote_url(base, file); !url) return url.failure();
        std::deque<std::string> pieces;
        if (writer) {
          auto held = backup_transfers(state)->take(*writer, page);
          if (!held || !held->is_memory_writer()) return transfer_not_open(*writer);
          pieces = held->take_text();
        } else {
          if (contents->size() > desktop::kMaxBackupBytes) return shell::fail(desktop::backup_too_large_text());
          pieces.push_back(std::move(*contents));
        }
        const std::vector<std::string_view> body(pieces.begin(), pieces.end());
        return webdav::webdav_upload({std::move(base), std::move(user), std::move(pass)}, file, body);
      },
      kLane);
  commands.add_async<S, S, S, S>(
      "webdav_download", {"base", "username", "password", "file"},
      [](S base, S user, S pass, S file) {
        return backup_reply(webdav::webdav_download({std::move(base), std::move(user), std::move(pass)}, file,
                                                    backup_transfer_params()));
      },
      kLane);
  // The same body kept in the program, for the page to read in pieces.
  commands.add_async_for_page<S, S, S, S>(
      "webdav_download_reader", {"base", "username", "password", "file"},
      [](shell::StateRegistry& state, const shell::PageKey& page, S base, S user, S pass, S file) -> Result<Json> {
        auto text = webdav::webdav_download_pieces({std::move(base), std::move(user), std::move(pass)}, file,
                                                   backup_transfer_params());
        if (!text) return text.failure();
        return Json(backup_transfers(state)->add(page, desktop::BackupPieces::read_memory(std::move(text).value())));
      },
      kLane);
}

}  // namespace

void register_commands(shell::CommandRegistry& commands) {
  register_screen_queries(commands);
  register_backup_files(commands);
  register_backup_transfer_commands(commands);
  register_window_commands(commands);
  register_webdav(commands);
  secrets::register_secret_commands(commands);
}

}  // namespace brisklist
