/*
 * Follows the desktop's light or dark preference through the XDG desktop portal's Settings
 * interface on the session bus. The follower connects to the bus asynchronously, subscribes to
 * SettingChanged for the appearance colour scheme, then asks for the current value with ReadOne,
 * or with Read if ReadOne fails. Answers and change signals are both reduced by unpack and
 * prefers_dark_from_portal_value before they reach the caller's callback. One cancellable ties
 * every pending call to the follower's lifetime.
 */
#include "lib/color_scheme.h"

#include <gio/gio.h>

#include <cstring>

#include "shell/glib_ptr.h"

namespace brisklist::desktop {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

using shell::GErrorPtr;
using shell::GObjectPtr;
using shell::GVariantPtr;

// ReadOne answers the value in one variant; the older Read nests it once more.
std::optional<unsigned> unpack(GVariant* value) {
  // The caller keeps its own reference, so a new one is taken here for the owning pointer to
  // release. A Read answer holding a variant inside a variant, wrapped around a uint32, loses one
  // layer on each pass of the loop.
  GVariantPtr current(value ? g_variant_ref(value) : nullptr);
  while (current && g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
    current.reset(g_variant_get_variant(current.get()));
  }
  if (current && g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(current.get());
  return std::nullopt;
}

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

class PortalFollower final : public ColorSchemeFollower {
 public:
  explicit PortalFollower(std::function<void(std::optional<bool>)> on_change)
      : on_change_(std::move(on_change)), cancel_(g_cancellable_new()) {
    // `this` goes to GLib as a raw pointer; the cancellable in the destructor is what stops it
    // from being used after the follower has gone.
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), &PortalFollower::on_bus, this);
  }
  ~PortalFollower() override {
    // Pending calls end with "cancelled" and never reach this object again.
    g_cancellable_cancel(cancel_.get());
    // subscription_ is set only once the bus has arrived, so without a bus there is nothing to
    // unsubscribe.
    if (bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  }

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self_ptr) {
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
    GErrorPtr failure(error);
    if (!bus) return;  // cancelled, or no session bus: nothing to follow
    auto* self = static_cast<PortalFollower*>(self_ptr);
    self->bus_ = std::move(bus);
    GDBusConnection* connection = self->bus_.get();
    self->subscription_ = g_dbus_connection_signal_subscribe(
        connection, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalFollower::on_changed, self, nullptr);
    // The subscription is made before the first read, so a change that comes while the read is
    // still pending is not lost.
    self->read("ReadOne");
  }

  void read(const char* method) {
    // No time-out of our own: nothing waits for the answer.
    g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kSettingsInterface, method,
                           g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancel_.get(), std::strcmp(method, "ReadOne") == 0 ? &on_read_one : &on_read, this);
  }

  static void on_read_one(GObject* source, GAsyncResult* result, gpointer self_ptr) {
    answered(source, result, self_ptr, true);
  }
  static void on_read(GObject* source, GAsyncResult* result, gpointer self_ptr) {
    answered(source, result, self_ptr, false);
  }

  static void answered(GObject* source, GAsyncResult* result, gpointer self_ptr, bool newer_method) {
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    GErrorPtr failure(error);
    if (!reply) {
      // An older portal knows only Read.
      if (!cancelled(failure.get()) && newer_method) static_cast<PortalFollower*>(self_ptr)->read("Read");
      return;
    }
    auto* self = static_cast<PortalFollower*>(self_ptr);
    // The reply has the type (v); child 0 is the boxed setting.
    GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    auto value = unpack(boxed.get());
    // A change announced while the question was on its way is newer than this answer.
    if (value && !self->changed_) self->on_change_(prefers_dark_from_portal_value(*value));
  }

  static void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                         gpointer self_ptr) {
    // A signal of another shape would abort in g_variant_get.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    auto* self = static_cast<PortalFollower*>(self_ptr);
    const char *ns = nullptr, *key = nullptr;
    GVariant* raw = nullptr;
    // The &s strings point into params and are not freed; the v comes back as a new reference,
    // which value releases.
    g_variant_get(params, "(&s&sv)", &ns, &key, &raw);
    GVariantPtr value(raw);
    if (value && std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
      if (auto v = unpack(value.get())) {
        self->changed_ = true;
        self->on_change_(prefers_dark_from_portal_value(*v));
      }
    }
  }

  // Called once with the first answer and again on each change; nullopt means the value was
  // neither 1 nor 2.
  std::function<void(std::optional<bool>)> on_change_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  // Set by the first usable change signal, after which a late answer to the first read is ignored.
  bool changed_ = false;
};

}  // namespace

std::optional<bool> prefers_dark_from_portal_value(unsigned value) {
  // The portal uses 1 for a dark preference and 2 for a light one; 0, meaning no preference, and
  // any unknown value give nullopt.
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

std::unique_ptr<ColorSchemeFollower> follow_color_scheme(std::function<void(std::optional<bool>)> on_change) {
  return std::make_unique<PortalFollower>(std::move(on_change));
}

}  // namespace brisklist::desktop
