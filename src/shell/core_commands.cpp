// The facilities every window has: app (identity), path, event and window.
#include <glib.h>

#include <filesystem>

#include "shell/gtk_app.h"
#include "shell/monitors.h"
#include "shell/paths.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Looks a window up by the label the page passed, which may name any window and not only the
// caller; an unknown label becomes the page's "window not found" rejection.
Window& target_window(Invocation& inv, const std::string& label) {
  Window* w = inv.app.window(label);
  if (!w) throw CommandError("window not found");
  return *w;
}

// g_get_user_special_dir yields null when it knows no folder for `which`; the folder is then
// assumed to sit under the home directory, for example Downloads under it.
fs::path special_dir(GUserDirectory which, const char* fallback) {
  if (const char* dir = g_get_user_special_dir(which)) return dir;
  return fs::path(g_get_home_dir()) / fallback;
}

// Name, version and identifier are copied from the config into the handlers when they are
// registered, so each call answers the same value without touching the app.
void register_app(GtkApp& app, CommandRegistry& c) {
  const auto& cfg = app.config();
  c.add("plugin:app|name", {}, [name = cfg.name](Invocation&) { return Json(name); });
  c.add("plugin:app|version", {}, [version = cfg.version](Invocation&) { return Json(version); });
  c.add("plugin:app|identifier", {}, [id = cfg.identifier](Invocation&) { return Json(id); });
  c.add("plugin:app|supports_multiple_windows", {}, [](Invocation&) { return Json(true); });
}

// The identifier is copied into the resolver once, for the directories that depend on it; the
// other directories come from GLib.
void register_path(GtkApp& app, CommandRegistry& c) {
  c.add<std::string>("plugin:path|resolve_directory", {"directory"},
                     [id = app.config().identifier](Invocation&, std::string directory) {
                       fs::path dir;
                       // The three app directories all resolve to the same folder.
                       if (directory == "AppData" || directory == "AppLocalData" || directory == "AppConfig") {
                         dir = app_data_dir(id);
                       } else if (directory == "Home") {
                         dir = g_get_home_dir();
                       } else if (directory == "Download") {
                         dir = special_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
                       } else if (directory == "Document") {
                         dir = special_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents");
                       } else if (directory == "Desktop") {
                         dir = special_dir(G_USER_DIRECTORY_DESKTOP, "Desktop");
                       } else if (directory == "AppCache") {
                         dir = web_cache_dir(id);
                       } else if (directory == "Temp") {
                         dir = g_get_tmp_dir();
                       } else {
                         // Any name outside this list, including one that differs only in case,
                         // rejects the call.
                         throw CommandError("unknown path");
                       }
                       return Json(dir.string());
                     });
  // Appending with /= lets an absolute part replace everything before it: ["a", "/b", "c"] gives
  // "/b/c", and an empty list gives an empty string.
  c.add<std::vector<std::string>>("plugin:path|join", {"paths"}, [](Invocation&, std::vector<std::string> parts) {
    fs::path joined;
    for (const auto& p : parts) joined /= p;
    return Json(joined.string());
  });
  // Starts at the process's current directory, so relative parts resolve against it, and
  // normalizes without touching the filesystem: with /home/u current, ["x", "../y"] gives
  // "/home/u/y".
  c.add<std::vector<std::string>>("plugin:path|resolve", {"paths"}, [](Invocation&, std::vector<std::string> parts) {
    fs::path joined = fs::current_path();
    for (const auto& p : parts) joined /= p;
    return Json(joined.lexically_normal().string());
  });
  // Purely textual: "a/./b/../c" gives "a/c", and links are not followed.
  c.add<std::string>("plugin:path|normalize", {"path"}, [](Invocation&, std::string path) {
    return Json(fs::path(path).lexically_normal().string());
  });
  c.add<std::string>("plugin:path|basename", {"path"}, [](Invocation&, std::string path) {
    fs::path p(path);
    // A trailing separator leaves an empty filename, so the name is taken from the path without
    // it: "/a/b/" gives "b".
    if (!p.has_filename()) p = p.parent_path();
    return Json(p.filename().string());
  });
  c.add<std::string>("plugin:path|dirname", {"path"}, [](Invocation&, std::string path) {
    return Json(fs::path(path).parent_path().string());
  });
  c.add<std::string>("plugin:path|extname", {"path"}, [](Invocation&, std::string path) {
    // extension() keeps the dot and finds none in a name that only starts with one, so "x.tar.gz"
    // answers "gz" while ".bashrc" and "x" reject the call.
    std::string ext = fs::path(path).extension().string();
    if (ext.empty()) throw CommandError("path has no extension");
    return Json(ext.substr(1));
  });
  c.add<std::string>("plugin:path|is_absolute", {"path"}, [](Invocation&, std::string path) {
    return Json(fs::path(path).is_absolute());
  });
}

