// The embedded page build: lookup with its fallback order, byte-exact decoding,
// and script hashes that match what a browser computes over the served bytes.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "config/app_context.h"
#include "shell/assets.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> pack(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// A small table with the shapes the fallback order cares about.
struct Fixture {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<shell::EmbeddedAsset> entries;
  shell::AssetTable table;
  Fixture() {
    for (const char* key : {"/about.html", "/assets/app.js", "/docs/index.html", "/index.html", "/theme-init.js"}) {
      files.emplace_back(key, pack(std::string("content of ") + key));
    }
    for (const auto& [key, bytes] : files) entries.push_back({key, bytes});
    table.assets = entries;
  }
  shell::ShellConfig config() const {
    shell::ShellConfig c;
    c.content_security_policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'";
    c.assets = table;
    return c;
  }
};

TEST(AssetResolver, FallbackOrder) {
  Fixture f;
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html?view=drawer", "/index.html"},
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"/nope", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/theme-init.js", "/theme-init.js"},
      {"/assets/app.js?v=1#x", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
  };
  for (const auto& [path, key] : cases) {
    const auto* hit = shell::resolve_asset(f.table, path);
    ASSERT_NE(hit, nullptr) << path;
    EXPECT_EQ(hit->key, key) << path;
  }
}

TEST(AssetResolver, DecodesAndTypesWhatItServes) {
  Fixture f;
  auto page = shell::serve_asset(f.config(), "/index.html?view=drawer");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->body.begin(), page->body.end()), "content of /index.html");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(page->csp.has_value());
  auto script = shell::serve_asset(f.config(), "/assets/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->csp.has_value());
  EXPECT_THROW(shell::brotli_decode(std::vector<std::uint8_t>{1, 2, 3, 4, 5}), std::runtime_error);
}

TEST(AssetResolver, PolicyAddsHashesInsideScriptSrcOnly) {
  Fixture f;
  const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  f.table.script_hashes = hashes;
  std::string policy = shell::page_policy(f.config(), "/index.html");
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; style-src"),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.rfind("default-src 'self'; ", 0), 0u);
}

// ---- the real page build ------------------------------------------------------------

std::string openssl_hash(const fs::path& file) {
  std::string cmd = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[256];
  while (pipe && fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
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
    std::ifstream in(dist / std::string(a.key).substr(1), std::ios::binary);
    std::vector<std::uint8_t> plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(shell::brotli_decode(a.brotli), plain) << a.key;
  }

  std::stable_sort(script_keys.begin(), script_keys.end(),
                   [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  ASSERT_EQ(table.script_hashes.size(), script_keys.size());
  for (std::size_t i = 0; i < script_keys.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], openssl_hash(dist / script_keys[i].substr(1))) << script_keys[i];
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
}

}  // namespace
