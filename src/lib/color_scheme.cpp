#include "lib/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

#include "shell/glib_ptr.h"

namespace brisklist::desktop {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// A desktop without the portal must not hold up the start for long.
constexpr int kPortalTimeoutMs = 1000;

using shell::GVariantPtr;

void apply(unsigned value) {
  auto dark = prefers_dark_from_portal_value(value);
  GtkSettings* settings = gtk_settings_get_default();
  if (dark && settings) g_object_set(settings, "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE, nullptr);
}

// ReadOne answers the value in one variant; the older Read nests it once more.
std::optional<unsigned> unpack(GVariant* value) {
  GVariantPtr current(value ? g_variant_ref(value) : nullptr);
  while (current && g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
    current.reset(g_variant_get_variant(current.get()));
  }
  if (current && g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(current.get());
  return std::nullopt;
}

std::optional<unsigned> read_value(GDBusConnection* bus) {
  for (const char* method : {"ReadOne", "Read"}) {
    GVariantPtr reply(g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kSettingsInterface, method,
                                                  g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, nullptr));
    if (!reply) continue;
    GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    return unpack(boxed.get());
  }
  return std::nullopt;
}

class PortalFollower final : public ColorSchemeFollower {
 public:
  explicit PortalFollower(shell::GObjectPtr<GDBusConnection> bus) : bus_(std::move(bus)) {
    subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kPortalName, kSettingsInterface, "SettingChanged",
                                                       kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &PortalFollower::on_changed, nullptr, nullptr);
  }
  ~PortalFollower() override { g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_); }

 private:
  static void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                         gpointer) {
    // A signal of another shape would abort in g_variant_get.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const char *ns = nullptr, *key = nullptr;
    GVariant* raw_value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &raw_value);
    GVariantPtr value(raw_value);
    if (value && std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
      if (auto v = unpack(value.get())) apply(*v);
    }
  }

  shell::GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace

std::optional<bool> prefers_dark_from_portal_value(unsigned value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

std::unique_ptr<ColorSchemeFollower> follow_color_scheme() {
  shell::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return nullptr;
  if (auto value = read_value(bus.get())) apply(*value);
  return std::make_unique<PortalFollower>(std::move(bus));
}

}  // namespace brisklist::desktop
