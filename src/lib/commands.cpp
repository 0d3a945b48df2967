#include "lib/commands.h"

#include <optional>
#include <string>
#include <type_traits>

#include "lib/backup_files.h"
#include "lib/platform/desktop_platform.h"
#include "lib/desktop_state.h"
#include "lib/setup.h"
#include "shell/app.h"

#include "lib/webdav.h"

namespace brisklist {
namespace {

using shell::CommandError;
using shell::Invocation;
using shell::Json;

std::shared_ptr<DesktopPlatform> platform_for(Invocation& inv, std::string_view command) {
  auto platform = inv.app.state().get<DesktopPlatform>();
  if (!platform) throw CommandError(shell::missing_state_text(command, "DesktopPlatform"));
  return platform;
}

template <class T>
T value_or_throw(desktop::Result<T> result) {
  if (!result) throw CommandError(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(result.value());
}

void register_screen_queries(shell::CommandRegistry& commands) {
  commands.add<>("cursor_pos", {}, [](Invocation& inv) {
    auto [x, y] = platform_for(inv, "cursor_pos")->cursor_position();
    return Json::array({x, y});
  });
  commands.add<>("foreground_fullscreen", {}, [](Invocation& inv) {
    return Json(platform_for(inv, "foreground_fullscreen")->foreground_fullscreen());
  });
}

void register_backup_files(shell::CommandRegistry& commands) {
  commands.add<std::string>("backup_read_file", {"path"}, [](Invocation&, std::string path) {
    return Json(value_or_throw(desktop::backup_read_file(path)));
  });
  commands.add<std::string, std::string>("backup_write_file", {"path", "contents"},
                                         [](Invocation&, std::string path, std::string contents) {
                                           value_or_throw(desktop::backup_write_file(path, contents));
                                           return Json(nullptr);
                                         });
}

void register_window_commands(shell::CommandRegistry& commands) {
  commands.add<std::optional<std::string>>("open_main_with_todo", {"id"},
                                           [](Invocation& inv, std::optional<std::string> id) {
                                             show_main_window(inv.app);
                                             if (id) {
                                               try {
                                                 inv.app.emit_to(kMainLabel, "jump-todo", Json(*id));
                                               } catch (...) {
                                               }
                                             }
                                             return Json(nullptr);
                                           });

  // The state is looked up before the argument is read, as the command is defined.
  commands.add_raw("set_drawer_tray_item", [](Invocation& inv, const Json& args, shell::Reply reply) {
    auto item = inv.app.state().get<DrawerTrayItem>();
    if (!item) {
      reply.error(shell::missing_state_text("set_drawer_tray_item", "DrawerTrayItem"));
      return;
    }
    bool enabled = false;
    try {
      enabled = shell::arg<bool>("set_drawer_tray_item", "enabled", args);
    } catch (const CommandError& e) {
      reply.error(e.what());
      return;
    }
    {
      std::unique_lock lock(item->mutex, std::try_to_lock);
      if (lock.owns_lock() && item->item) {
        try {
          item->item->tray->set_item_enabled(item->item->id, enabled);
        } catch (...) {
        }
      }
    }
    reply.ok(nullptr);
  });

  commands.add<std::optional<bool>>("set_window_theme", {"dark"}, [](Invocation& inv, std::optional<bool> dark) {
    // Only the main window's frame follows the page theme; the quick panel and the
    // process-wide preference (the pages' prefers-color-scheme) stay as they are.
    if (shell::Window* main = inv.app.window(kMainLabel)) {
      std::optional<shell::Theme> theme;
      if (dark) theme = *dark ? shell::Theme::Dark : shell::Theme::Light;
      try {
        main->set_theme(theme);
      } catch (...) {
      }
    }
    return Json(nullptr);
  });
}

template <class T>
Json webdav_answer(const webdav::WebdavResult<T>& result) {
  if (!result.ok()) throw CommandError(result.error());
  if constexpr (std::is_same_v<T, webdav::WebdavNull>) return Json(nullptr);
  else return Json(result.value());
}

// Network transfers run on the worker pool so the windows stay responsive.
void register_webdav(shell::CommandRegistry& commands) {
  using S = std::string;
  commands.add_async<S, S, S>("webdav_check", {"base", "username", "password"}, [](S base, S user, S pass) {
    return webdav_answer(webdav::webdav_check({std::move(base), std::move(user), std::move(pass)}));
  });
  commands.add_async<S, S, S, S, S>("webdav_upload", {"base", "username", "password", "file", "contents"},
                                    [](S base, S user, S pass, S file, S contents) {
                                      return webdav_answer(webdav::webdav_upload(
                                          {std::move(base), std::move(user), std::move(pass)}, file, contents));
                                    });
  commands.add_async<S, S, S, S>("webdav_download", {"base", "username", "password", "file"},
                                 [](S base, S user, S pass, S file) {
                                   return webdav_answer(webdav::webdav_download(
                                       {std::move(base), std::move(user), std::move(pass)}, file));
                                 });
}

}  // namespace

void register_commands(shell::CommandRegistry& commands) {
  register_screen_queries(commands);
  register_backup_files(commands);
  register_window_commands(commands);
  register_webdav(commands);
}

}  // namespace brisklist
