#include "shell/window_state.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shell/app.h"
#include "shell/json.h"
#include "shell/monitors.h"
#include "shell/paths.h"
#include "shell/replace_file.h"

namespace shell {

namespace {

// The size and place the window has now; callers decide when that is its normal state.
void note_bounds(SavedWindowState& s, Window& window) {
  Size size = window.inner_size();
  Point pos = window.outer_position();
  s.width = size.width;
  s.height = size.height;
  s.x = pos.x;
  s.y = pos.y;
}

}  // namespace

WindowStateFacility::WindowStateFacility(unsigned aspects, std::set<std::string> excluded, std::string file_name)
    : aspects_(aspects), excluded_(std::move(excluded)), file_name_(std::move(file_name)), monitors_(all_monitors) {}

std::map<std::string, SavedWindowState> WindowStateFacility::parse(const std::string& text) {
  std::map<std::string, SavedWindowState> states;
  Json doc = Json::parse(text, nullptr, false);
  if (!doc.is_object()) return states;
  for (auto& [label, v] : doc.items()) {
    if (!v.is_object()) continue;
    SavedWindowState s;
    try {
      s.x = v.value("x", 0);
      s.y = v.value("y", 0);
      s.width = v.value("width", 0);
      s.height = v.value("height", 0);
      s.maximized = v.value("maximized", false);
      s.visible = v.value("visible", true);
      s.decorated = v.value("decorated", true);
      s.fullscreen = v.value("fullscreen", false);
    } catch (const Json::exception&) {
      continue;  // a hand-edited entry of the wrong shape counts as no saved state
    }
    states[label] = s;
  }
  return states;
}

std::string WindowStateFacility::serialise(const std::map<std::string, SavedWindowState>& states) {
  Json doc = Json::object();
  for (const auto& [label, s] : states) {
    doc[label] = {{"x", s.x},
                  {"y", s.y},
                  {"width", s.width},
                  {"height", s.height},
                  {"maximized", s.maximized},
                  {"visible", s.visible},
                  {"decorated", s.decorated},
                  {"fullscreen", s.fullscreen}};
  }
  return doc.dump();
}

void WindowStateFacility::setup(App& app, CommandRegistry&) {
  app.state().manage(std::shared_ptr<WindowStateFacility>(this, [](WindowStateFacility*) {}));
  file_ = app_data_dir(app.config().identifier) / file_name_;
  std::ifstream in(file_);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    states_ = parse(text.str());
  }
}

void WindowStateFacility::window_event(App&, Window& window, const WindowEvent& event) {
  if (excluded_.count(window.label())) return;
  if (window.is_visible()) shown_.insert(window.label());
  if (event.kind != WindowEventKind::Resized && event.kind != WindowEventKind::Moved) return;
  // Remember the normal size and place as they change, so a window that is maximized
  // at exit comes back to them when restored.
  if (!window.is_visible() || window.is_maximized() || window.is_fullscreen() || window.is_minimized()) return;
  note_bounds(states_[window.label()], window);
}

void WindowStateFacility::windows_ready(App& app) {
  for (Window* w : app.windows()) {
    if (!excluded_.count(w->label())) restore(*w, aspects_);
  }
}

void WindowStateFacility::restore(Window& window, unsigned aspects) {
  if (excluded_.count(window.label())) throw std::runtime_error("window " + window.label() + " is not tracked");
  auto it = states_.find(window.label());
  if (it != states_.end()) {
    const SavedWindowState& s = it->second;
    const bool sized = (aspects & kStateSize) && s.width > 0 && s.height > 0;
    Rect saved{s.x, s.y, s.width, s.height};
    if (!sized) {
      const Size now = window.outer_size();
      saved.width = now.width;
      saved.height = now.height;
    }
    const std::vector<Monitor> monitors = monitors_ ? monitors_() : std::vector<Monitor>{};
    Rect fitted = saved;
    if (const Monitor* monitor = monitor_for(saved, monitors)) {
      // With the window's minimum, as showing it would grow it to that.
      fitted = fit_into(saved, work_area_of(*monitor), window.minimum_size(), monitor->scale_factor);
    }
    if (sized) window.set_size({fitted.width, fitted.height});
    // A place on a monitor that is gone: the window is placed anew, as at a first start.
    if ((aspects & kStatePosition) && on_some_monitor(saved, monitors)) window.set_position({fitted.x, fitted.y});
    if ((aspects & kStateMaximized) && s.maximized) window.maximize();
    if ((aspects & kStateFullscreen) && s.fullscreen) window.set_fullscreen(true);
  }
  const bool saved_hidden = it != states_.end() && !it->second.visible;
  if ((aspects & kStateVisible) && !saved_hidden) {
    window.show();
    window.set_focus();
    shown_.insert(window.label());
  }
}

void WindowStateFacility::capture(App& app, Window& window) {
  const bool known = states_.count(window.label()) > 0;
  // A window that never showed in this run (one kept hidden by a start in the
  // background) was not hidden by the user: what was saved before still holds.
  if (!window.is_visible() && !shown_.count(window.label())) return;
  SavedWindowState& s = states_[window.label()];
  s.maximized = window.is_maximized();
  s.fullscreen = window.is_fullscreen();
  s.visible = window.is_visible();
  s.decorated = window.is_decorated();
  // The size and place of the normal state, so a maximized window restores to it. A
  // hidden window reports where it would be placed anew, not where it was: keep what
  // was noted while it showed (or read from the file).
  // Without a display the window's place cannot be asked: keep the bounds noted from
  // its last move or resize.
  if (app.display_lost()) return;
  if (!s.maximized && !s.fullscreen && !window.is_minimized() && (s.visible || !known)) {
    note_bounds(s, window);
  }
}

void WindowStateFacility::exit_requested(App& app) {
  for (Window* w : app.windows()) {
    if (!excluded_.count(w->label())) capture(app, *w);
  }
  captured_at_exit_ = true;
}

void WindowStateFacility::save(App& app) {
  if (!captured_at_exit_) {
    for (Window* w : app.windows()) {
      if (!excluded_.count(w->label())) capture(app, *w);
    }
  }
  try {
    ensure_dir(file_.parent_path());
    // Replaced whole: a crash or a full disk while writing keeps the last good state.
    (void)replace_file(file_, serialise(states_), new_file_mode());
  } catch (const std::exception&) {
    // Losing the window's place is not worth failing the exit over.
  }
}

void WindowStateFacility::exit_notice(App& app) { save(app); }

}  // namespace shell
