#include <gtest/gtest.h>

#include <string_view>

#include "webdav_roots.h"

namespace brisklist::webdav {
namespace {

// A broken embedding step would leave every https server refused, which the
// server tests cannot tell from a correctly refused self-signed certificate.
TEST(WebdavBuiltinRoots, HoldTheWholeMozillaListAsPem) {
    const std::string_view pem = builtin_root_certificates();
    std::size_t begins = 0, ends = 0;
    for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        ++begins;
    }
    for (auto at = pem.find("-----END CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----END CERTIFICATE-----", at + 1)) {
        ++ends;
    }
    EXPECT_GE(begins, 100u);
    EXPECT_EQ(begins, ends);
    EXPECT_EQ(pem.find('\0'), std::string_view::npos);
    EXPECT_EQ(pem.substr(pem.find_last_not_of("\r\n") - 24, 25), "-----END CERTIFICATE-----");
}

}  // namespace
}  // namespace brisklist::webdav
