/*
 * Reads, stores and clears one Secret Service password through libsecret's blocking calls, each
 * bounded by a CancelAfter watchdog thread that cancels the call once the time limit passes. Every
 * call finds the slot by the same schema and the two fixed attribute pairs. Any GError becomes a
 * failure with the unavailable prefix. The two commands wrap these calls on the worker pool and
 * map an absent password to JSON null.
 */
#include "lib/secrets.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/glib_ptr.h"
#include "shell/json.h"

namespace brisklist::secrets {
namespace {

const SecretSchema* webdav_schema() {
  // A function-local static is initialised once, without races, and its address stays valid for
  // every call; the nullptr entry ends the attribute list.
  static const SecretSchema schema = {
      "com.brisklist.desktop.WebdavPassword",
      SECRET_SCHEMA_NONE,
      {
          {kApplicationAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {kKindAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &schema;
}

using CancellablePtr = shell::GObjectPtr<GCancellable>;
using ErrorPtr = shell::GErrorPtr;

// libsecret's password texts live in non-pageable memory and are wiped on free.
using PasswordPtr = shell::GlibPtr<gchar, secret_password_free>;

// Cancels the call on `cancellable` once `limit` has passed, unless it ended first.
class CancelAfter {
 public:
  // The watcher thread starts here and waits up to `limit` for `ended_`. wait_for with a predicate
  // returns false only if the time ran out with `ended_` still false, and only then does it
  // cancel. Example: with a 60 s limit and a lookup that returns after 2 s, the destructor wakes
  // the thread and nothing is cancelled.
  CancelAfter(GCancellable* cancellable, std::chrono::milliseconds limit)
      : watcher_([this, cancellable, limit] {
          std::unique_lock lock(mutex_);
          if (!ended_cv_.wait_for(lock, limit, [this] { return ended_; })) g_cancellable_cancel(cancellable);
        }) {}
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;
  // Setting `ended_` under the lock means the waiting predicate cannot miss it. The join keeps the
  // thread from outliving the members it uses or the caller's cancellable.
  ~CancelAfter() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_cv_.notify_one();
    watcher_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  std::thread watcher_;  // last: starts once the members it uses exist
};

// A null error still yields a failure, with a generic reason.
shell::Error unavailable(const GError* error) {
  return shell::fail(std::string(kUnavailablePrefix) + (error ? error->message : "unknown error"));
}

}  // namespace

shell::Result<std::optional<std::string>> load_webdav_password(std::chrono::milliseconds limit) {
  CancellablePtr cancellable(g_cancellable_new());
  GError* raw_error = nullptr;
  PasswordPtr found;
  {
    // The inner scope ends the watchdog right after the call, so no cancel can fire while the
    // result is read.
    CancelAfter watchdog(cancellable.get(), limit);
    found.reset(secret_password_lookup_nonpageable_sync(webdav_schema(), cancellable.get(), &raw_error,
                                                        kApplicationAttribute, kApplicationValue, kKindAttribute,
                                                        kKindValue, nullptr));
  }
  // A call cancelled by the watchdog reports through `raw_error`, so a timeout becomes the
  // unavailable failure.
  ErrorPtr error(raw_error);
  if (error) return unavailable(error.get());
  // No error and no value means nothing is stored; that is an empty optional, not a failure.
  if (!found) return std::optional<std::string>();
  // The text is copied out, and PasswordPtr frees the non-pageable buffer on return.
  return std::optional<std::string>(std::string(found.get()));
}

shell::Result<void> store_webdav_password(const std::string& password, std::chrono::milliseconds limit) {
  CancellablePtr cancellable(g_cancellable_new());
  GError* raw_error = nullptr;
  {
    CancelAfter watchdog(cancellable.get(), limit);
    if (password.empty()) {
      // Nothing to remove is not a failure: the result only tells whether a slot went.
      secret_password_clear_sync(webdav_schema(), cancellable.get(), &raw_error, kApplicationAttribute,
                                 kApplicationValue, kKindAttribute, kKindValue, nullptr);
    } else {
      // A non-empty password goes into the default collection under this label.
      secret_password_store_sync(webdav_schema(), SECRET_COLLECTION_DEFAULT, "素笺 WebDAV 密码", password.c_str(),
                                 cancellable.get(), &raw_error, kApplicationAttribute, kApplicationValue,
                                 kKindAttribute, kKindValue, nullptr);
    }
  }
  ErrorPtr error(raw_error);
  if (error) return unavailable(error.get());
  return {};
}

void register_secret_commands(shell::CommandRegistry& commands) {
  // D-Bus round trips, and possibly an unlock prompt: both run on the worker pool.
  commands.add_async<>("webdav_password_load", {}, []() -> shell::Result<shell::Json> {
    // The default limit, kServiceTimeLimit, applies.
    auto loaded = load_webdav_password();
    if (!loaded) return loaded.failure();
    if (!loaded.value()) return shell::Json(nullptr);
    return shell::Json(*loaded.value());
  });
  commands.add_async<std::string>("webdav_password_store", {"password"},
                                  [](std::string password) { return store_webdav_password(password); });
}

}  // namespace brisklist::secrets
