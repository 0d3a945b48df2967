#include "lib/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

namespace brisklist::desktop {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

void apply(unsigned value) {
  auto dark = prefers_dark_from_portal_value(value);
  GtkSettings* settings = gtk_settings_get_default();
  if (dark && settings) g_object_set(settings, "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE, nullptr);
}

// ReadOne answers the value in one variant; the older Read nests it once more.
std::optional<unsigned> unpack(GVariant* value) {
  GVariant* current = g_variant_ref(value);
  while (current && g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  std::optional<unsigned> result;
  if (current && g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) result = g_variant_get_uint32(current);
  if (current) g_variant_unref(current);
  return result;
}

std::optional<unsigned> read_value(GDBusConnection* bus) {
  for (const char* method : {"ReadOne", "Read"}) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kSettingsInterface, method,
                                                  g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (!reply) {
      g_clear_error(&error);
      continue;
    }
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    auto value = unpack(boxed);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return value;
  }
  return std::nullopt;
}

class PortalFollower final : public ColorSchemeFollower {
 public:
  explicit PortalFollower(GDBusConnection* bus) : bus_(bus) {
    subscription_ = g_dbus_connection_signal_subscribe(bus_, kPortalName, kSettingsInterface, "SettingChanged",
                                                       kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &PortalFollower::on_changed, nullptr, nullptr);
  }
  ~PortalFollower() override {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }

 private:
  static void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                         gpointer) {
    // A signal of another shape would abort in g_variant_get.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const char *ns = nullptr, *key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (value && std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0)
      if (auto v = unpack(value)) apply(*v);
    if (value) g_variant_unref(value);
  }

  GDBusConnection* bus_;
  guint subscription_ = 0;
};

}  // namespace

std::optional<bool> prefers_dark_from_portal_value(unsigned value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

std::unique_ptr<ColorSchemeFollower> follow_color_scheme() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  if (auto value = read_value(bus)) apply(*value);
  return std::make_unique<PortalFollower>(bus);
}

}  // namespace brisklist::desktop
