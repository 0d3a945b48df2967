// libayatana-appindicator, loaded on first use (see lib/on_demand_library.h): the
// StatusNotifier tray needs it only once the desktop turns out to run a
// StatusNotifier host, and an XEmbed tray never does. The library is a dependency
// of the package; should it be missing all the same, no indicator is made.
#include <libayatana-appindicator/app-indicator.h>

#include "shell/on_demand_library.h"

namespace {

shell::OnDemandLibrary& libindicator() {
  static shell::OnDemandLibrary library("libayatana-appindicator3.so.1");
  return library;
}

// The library's own `name`, looked up once.
#define LIBINDICATOR(name) static auto* const real = libindicator().function<decltype(name)>(#name)

}  // namespace

extern "C" {

AppIndicator* app_indicator_new(const gchar* id, const gchar* icon_name, AppIndicatorCategory category) {
  LIBINDICATOR(app_indicator_new);
  return real ? real(id, icon_name, category) : nullptr;
}

void app_indicator_set_status(AppIndicator* self, AppIndicatorStatus status) {
  LIBINDICATOR(app_indicator_set_status);
  if (real) real(self, status);
}

void app_indicator_set_title(AppIndicator* self, const gchar* title) {
  LIBINDICATOR(app_indicator_set_title);
  if (real) real(self, title);
}

void app_indicator_set_menu(AppIndicator* self, GtkMenu* menu) {
  LIBINDICATOR(app_indicator_set_menu);
  if (real) real(self, menu);
}

}  // extern "C"
