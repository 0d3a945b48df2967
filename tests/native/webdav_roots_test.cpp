#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/roots.h"

namespace brisklist::http {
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

// The base64 lines of every certificate in `pem`, joined, one string each.
std::vector<std::string> certificate_bodies(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<std::string> bodies;
  for (auto at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at + 1)) {
    const auto end = pem.find(kEnd, at);
    if (end == std::string_view::npos) break;
    std::string body;
    for (const char c : pem.substr(at + kBegin.size(), end - at - kBegin.size())) {
      if (c != '\r' && c != '\n' && c != ' ') body += c;
    }
    bodies.push_back(std::move(body));
  }
  return bodies;
}

// Authorities the build machine's administrator added (a company or sandbox
// interception CA, say) are trusted by that machine only; compiled in, they
// would be trusted by every copy of the program.
TEST(WebdavBuiltinRoots, LeaveOutAuthoritiesAddedOnTheBuildMachine) {
  const auto builtin = certificate_bodies(builtin_root_certificates());
  const std::filesystem::path local = "/usr/local/share/ca-certificates";
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(local, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    for (const auto& body : certificate_bodies(text.str())) {
      EXPECT_EQ(std::find(builtin.begin(), builtin.end(), body), builtin.end()) << entry.path();
    }
  }
}

}  // namespace
}  // namespace brisklist::http
