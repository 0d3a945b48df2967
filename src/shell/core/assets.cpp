/*
 * Answers requests for the embedded page build. serve_asset resolves a request path to a table
 * entry through resolve_asset, takes the content type from the entry key's extension, decodes the
 * brotli body, and adds a security policy when the key ends in ".html". Lookups binary-search the
 * table, so every call needs the asset table sorted by key in ascending order.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace shell {
namespace {

// lower_bound only finds a key when table.assets is sorted ascending by key. Anything other than
// an exact match gives null.
const EmbeddedAsset* find_key(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.assets.begin(), table.assets.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it != table.assets.end() && it->key == key) return &*it;
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view path) {
  // Query and fragment are cut at the first '?' or '#', so "/app?x=1#top" becomes "/app". With
  // neither present, npos keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  std::string key(path);
  // Table keys begin with '/', so "app" becomes "/app" and an empty path becomes "/".
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (auto* hit = find_key(table, key)) return hit;
  if (auto* hit = find_key(table, key + ".html")) return hit;
  // The trailing slash is dropped before "/index.html" is added. For "/docs/" the lookups are
  // "/docs/", "/docs/.html" and then "/docs/index.html". For "/" the third lookup is
  // "/index.html".
  std::string dir = key;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (auto* hit = find_key(table, dir + "/index.html")) return hit;
  // Any path that matched nothing gets the root page, so this returns null only when "/index.html"
  // itself is absent.
  return find_key(table, "/index.html");
}

std::string content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // Matching is a case-sensitive suffix test in table order, so "A.PNG" is answered as
  // application/octet-stream.
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(key, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

// The unique_ptr frees the decoder on every exit from this function, including the throw below.
std::vector<std::uint8_t> brotli_decode(std::span<const std::uint8_t> packed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) throw std::bad_alloc();
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = packed.data();
  size_t avail_in = packed.size();
  constexpr std::size_t kChunkBytes = 64 * 1024;
  // The same 64 KiB stack buffer is reused on every round, and each round appends only the bytes
  // the decoder wrote, up to next_out.
  std::uint8_t chunk[kChunkBytes];
  for (;;) {
    std::uint8_t* next_out = chunk;
    size_t avail_out = sizeof chunk;
    auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // The whole stream is supplied at once, so a NEEDS_MORE_INPUT result means the stream is
    // truncated. It falls through to the throw, as an error result does.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    throw std::runtime_error("corrupt embedded asset");
  }
}

std::string page_policy(const ShellConfig& config, std::string_view page_key) {
  std::string policy = config.content_security_policy;
  std::string extra;
  // Each hash gets a leading space. With "script-src 'self'" and hash H, the directive becomes
  // "script-src 'self' H".
  for (std::string_view hash : config.assets.script_hashes) extra += " " + std::string(hash);
  auto inline_hashes = config.assets.inline_script_hashes.find(page_key);
  if (inline_hashes != config.assets.inline_script_hashes.end()) {
    for (const auto& hash : inline_hashes->second) extra += " " + hash;
  }
  constexpr std::string_view directive = "script-src";
  auto at = policy.find(directive);
  // A policy without script-src is returned unchanged, and the hashes are dropped.
  if (at == std::string::npos) return policy;
  auto end = policy.find(';', at);
  // The hashes go right before the ';' that ends the directive, or at the end of the string when
  // script-src is the last directive.
  policy.insert(end == std::string::npos ? policy.size() : end, extra);
  return policy;
}

std::optional<ServedAsset> serve_asset(const ShellConfig& config, std::string_view path) {
  const auto* asset = resolve_asset(config.assets, path);
  if (!asset) return std::nullopt;
  ServedAsset served;
  served.key = std::string(asset->key);
  served.content_type = content_type_for(asset->key);
  served.body = brotli_decode(asset->brotli);
  // The test uses the resolved key, so a fallback to "/index.html" also carries a policy.
  if (ends_with(asset->key, ".html")) served.csp = page_policy(config, asset->key);
  return served;
}

}  // namespace shell
