// Serving embedded pages: lookup with its fallback order, byte-exact decoding,
// content types and the policy of HTML pages.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "shell/assets.h"

namespace {

namespace fs = std::filesystem;

// Compresses text with Brotli into a buffer sized for the worst case; size goes in as the capacity
// and comes back as the bytes written, so the resize trims the slack.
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
    // One key per fallback shape: the root page, a page reached without its extension, a folder's
    // index, an asset reached with a query, and a top-level script.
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
  // Query and fragment are cut off and an exact key wins; "/about" finds "/about.html", "/docs"
  // and "/docs/" find "/docs/index.html"; anything still unmatched, missing assets included, gets
  // "/index.html".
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
  // The served body is the decoded text, byte for byte, and the query did not stop the match.
  EXPECT_EQ(std::string(page->body.begin(), page->body.end()), "content of /index.html");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(page->csp.has_value());
  auto script = shell::serve_asset(f.config(), "/assets/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  // Only HTML pages carry a policy; scripts get none.
  EXPECT_FALSE(script->csp.has_value());
  EXPECT_THROW(shell::brotli_decode(std::vector<std::uint8_t>{1, 2, 3, 4, 5}), std::runtime_error);
}

TEST(AssetResolver, PolicyAddsHashesInsideScriptSrcOnly) {
  Fixture f;
  const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  f.table.script_hashes = hashes;
  std::string policy = shell::page_policy(f.config(), "/index.html");
  // The hashes follow the directive's own sources in order and end before the next directive.
  EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; style-src"),
            std::string::npos)
      << policy;
  // A prefix check: the policy still begins with the unchanged default-src directive.
  EXPECT_EQ(policy.rfind("default-src 'self'; ", 0), 0u);
}

}  // namespace
