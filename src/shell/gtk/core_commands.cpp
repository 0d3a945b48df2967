// The facilities every window has: app (identity), path, event and window.
#include <glib.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>

#include "shell/events.h"
#include "shell/gtk_app.h"
#include "shell/json_text.h"
#include "shell/monitors.h"
#include "shell/paths.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The answer of `use(Window&)` for the labelled window; "window not found" when there is none.
template <class F>
Result<Json> on_window(Invocation& inv, const std::string& label, F&& use) {
  // The label is looked up on every call, so a window that has closed answers NotFound.
  // detail::to_answer takes what `use` returns, either a plain Json or a Result<Json>.
  Window* w = inv.app.window(label);
  if (!w) return fail("window not found", ErrorKind::NotFound);
  return detail::to_answer(use(*w));
}

// GLib's XDG user folder when one is configured; otherwise the fallback under home. For example,
// with no download folder set, Download gives $HOME/Downloads.
fs::path special_dir(GUserDirectory which, const char* fallback) {
  if (const char* dir = g_get_user_special_dir(which)) return dir;
  return fs::path(g_get_home_dir()) / fallback;
}

// The values are copied out of the configuration when the commands are registered, so each call
// answers the same text.
void register_app(GtkApp& app, CommandRegistry& c) {
  const auto& cfg = app.config();
  c.add("plugin:app|name", {}, [name = cfg.name](Invocation&) { return Json(name); });
  c.add("plugin:app|version", {}, [version = cfg.version](Invocation&) { return Json(version); });
  c.add("plugin:app|identifier", {}, [id = cfg.identifier](Invocation&) { return Json(id); });
  c.add("plugin:app|supports_multiple_windows", {}, [](Invocation&) { return Json(true); });
}

// The folder a page names ("AppData", "Download", …); nothing for an unknown name.
std::optional<fs::path> named_directory(const std::string& id, const std::string& name) {
  // These three names all answer the same folder.
  if (name == "AppData" || name == "AppLocalData" || name == "AppConfig") return app_data_dir(id);
  if (name == "AppCache") return web_cache_dir(id);
  if (name == "Home") return fs::path(g_get_home_dir());
  if (name == "Download") return special_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
  if (name == "Document") return special_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents");
  if (name == "Desktop") return special_dir(G_USER_DIRECTORY_DESKTOP, "Desktop");
  if (name == "Temp") return fs::path(g_get_tmp_dir());
  return std::nullopt;
}

void register_path(GtkApp& app, CommandRegistry& c) {
  c.add<std::string>("plugin:path|resolve_directory", {"directory"},
                     [id = app.config().identifier](Invocation&, std::string directory) -> Result<std::string> {
                       auto dir = named_directory(id, directory);
                       if (!dir) return fail("unknown path", ErrorKind::NotFound);
                       return dir->string();
                     });
  // Joined with std::filesystem's /=, so an absolute part replaces everything before it: ["a",
  // "/b"] gives "/b". An empty list gives "".
  c.add<std::vector<std::string>>("plugin:path|join", {"paths"}, [](Invocation&, std::vector<std::string> parts) {
    fs::path joined;
    for (const auto& p : parts) joined /= p;
    return Json(joined.string());
  });
  c.add<std::vector<std::string>>("plugin:path|resolve", {"paths"}, [](Invocation&, std::vector<std::string> parts) {
    // Starts from the process's working folder and is normalised lexically only, without following
    // links. For example, ["x", "..", "y"] under /w gives "/w/y".
    fs::path joined = fs::current_path();
    for (const auto& p : parts) joined /= p;
    return Json(joined.lexically_normal().string());
  });
  c.add<std::string>("plugin:path|normalize", {"path"},
                     [](Invocation&, std::string path) { return Json(fs::path(path).lexically_normal().string()); });
  c.add<std::string>("plugin:path|basename", {"path"}, [](Invocation&, std::string path) {
    fs::path p(path);
    // A trailing separator leaves no filename: "/a/b/" becomes "/a/b", so the answer is "b".
    if (!p.has_filename()) p = p.parent_path();
    return Json(p.filename().string());
  });
  c.add<std::string>("plugin:path|dirname", {"path"},
                     [](Invocation&, std::string path) { return Json(fs::path(path).parent_path().string()); });
  c.add<std::string>("plugin:path|extname", {"path"}, [](Invocation&, std::string path) -> Result<std::string> {
    // extension() includes the dot, and substr(1) drops it: "a.tar.gz" answers "gz". A name with
    // no extension fails; so does a dotfile like ".bashrc", whose whole name counts as its stem.
    std::string ext = fs::path(path).extension().string();
    if (ext.empty()) return fail("path has no extension");
    return ext.substr(1);
  });
  c.add<std::string>("plugin:path|is_absolute", {"path"},
                     [](Invocation&, std::string path) { return Json(fs::path(path).is_absolute()); });
}