void register_event(GtkApp& app, CommandRegistry& c) {
  // The handlers keep a plain pointer to the app, so they must not run after the app is gone.
  GtkApp* a = &app;
  c.add<std::string, std::int64_t>("plugin:event|listen", {"event", "handler"},
                                   [a](Invocation& inv, std::string event, std::int64_t handler) {
                                     // Listeners are recorded under the calling window's label,
                                     // and the handler id is echoed back to the page.
                                     a->page_listen(inv.label, event, handler);
                                     return Json(handler);
                                   });
  c.add<std::string, std::int64_t>("plugin:event|unlisten", {"event", "handler"},
                                   [a](Invocation& inv, std::string event, std::int64_t handler) {
                                     a->page_unlisten(inv.label, event, handler);
                                     return Json(nullptr);
                                   });
  c.add<std::string, std::optional<Json>>("plugin:event|emit", {"event", "payload"},
                                          [a](Invocation&, std::string event, std::optional<Json> payload) {
                                            // A missing payload is sent as JSON null, and no
                                            // target window is named.
                                            a->page_emit(std::nullopt, event, payload.value_or(nullptr));
                                            return Json(nullptr);
                                          });
  c.add<std::string, std::string, std::optional<Json>>(
      "plugin:event|emit_to", {"target", "event", "payload"},
      [a](Invocation&, std::string target, std::string event, std::optional<Json> payload) {
        // Same as emit, except that the target label is passed on.
        a->page_emit(target, event, payload.value_or(nullptr));
        return Json(nullptr);
      });
}

// A size or position argument: {type: "Physical"|"Logical", …}; logical values are
// scaled by the window's factor.
double scaled(const Json& value, const char* key, double scale, const std::string& cmd) {
  // A non-object, an unknown type, or a missing or non-numeric field each rejects with the
  // command's invalid-arguments text; a missing type counts as Physical.
  if (!value.is_object()) throw CommandError(invalid_args_text(cmd, "value", "expected an object"));
  auto type = value.value("type", std::string("Physical"));
  if (type != "Physical" && type != "Logical") {
    throw CommandError(invalid_args_text(cmd, "value", "unknown variant `" + type + "`"));
  }
  auto it = value.find(key);
  if (it == value.end() || !it->is_number()) {
    throw CommandError(invalid_args_text(cmd, "value", std::string("missing field `") + key + "`"));
  }
  // Logical values are multiplied by the window's scale: width 400 at scale 1.5 gives 600, while a
  // Physical 400 stays 400.
  return type == "Logical" ? it->get<double>() * scale : it->get<double>();
}

