// Serving the embedded page build: path lookup with its fixed fallback order,
// brotli decoding, content types and the security policy of HTML pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.h"

namespace shell {

struct ServedAsset {
  std::string key;  // the table key that answered
  std::string content_type;
  std::vector<std::uint8_t> body;  // decompressed
  std::optional<std::string> csp;  // set for HTML pages
};

// The table entry for a request path (query and fragment ignored): the path itself,
// then path + ".html", then path + "/index.html", then "/index.html". Null only when
// the table has no "/index.html".
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view path);

std::string content_type_for(std::string_view key);

// Decodes one brotli stream; throws std::runtime_error on a corrupt stream.
std::vector<std::uint8_t> brotli_decode(std::span<const std::uint8_t> packed);

// The policy of an HTML page: the configured one with the asset table's script
// hashes and the page's inline-script hashes added to script-src.
std::string page_policy(const ShellConfig& config, std::string_view page_key);

// Everything to answer a request for `path`; nullopt when nothing can answer.
std::optional<ServedAsset> serve_asset(const ShellConfig& config, std::string_view path);

}  // namespace shell
