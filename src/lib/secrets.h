// The WebDAV password in the desktop's Secret Service (libsecret), so that it is
// never kept in the pages' local storage. One slot for the program, addressed by
// fixed attributes; the value is never logged, cached or put into an error text.
//
//   command                 arguments           answer
//   webdav_password_load    none                the stored text, or null when none is stored
//   webdav_password_store   password (string)   null; an empty password removes the slot
//
// Both fail with "系统密钥环不可用：" and the library's reason when no Secret
// Service answers (no session bus, none running, locked and not unlocked in
// time); the page then keeps the password in memory for the run.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shell/commands.h"
#include "shell/result.h"

namespace brisklist::secrets {

inline constexpr const char* kUnavailablePrefix = "系统密钥环不可用：";
// Attributes that find the slot, for tools and tests reading it back.
inline constexpr const char* kApplicationAttribute = "application";
inline constexpr const char* kApplicationValue = "com.brisklist.desktop";
inline constexpr const char* kKindAttribute = "kind";
inline constexpr const char* kKindValue = "webdav-password";

// A locked keyring asks the user to unlock it; a service that never answers
// must not hold a worker forever.
inline constexpr std::chrono::seconds kServiceTimeLimit{60};

// Both block on D-Bus: call them on a worker, never on the GTK main thread.
shell::Result<std::optional<std::string>> load_webdav_password(std::chrono::milliseconds limit = kServiceTimeLimit);
shell::Result<void> store_webdav_password(const std::string& password,
                                          std::chrono::milliseconds limit = kServiceTimeLimit);

void register_secret_commands(shell::CommandRegistry& commands);

}  // namespace brisklist::secrets