// Commands here find their window and monitors through the invocation, so registration needs no
// app.
void register_window(CommandRegistry& c) {
  using Op = void (Window::*)();
  // Each row becomes a command taking only a label. internal_toggle_maximize is a second name for
  // toggle_maximize, and close goes through request_close so the window-event hook can still keep
  // the window open.
  const std::pair<const char*, Op> actions[] = {
      {"minimize", &Window::minimize},
      {"toggle_maximize", &Window::toggle_maximize},
      {"internal_toggle_maximize", &Window::toggle_maximize},
      {"close", &Window::request_close},
      {"hide", &Window::hide},
      {"show", &Window::show},
      {"set_focus", &Window::set_focus},
      {"start_dragging", &Window::start_dragging},
  };
  for (const auto& [name, op] : actions) {
    // The member pointer is captured by value, since the local table is gone once registration
    // returns.
    c.add<std::string>(std::string("plugin:window|") + name, {"label"}, [op](Invocation& inv, std::string label) {
      (target_window(inv, label).*op)();
      return Json(nullptr);
    });
  }
  using Query = bool (Window::*)() const;
  // Boolean state queries, registered the same way as the actions above.
  const std::pair<const char*, Query> queries[] = {
      {"is_maximized", &Window::is_maximized},   {"is_visible", &Window::is_visible},
      {"is_focused", &Window::is_focused},       {"is_fullscreen", &Window::is_fullscreen},
      {"is_minimized", &Window::is_minimized},   {"is_decorated", &Window::is_decorated},
      {"is_resizable", &Window::is_resizable},   {"is_always_on_top", &Window::is_always_on_top},
  };
  for (const auto& [name, query] : queries) {
    c.add<std::string>(std::string("plugin:window|") + name, {"label"}, [query](Invocation& inv, std::string label) {
      return Json((target_window(inv, label).*query)());
    });
  }
  // These answer true for any existing window; target_window is called only so that an unknown
  // label still rejects.
  for (const char* name : {"is_maximizable", "is_minimizable", "is_closable", "is_enabled"}) {
    c.add<std::string>(std::string("plugin:window|") + name, {"label"}, [name](Invocation& inv, std::string label) {
      target_window(inv, label);
      return Json(true);
    });
  }
  c.add<std::string>("plugin:window|outer_position", {"label"},
                     [](Invocation& inv, std::string label) { return to_json(target_window(inv, label).outer_position()); });
  c.add<std::string>("plugin:window|inner_position", {"label"},
                     [](Invocation& inv, std::string label) { return to_json(target_window(inv, label).inner_position()); });
  c.add<std::string>("plugin:window|outer_size", {"label"},
                     [](Invocation& inv, std::string label) { return to_json(target_window(inv, label).outer_size()); });
  c.add<std::string>("plugin:window|inner_size", {"label"},
                     [](Invocation& inv, std::string label) { return to_json(target_window(inv, label).inner_size()); });
  c.add<std::string>("plugin:window|scale_factor", {"label"},
                     [](Invocation& inv, std::string label) { return Json(target_window(inv, label).scale_factor()); });
  c.add<std::string>("plugin:window|title", {"label"},
                     [](Invocation& inv, std::string label) { return Json(target_window(inv, label).title()); });
  c.add<std::string>("plugin:window|theme", {"label"}, [](Invocation& inv, std::string label) {
    return Json(target_window(inv, label).theme() == Theme::Dark ? "dark" : "light");
  });
  c.add<std::string>("plugin:window|current_monitor", {"label"}, [](Invocation& inv, std::string label) {
    auto m = target_window(inv, label).current_monitor();
    return m ? to_json(*m) : Json(nullptr);
  });
  c.add("plugin:window|primary_monitor", {}, [](Invocation& inv) {
    auto m = inv.app.primary_monitor();
    return m ? to_json(*m) : Json(nullptr);
  });
  c.add("plugin:window|available_monitors", {}, [](Invocation& inv) {
    Json list = Json::array();
    for (const auto& m : inv.app.available_monitors()) list.push_back(to_json(m));
    return list;
  });
  c.add<double, double>("plugin:window|monitor_from_point", {"x", "y"}, [](Invocation&, double x, double y) {
    // int() truncates toward zero, so 10.9 becomes 10 and -0.5 becomes 0 before the lookup.
    auto m = monitor_at({int(x), int(y)});
    return m ? to_json(*m) : Json(nullptr);
  });
  c.add("plugin:window|cursor_position", {}, [](Invocation&) { return to_json(cursor_position()); });
  c.add("plugin:window|get_all_windows", {}, [](Invocation& inv) {
    Json labels = Json::array();
    // Labels are listed in the order the app gives its windows.
    for (Window* w : inv.app.windows()) labels.push_back(w->label());
    return labels;
  });
  c.add<std::string, Json>("plugin:window|set_size", {"label", "value"},
                           [](Invocation& inv, std::string label, Json value) {
                             Window& w = target_window(inv, label);
                             // Logical sizes use the target window's own scale, so the same
                             // logical value gives different physical sizes in windows of
                             // different scales.
                             const double scale = w.scale_factor();
                             const std::string cmd = "plugin:window|set_size";
                             // Each scaled value is rounded to the nearest pixel: logical 333 at
                             // scale 1.25 is 416.25, set as 416.
                             w.set_size({int(std::lround(scaled(value, "width", scale, cmd))),
                                         int(std::lround(scaled(value, "height", scale, cmd)))});
                             return Json(nullptr);
                           });
  c.add<std::string, Json>("plugin:window|set_position", {"label", "value"},
                           [](Invocation& inv, std::string label, Json value) {
                             Window& w = target_window(inv, label);
                             const double scale = w.scale_factor();
                             const std::string cmd = "plugin:window|set_position";
                             // Position takes the same object form, with x and y in place of width
                             // and height.
                             w.set_position({int(std::lround(scaled(value, "x", scale, cmd))),
                                             int(std::lround(scaled(value, "y", scale, cmd)))});
                             return Json(nullptr);
                           });
}

}  // namespace

// Registers the four groups in turn; only the first three read the app at registration.
void register_core_commands(GtkApp& app, CommandRegistry& commands) {
  register_app(app, commands);
  register_path(app, commands);
  register_event(app, commands);
  register_window(commands);
}

}  // namespace shell
