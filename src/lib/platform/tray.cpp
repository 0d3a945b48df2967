#include "lib/platform/tray.h"

#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>

#include "shell/glib_ptr.h"

namespace brisklist::desktop {
namespace {

using shell::GObjectPtr;
using shell::GVariantPtr;

// Menu shared by both backends.
class TrayMenu {
 public:
  TrayMenu(const std::vector<TrayMenuEntry>& entries, std::function<void(const std::string&)> on_menu)
      : menu_(GTK_MENU(g_object_ref_sink(gtk_menu_new()))), on_menu_(std::move(on_menu)) {
    for (const auto& entry : entries) {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
      g_object_set_data_full(G_OBJECT(item), "tray-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&TrayMenu::on_activate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
      gtk_widget_show(item);
      items_[entry.id] = item;
    }
  }
  ~TrayMenu() {
    for (auto& [id, item] : items_) g_signal_handlers_disconnect_by_data(item, this);
    gtk_widget_destroy(GTK_WIDGET(menu_.get()));
  }

  GtkMenu* menu() const { return menu_.get(); }

  void set_enabled(const std::string& id, bool enabled) {
    auto it = items_.find(id);
    if (it != items_.end()) gtk_widget_set_sensitive(it->second, enabled);
  }
  bool enabled(const std::string& id) const {
    auto it = items_.find(id);
    return it != items_.end() && gtk_widget_get_sensitive(it->second);
  }
  // A disabled item cannot be chosen, from the menu or from here.
  void activate(const std::string& id) {
    auto it = items_.find(id);
    if (it != items_.end() && gtk_widget_get_sensitive(it->second)) gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  }

 private:
  static void on_activate(GtkMenuItem* item, gpointer self) {
    auto* menu = static_cast<TrayMenu*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tray-id"));
    if (id && menu->on_menu_) menu->on_menu_(id);
  }

  GObjectPtr<GtkMenu> menu_;
  std::function<void(const std::string&)> on_menu_;
  std::map<std::string, GtkWidget*> items_;
};

class StatusIconTray final : public Tray {
 public:
  explicit StatusIconTray(TraySettings settings)
      : menu_(settings.entries, settings.on_menu), on_left_click_(std::move(settings.on_left_click)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // Never renamed (gtk_status_icon_set_name) nor hidden and shown again: the icon's
    // window is made and docked as the icon is made, and GTK can only rename it by
    // destroying that window and making another. The GtkWindow behind the icon
    // then carries a pending resize of the first window over to the second, whose
    // updates GTK thaws once too often, and the tray's map of the second window
    // ends in a Gdk-CRITICAL. The window keeps the program's WM_CLASS instead.
    icon_.reset(settings.icon ? gtk_status_icon_new_from_pixbuf(settings.icon)
                              : gtk_status_icon_new_from_icon_name("application-x-executable"));
    gtk_status_icon_set_title(icon_.get(), settings.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon_.get(), settings.tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Both buttons act on release: left shows the main window, right opens the menu.
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(&StatusIconTray::on_release), this);
  }
  ~StatusIconTray() override { g_signal_handlers_disconnect_by_data(icon_.get(), this); }

  void set_item_enabled(const std::string& id, bool enabled) override { menu_.set_enabled(id, enabled); }
  bool item_enabled(const std::string& id) const override { return menu_.enabled(id); }
  TrayBackend backend() const override { return TrayBackend::StatusIcon; }
  void activate_item(const std::string& id) override { menu_.activate(id); }
  // Both answered by the tray that switches between the two kinds of icon.
  void when_visibility_known(std::function<void(bool)>) override {}
  bool shown() const override { return false; }

 private:
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    if (event->type != GDK_BUTTON_RELEASE) return FALSE;
    if (event->button == GDK_BUTTON_PRIMARY) {
      if (tray->on_left_click_) tray->on_left_click_();
      return TRUE;
    }
    if (event->button == GDK_BUTTON_SECONDARY) {
      gtk_menu_popup_at_pointer(tray->menu_.menu(), reinterpret_cast<GdkEvent*>(event));
      return TRUE;
    }
    return FALSE;
  }

