// The WebDAV password against a real Secret Service: tests/keyring/with-keyring.sh
// runs the Keyring cases with an unlocked gnome-keyring on a private bus, and the
// Unavailable cases on a private bus with no Secret Service at all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lib/secrets.h"

namespace brisklist::secrets {
namespace {

using namespace std::chrono_literals;

TEST(Keyring, StoresReplacesAndRemovesThePassword) {
  ASSERT_TRUE(store_webdav_password("").ok());
  auto none = load_webdav_password();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none.value().has_value());

  for (const std::string password : {"первый 密码 p@ss:1", "second"}) {
    ASSERT_TRUE(store_webdav_password(password).ok());
    auto loaded = load_webdav_password();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value(), password);
  }

  ASSERT_TRUE(store_webdav_password("").ok());
  EXPECT_FALSE(load_webdav_password().value().has_value());
  // Removing what is not there is not a failure.
  EXPECT_TRUE(store_webdav_password("").ok());
}

TEST(Unavailable, LoadAndStoreFailAtOnceWithTheirText) {
  const auto started = std::chrono::steady_clock::now();
  auto loaded = load_webdav_password();
  auto stored = store_webdav_password("secret-value");
  ASSERT_FALSE(loaded.ok());
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(loaded.error().rfind(kUnavailablePrefix, 0), 0u) << loaded.error();
  EXPECT_EQ(stored.error().rfind(kUnavailablePrefix, 0), 0u) << stored.error();
  // The value never reaches an error text.
  EXPECT_EQ(stored.error().find("secret-value"), std::string::npos);
  // No one answering is known from the bus at once, not from the time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kServiceTimeLimit / 2);
}

}  // namespace
}  // namespace brisklist::secrets