// A page's event goes to every window as a script that the main thread builds and
// hands over whole: its payload's text is bounded (EventRouter::kPayloadLimit).
// The payload is measured where it lies in the request, before any copy of it, and
// its count stops at the limit: a payload of many MiB costs no more than one at it.
Json bounded_payload(const std::string& cmd, const Json& args) {
  // Arguments that are not an object, or that have no payload or a null payload, give a null
  // payload rather than an error.
  const auto found = args.is_object() ? args.find("payload") : args.end();
  if (!args.is_object() || found == args.end() || found->is_null()) return Json(nullptr);
  // Oversized text throws CommandError, which the emit handler below catches and answers as
  // invalid args.
  if (!json_text_size_within(*found, EventRouter::kPayloadLimit)) {
    throw CommandError(fail(
        invalid_args_text(cmd, "payload", "more than " + std::to_string(EventRouter::kPayloadLimit) + " bytes of text"),
        ErrorKind::InvalidArgs));
  }
  // The copy is made only once the size is known to be within the limit.
  return *found;
}

void register_event(GtkApp& app, CommandRegistry& c) {
  // The handlers keep a raw pointer to the app, so they must not be called after the app is gone.
  GtkApp* a = &app;
  c.add<std::string, std::int64_t>("plugin:event|listen", {"event", "handler"},
                                   [a](Invocation& inv, std::string event, std::int64_t handler) {
                                     // The page's own handler id is answered back unchanged.
                                     a->page_listen(inv.label, event, handler);
                                     return Json(handler);
                                   });
  c.add<std::string, std::int64_t>("plugin:event|unlisten", {"event", "handler"},
                                   [a](Invocation& inv, std::string event, std::int64_t handler) {
                                     a->page_unlisten(inv.label, event, handler);
                                     return Json(nullptr);
                                   });
  // Arguments read in key order, as for the other commands; a bad one is answered
  // with its invalid-args text and kind.
  const auto emit = [a](std::string cmd, bool targeted) {
    return [a, cmd, targeted](Invocation&, const Json& args, Reply reply) {
      try {
        std::optional<std::string> target;
        if (targeted) target = arg<std::string>(cmd, "target", args);
        auto event = arg<std::string>(cmd, "event", args);
        // page_emit sends the event to the target window, or to every window when there is no
        // target, and then to the native listeners.
        a->page_emit(target, event, bounded_payload(cmd, args));
        reply.ok(nullptr);
      } catch (const CommandError& e) {
        // Any CommandError from reading the arguments or from bounded_payload becomes the error
        // reply, so the request is always answered.
        reply.error(e.error());
      }
    };
  };
  c.add_raw("plugin:event|emit", emit("plugin:event|emit", false));
  c.add_raw("plugin:event|emit_to", emit("plugin:event|emit_to", true));
}

// A size or position argument: {type: "Physical"|"Logical", …}; logical values are
// scaled by the window's factor.
Result<double> scaled(const Json& value, const char* key, double scale, const std::string& cmd) {
  // Every failure names "value" as the bad argument, whichever coordinate is wrong.
  auto invalid = [&](const std::string& reason) {
    return fail(invalid_args_text(cmd, "value", reason), ErrorKind::InvalidArgs);
  };
  if (!value.is_object()) return invalid("expected an object");
  // A missing "type" counts as Physical.
  auto type = value.value("type", std::string("Physical"));
  if (type != "Physical" && type != "Logical") return invalid("unknown variant `" + type + "`");
  auto it = value.find(key);
  if (it == value.end() || !it->is_number()) return invalid(std::string("missing field `") + key + "`");
  // For example, {type: "Logical", width: 400} at a scale of 2 gives 800, while a Physical value
  // is taken as is.
  return type == "Logical" ? it->get<double>() * scale : it->get<double>();
}

// Both coordinates of a size or position argument, in physical pixels.
Result<std::pair<double, double>> scaled_pair(const Json& value, const char* first, const char* second, double scale,
                                              const std::string& cmd) {
  auto a = scaled(value, first, scale, cmd);
  // The first failure is returned at once; the second coordinate is only read when the first one
  // is valid.
  if (!a) return a.failure();
  auto b = scaled(value, second, scale, cmd);
  if (!b) return b.failure();
  return std::pair{a.value(), b.value()};
}

// Registers `plugin:window|<name>` taking the window's label: `use(Window&)` gives the answer.
template <class F>
void add_window_command(CommandRegistry& c, const std::string& name, F use) {
  // Each such command takes just the label; a label with no window fails before `use` runs.
  c.add<std::string>("plugin:window|" + name, {"label"},
                     [use](Invocation& inv, std::string label) { return on_window(inv, label, use); });
}

