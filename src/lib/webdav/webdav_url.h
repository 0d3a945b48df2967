// File-name rule, URL joining and the parsing of request URLs.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "lib/http/curl.h"

namespace brisklist::webdav {

inline constexpr std::string_view kBadBackupName = "备份文件名不合法（须为不含路径的 .json 文件）";

// A bare name ending in ".json" (any letter case), without "/", "\" or "..".
bool backup_name_allowed(std::string_view file);

// `base` without any "/" at its end; nothing else is trimmed.
std::string strip_trailing_slashes(std::string_view base);

// The name as one path segment: everything that would end the segment or the
// path ("?", "#", "%") or that a URL cannot hold raw is percent-encoded.
std::string encode_path_segment(std::string_view name);

// A URL ready to be requested: absolute http(s), user name and password
// removed, path and query percent-encoded where needed.
struct RequestUrl {
  http::CurlUrl handle;  // for resolving redirect targets against it
  std::string text;      // what is requested and what error texts show
  std::string scheme;
  std::string host;
  std::string port;  // explicit or the scheme's default
};

// Parses `text` as the request URL. On failure gives the client's error text:
// "builder error", with " for url (…)" when the URL parsed but cannot be used.
std::variant<RequestUrl, std::string> parse_request_url(std::string_view text);

// Resolves a Location value against `from`. Fails like parse_request_url:
// "builder error" alone when it does not parse, with " for url (…)" when it
// names a scheme other than http(s).
std::variant<RequestUrl, std::string> resolve_redirect(const RequestUrl& from, std::string_view location);

// Same scheme, host and port.
bool same_origin(const RequestUrl& a, const RequestUrl& b);

}  // namespace brisklist::webdav