  TrayMenu menu_;
  std::function<void()> on_left_click_;
  GObjectPtr<GtkStatusIcon> icon_;
};

class IndicatorTray final : public Tray {
 public:
  explicit IndicatorTray(TraySettings settings) : menu_(settings.entries, settings.on_menu) {
    // The StatusNotifier protocol carries icon names or files, not pixels.
    std::string icon_path;
    if (settings.icon) {
      icon_path = std::string(g_get_user_runtime_dir()) + "/" + settings.id + ".png";
      if (!gdk_pixbuf_save(settings.icon, icon_path.c_str(), "png", nullptr, nullptr)) icon_path.clear();
    }
    indicator_.reset(app_indicator_new(settings.id.c_str(),
                                       icon_path.empty() ? "application-x-executable" : icon_path.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    app_indicator_set_title(indicator_.get(), settings.tooltip.c_str());
    app_indicator_set_menu(indicator_.get(), menu_.menu());
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  }

  void set_item_enabled(const std::string& id, bool enabled) override { menu_.set_enabled(id, enabled); }
  bool item_enabled(const std::string& id) const override { return menu_.enabled(id); }
  TrayBackend backend() const override { return TrayBackend::StatusNotifier; }
  void activate_item(const std::string& id) override { menu_.activate(id); }
  // Both answered by the tray that switches between the two kinds of icon.
  void when_visibility_known(std::function<void(bool)>) override {}
  bool shown() const override { return false; }

 private:
  TrayMenu menu_;
  GObjectPtr<AppIndicator> indicator_;
};

// The icon the user can see: a StatusNotifier item while a host runs, else an
// XEmbed icon. Which one is asked on D-Bus asynchronously, so the interface
// thread never waits for the bus; the icon appears once the first answer is in
// (a round trip), and a host that starts later (a panel that comes up after a
// start at login) or goes away (the watcher with it, or the host alone, as when a
// panel restarts) switches the icon over. Enabled states survive a switch.
class SwitchingTray final : public Tray {
 public:
  explicit SwitchingTray(TraySettings settings)
      : settings_(std::move(settings)),
        icon_(settings_.icon ? GDK_PIXBUF(g_object_ref(settings_.icon)) : nullptr),
        cancel_(g_cancellable_new()) {
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), &SwitchingTray::on_bus, this);
  }
  ~SwitchingTray() override {
    g_cancellable_cancel(cancel_.get());
    if (watch_) g_bus_unwatch_name(watch_);
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    if (gone_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), gone_subscription_);
  }

  void set_item_enabled(const std::string& id, bool enabled) override {
    if (!has_item(id)) return;
    disabled_[id] = !enabled;
    if (current_) current_->set_item_enabled(id, enabled);
  }
  bool item_enabled(const std::string& id) const override {
    auto it = disabled_.find(id);
    return has_item(id) && (it == disabled_.end() || !it->second);
  }
  TrayBackend backend() const override { return current_ ? current_->backend() : TrayBackend::Pending; }
  void activate_item(const std::string& id) override {
    if (current_) current_->activate_item(id);
    else if (item_enabled(id) && settings_.on_menu) settings_.on_menu(id);
  }
  void when_visibility_known(std::function<void(bool)> answer) override {
    if (current_) answer(can_be_seen());
    else waiting_.push_back(std::move(answer));
  }
  bool shown() const override { return can_be_seen(); }

 private:
  bool has_item(const std::string& id) const {
    for (const auto& e : settings_.entries)
      if (e.id == id) return true;
    return false;
  }

  bool can_be_seen() const {
    if (backend() == TrayBackend::StatusNotifier) return true;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
    return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != None;
  }