void register_window_actions(CommandRegistry& c) {
  using Op = void (Window::*)();
  // Both toggle names map to the same member, and "close" goes through request_close rather than
  // closing the window outright.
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
    // The member pointer is captured by value, so each command keeps its own operation after the
    // table goes out of scope.
    add_window_command(c, name, [op](Window& w) {
      (w.*op)();
      return Json(nullptr);
    });
  }
}

void register_window_queries(CommandRegistry& c) {
  using Query = bool (Window::*)() const;
  const std::pair<const char*, Query> queries[] = {
      {"is_maximized", &Window::is_maximized}, {"is_visible", &Window::is_visible},
      {"is_focused", &Window::is_focused},     {"is_fullscreen", &Window::is_fullscreen},
      {"is_minimized", &Window::is_minimized}, {"is_decorated", &Window::is_decorated},
      {"is_resizable", &Window::is_resizable}, {"is_always_on_top", &Window::is_always_on_top},
  };
  for (const auto& [name, query] : queries) {
    add_window_command(c, name, [query](Window& w) { return Json((w.*query)()); });
  }
  // Our windows never turn these off; the label must still name a window.
  for (const char* name : {"is_maximizable", "is_minimizable", "is_closable", "is_enabled"}) {
    // The argument is ignored, but going through add_window_command means an unknown label still
    // fails with NotFound.
    add_window_command(c, name, [](Window&) { return Json(true); });
  }
  add_window_command(c, "scale_factor", [](Window& w) { return Json(w.scale_factor()); });
  add_window_command(c, "title", [](Window& w) { return Json(w.title()); });
  // Any theme other than Dark is answered as "light".
  add_window_command(c, "theme", [](Window& w) { return Json(w.theme() == Theme::Dark ? "dark" : "light"); });
  c.add("plugin:window|get_all_windows", {}, [](Invocation& inv) {
    Json labels = Json::array();
    // Only the labels are listed, in the order App::windows gives them.
    for (Window* w : inv.app.windows()) labels.push_back(w->label());
    return labels;
  });
}

void register_window_geometry(CommandRegistry& c) {
  add_window_command(c, "outer_position", [](Window& w) { return to_json(w.outer_position()); });
  add_window_command(c, "inner_position", [](Window& w) { return to_json(w.inner_position()); });
  add_window_command(c, "outer_size", [](Window& w) { return to_json(w.outer_size()); });
  add_window_command(c, "inner_size", [](Window& w) { return to_json(w.inner_size()); });
  c.add<std::string, Json>(
      "plugin:window|set_size", {"label", "value"}, [](Invocation& inv, std::string label, Json value) {
        return on_window(inv, label, [&](Window& w) -> Result<Json> {
          // The scale factor is read from the window being resized at the moment of the call, so
          // logical sizes follow that window's monitor.
          auto size = scaled_pair(value, "width", "height", w.scale_factor(), "plugin:window|set_size");
          if (!size) return size.failure();
          // The physical size is clamped against the app's current list of monitors before it is
          // applied.
          w.set_size(clamp_size(size.value().first, size.value().second, inv.app.available_monitors()));
          return Json(nullptr);
        });
      });
  c.add<std::string, Json>(
      "plugin:window|set_position", {"label", "value"}, [](Invocation& inv, std::string label, Json value) {
        return on_window(inv, label, [&](Window& w) -> Result<Json> {
          auto place = scaled_pair(value, "x", "y", w.scale_factor(), "plugin:window|set_position");
          if (!place) return place.failure();
          // The position goes through the same clamping, here with clamp_position.
          w.set_position(clamp_position(place.value().first, place.value().second, inv.app.available_monitors()));
          return Json(nullptr);
        });
      });
}

void register_monitors(CommandRegistry& c) {
  add_window_command(c, "current_monitor", [](Window& w) {
    auto m = w.current_monitor();
    // A window that no monitor can be found for answers null rather than an error.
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
    // int() truncates toward zero: 10.9 becomes 10, and -0.5 becomes 0.
    auto m = monitor_at({int(x), int(y)});
    return m ? to_json(*m) : Json(nullptr);
  });
  c.add("plugin:window|cursor_position", {}, [](Invocation&) { return to_json(cursor_position()); });
}

}  // namespace

// Every group adds into the same registry, one after another in this order.
void register_core_commands(GtkApp& app, CommandRegistry& commands) {
  register_app(app, commands);
  register_path(app, commands);
  register_event(app, commands);
  register_window_actions(commands);
  register_window_queries(commands);
  register_window_geometry(commands);
  register_monitors(commands);
}

}  // namespace shell
