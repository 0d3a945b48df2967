// The page build embedded into the program: every file of dist/, byte for byte,
// with script hashes that match what a browser computes over the served bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/assets.h"

namespace {

namespace fs = std::filesystem;

std::string openssl_hash(const fs::path& file) {
  // The path goes to the shell inside single quotes, and base64 encodes the raw 32-byte digest;
  // the newline it prints is trimmed below.
  std::string cmd = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[256];
  while (pipe && fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  // Wrapped as a CSP source expression, the form the table's script hashes are compared in.
  return "'sha256-" + out + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TEST(EmbeddedBuild, HoldsEveryDistFileWithMatchingScriptHashes) {
  const fs::path dist = BRISKLIST_DIST_DIR;
  if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "no page build in " << dist;
  shell::AssetTable table = brisklist::embedded_assets();

  std::vector<std::string> dist_keys, script_keys;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    dist_keys.push_back(key);
    if (key.ends_with(".js")) script_keys.push_back(key);
  }
  std::sort(dist_keys.begin(), dist_keys.end());
  std::vector<std::string> table_keys;
  for (const auto& a : table.assets) table_keys.emplace_back(a.key);
  ASSERT_EQ(table_keys, dist_keys) << "the page build changed after the program was built";

  for (const auto& a : table.assets) {
    // substr(1) drops the key's leading slash so the key joins onto dist as a relative path.
    std::ifstream in(dist / std::string(a.key).substr(1), std::ios::binary);
    std::vector<std::uint8_t> plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(shell::brotli_decode(a.brotli), plain) << a.key;
  }

  // The table lists hashes in script-key order compared without case; stable_sort leaves keys that
  // differ only in case in the order the directory walk found them.
  std::stable_sort(script_keys.begin(), script_keys.end(),
                   [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  ASSERT_EQ(table.script_hashes.size(), script_keys.size());
  for (std::size_t i = 0; i < script_keys.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], openssl_hash(dist / script_keys[i].substr(1))) << script_keys[i];
    // 53 characters: "'sha256-" is 8, a 32-byte digest is 44 in base64, plus the closing quote.
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
}

}  // namespace
