// What the X11 desktop tests share: the GTK loop turned until a condition holds,
// another X client, and a D-Bus service played by the test on its own thread.
#pragma once

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "shell/glib_ptr.h"

namespace x11_test {

inline Display* gdk_xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Runs the GTK loop until `done` or the time is up. The default is only an outer
// bound: the loop ends as soon as `done` holds, and a loaded machine needs more
// than a quiet one.
template <typename Pred>
bool pump_until(Pred done, int ms = 30000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}
inline void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

// A second X client, as another program on the same desktop would be.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

 private:
  Display* display_;
};

// A D-Bus service on its own connection and thread, answering from callbacks,
// so calls made synchronously from the test's thread get their answers.
class FakeBusService {
 public:
  // Returns the reply tuple (floating reference) or nullptr for "no values".
  using Method = std::function<GVariant*(const std::string& method, GVariant* params, const std::string& sender)>;
  using Property = std::function<GVariant*(const std::string& name)>;

  FakeBusService(std::string bus_name, std::string path, std::string xml, Method method, Property property = {})
      : bus_name_(std::move(bus_name)),
        path_(std::move(path)),
        xml_(std::move(xml)),
        method_(std::move(method)),
        property_(std::move(property)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeBusService() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::mutex mutex;  // guards what the callbacks record

  // Broadcasts a signal of the service's object, as the service would on its own.
  void emit(const char* interface, const char* signal, GVariant* params) {
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), interface, signal, params, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FakeBusService*>(self);
    g_dbus_method_invocation_return_value(invocation, service->method_(method, params, sender ? sender : ""));
  }
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                          gpointer self) {
    auto* service = static_cast<FakeBusService*>(self);
    return service->property_ ? service->property_(name) : nullptr;
  }

  using NodeInfoPtr = shell::GlibPtr<GDBusNodeInfo, g_dbus_node_info_unref>;

  void serve() {
    shell::GMainContextPtr context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    {
      shell::GMainLoopPtr loop(g_main_loop_new(context.get(), FALSE));
      loop_ = loop.get();
      shell::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      shell::GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
          address.get(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr));
      bus_ = bus.get();
      NodeInfoPtr info(g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr));
      static const GDBusInterfaceVTable vtable = {&FakeBusService::on_call, &FakeBusService::on_get, nullptr, {}};
      g_dbus_connection_register_object(bus.get(), path_.c_str(), info->interfaces[0], &vtable, this, nullptr, nullptr);
      shell::GVariantPtr owned(g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
          nullptr));
      {
        std::lock_guard lock(mutex_);
        ready_ = true;
      }
      ready_cv_.notify_all();
      g_main_loop_run(loop.get());
      g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    }
    // Last, once everything that dispatched on the context has let go of it.
    g_main_context_pop_thread_default(context.get());
  }

  std::string bus_name_, path_, xml_;
  Method method_;
  Property property_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;       // owned by serve(), while it serves
  GDBusConnection* bus_ = nullptr;  // the service's own connection, while it serves
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
};

// The test binary started afresh to choose a display backend (see the display backend tests).
int display_backend_probe();

}  // namespace x11_test