  void use(TrayBackend backend) {
    if (current_ && current_->backend() == backend) return;
    current_.reset();
    if (backend == TrayBackend::StatusNotifier) current_ = std::make_unique<IndicatorTray>(settings_);
    else current_ = std::make_unique<StatusIconTray>(settings_);
    for (const auto& [id, disabled] : disabled_)
      if (disabled) current_->set_item_enabled(id, false);
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& answer : waiting) answer(can_be_seen());
  }

  static bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

  static void on_bus(GObject*, GAsyncResult* result, gpointer self_ptr) {
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
    shell::GErrorPtr failure(error);
    if (cancelled(failure.get())) return;
    auto* self = static_cast<SwitchingTray*>(self_ptr);
    if (!bus) {
      self->use(TrayBackend::StatusIcon);
      return;
    }
    self->bus_ = std::move(bus);
    GDBusConnection* connection = self->bus_.get();
    // A host registering later is announced by the watcher.
    self->subscription_ = g_dbus_connection_signal_subscribe(
        connection, kWatcherName, kWatcherName, "StatusNotifierHostRegistered", kWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &SwitchingTray::on_host_registered, self, nullptr);
    // A host that goes while the watcher stays: asked again, since another may remain.
    self->gone_subscription_ = g_dbus_connection_signal_subscribe(
        connection, kWatcherName, kWatcherName, "StatusNotifierHostUnregistered", kWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &SwitchingTray::on_host_unregistered, self, nullptr);
    self->watch_ = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &SwitchingTray::on_watcher_appeared,
                                                  &SwitchingTray::on_watcher_vanished, self, nullptr);
  }

  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self_ptr) {
    static_cast<SwitchingTray*>(self_ptr)->ask_for_host();
  }
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self_ptr) {
    static_cast<SwitchingTray*>(self_ptr)->use(TrayBackend::StatusIcon);
  }
  static void on_host_registered(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                 gpointer self_ptr) {
    auto* self = static_cast<SwitchingTray*>(self_ptr);
    self->host_signals_ += 1;
    self->use(TrayBackend::StatusNotifier);
  }
  static void on_host_unregistered(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                   gpointer self_ptr) {
    auto* self = static_cast<SwitchingTray*>(self_ptr);
    self->host_signals_ += 1;
    self->ask_for_host();
  }

  // An answer counts only when it is the last one asked for and no host signal came
  // after the question: the watcher sends both in order on one connection, so a
  // signal after the question is newer news than the answer.
  void ask_for_host() {
    asked_at_ = host_signals_;
    questions_ += 1;
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancel_.get(), &SwitchingTray::on_host_answer, this);
  }

  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer self_ptr) {
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    shell::GErrorPtr failure(error);
    if (cancelled(failure.get())) return;
    auto* self = static_cast<SwitchingTray*>(self_ptr);
    self->questions_ -= 1;
    if (self->questions_ > 0 || self->asked_at_ != self->host_signals_) return;
    bool registered = false;
    if (reply) {
      GVariant* boxed = nullptr;
      g_variant_get(reply.get(), "(v)", &boxed);
      GVariantPtr value(boxed);
      registered =
          value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    }
    self->use(registered ? TrayBackend::StatusNotifier : TrayBackend::StatusIcon);
  }

  static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

  TraySettings settings_;
  GObjectPtr<GdkPixbuf> icon_;  // settings_.icon, kept for the backends made later
  std::map<std::string, bool> disabled_;
  std::unique_ptr<Tray> current_;
  std::vector<std::function<void(bool)>> waiting_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  guint watch_ = 0;
  guint subscription_ = 0;
  guint gone_subscription_ = 0;
  unsigned host_signals_ = 0;  // host (un)registered signals seen
  unsigned asked_at_ = 0;      // host_signals_ when the last question went out
  unsigned questions_ = 0;     // questions not answered yet
};

}  // namespace

shell::Result<std::unique_ptr<Tray>> Tray::create(TraySettings settings) {
  if (settings.entries.empty()) return shell::fail("tray menu has no items");
  return std::unique_ptr<Tray>(std::make_unique<SwitchingTray>(std::move(settings)));
}

}  // namespace brisklist::desktop
