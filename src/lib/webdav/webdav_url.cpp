#include "lib/webdav/webdav_url.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace brisklist::webdav {

using http::CurlString;
using http::CurlUrl;
using http::ensure_curl_global_init;

namespace {

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Bytes a URL can never hold raw. A single path segment additionally has its
// separators and "%" encoded, so the name stays one literal segment.
std::string percent_encode(std::string_view in, bool as_segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size());
  for (const char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    bool encode = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
    if (as_segment) encode = encode || c == '%' || c == '/' || c == '\\' || c == '?' || c == '#';
    if (encode) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// What a browser's URL parser drops before it looks at a URL: leading and
// trailing control characters and spaces, and every tab or line break.
std::string strip_url_whitespace(std::string_view in) {
  std::size_t b = 0, e = in.size();
  while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
  std::string out;
  for (const char c : in.substr(b, e - b)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The scheme at the start of `url` in lower case ("" when there is none):
// a letter, then letters, digits, "+", "-" or ".", then ":".
std::string leading_scheme(std::string_view url) {
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !is_alpha(url[0])) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return ascii_lower(url.substr(0, i));
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// Browsers read "http:host", "http:/host" or "http:\\host\dav" as
// "http://host/dav"; libcurl insists on exactly two slashes.
std::string with_authority_slashes(const std::string& url, const std::string& scheme) {
  if (scheme != "http" && scheme != "https") return url;
  std::string rest = url.substr(scheme.size() + 1);
  const auto end_of_path = rest.find_first_of("?#");
  for (std::size_t i = 0; i < std::min(end_of_path, rest.size()); ++i) {
    if (rest[i] == '\\') rest[i] = '/';
  }
  const auto host_start = rest.find_first_not_of('/');
  return scheme + "://" + (host_start == std::string::npos ? std::string() : rest.substr(host_start));
}

std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(h, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlString owned(raw);
  return std::string(owned.get());
}

// libcurl writes its own escapes in lower case; the usual form (and the one
// users compare against what they typed in a browser) is upper case.
void uppercase_escapes(std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    for (std::size_t k = i + 1; k <= i + 2; ++k) {
      if (text[k] >= 'a' && text[k] <= 'f') text[k] = static_cast<char>(text[k] - 'a' + 'A');
    }
  }
}

std::string builder_error() { return "builder error"; }

std::variant<RequestUrl, std::string> finish(CurlUrl handle) {
  CURLU* h = handle.get();
  // Credentials belong in the Authorization header only; a user:password in
  // the address would otherwise be sent and repeated in error texts.
  curl_url_set(h, CURLUPART_USER, nullptr, 0);
  curl_url_set(h, CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(h, CURLUPART_OPTIONS, nullptr, 0);

  const auto scheme = get_part(h, CURLUPART_SCHEME);
  const auto host = get_part(h, CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return builder_error();
  curl_url_set(h, CURLUPART_HOST, ascii_lower(*host).c_str(), 0);

  if (const auto path = get_part(h, CURLUPART_PATH)) {
    curl_url_set(h, CURLUPART_PATH, percent_encode(*path, false).c_str(), 0);
  }
  if (const auto query = get_part(h, CURLUPART_QUERY)) {
    curl_url_set(h, CURLUPART_QUERY, percent_encode(*query, false).c_str(), 0);
  }

  auto text = get_part(h, CURLUPART_URL, CURLU_NO_DEFAULT_PORT | CURLU_PUNYCODE);
  if (!text) text = get_part(h, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!text) return builder_error();

  uppercase_escapes(*text);
  const std::string lower_scheme = ascii_lower(*scheme);
  if (lower_scheme != "http" && lower_scheme != "https") {
    return builder_error() + " for url (" + *text + ")";
  }
  auto origin_host = get_part(h, CURLUPART_HOST, CURLU_PUNYCODE);
  if (!origin_host) origin_host = host;
  const auto port = get_part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return RequestUrl{std::move(handle), std::move(*text), lower_scheme, ascii_lower(*origin_host), port.value_or("")};
}

}  // namespace

bool backup_name_allowed(std::string_view file) {
  if (file.empty()) return false;
  if (file.find('/') != std::string_view::npos) return false;
  if (file.find('\\') != std::string_view::npos) return false;
  if (file.find("..") != std::string_view::npos) return false;
  // Lower-casing cannot turn a non-ASCII character into one of ".json", so
  // comparing the last five bytes in ASCII lower case is the full test.
  if (file.size() < 5) return false;
  return ascii_lower(file.substr(file.size() - 5)) == ".json";
}

std::string strip_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::string encode_path_segment(std::string_view name) { return percent_encode(name, true); }

std::variant<RequestUrl, std::string> parse_request_url(std::string_view text) {
  ensure_curl_global_init();
  CurlUrl handle(curl_url());
  if (!handle) return builder_error();
  const std::string cleaned = strip_url_whitespace(text);
  const std::string scheme = leading_scheme(cleaned);
  const std::string prepared = with_authority_slashes(cleaned, scheme);
  if (curl_url_set(handle.get(), CURLUPART_URL, prepared.c_str(), kParseFlags) != CURLUE_OK) {
    // "host:port/dav" reads as an address of the scheme "host": unusable,
    // but it did parse, so it is named (there is no authority in it that
    // could carry credentials; one with "@" is not repeated anyway).
    if (!scheme.empty() && scheme != "http" && scheme != "https" && cleaned.find('@') == std::string::npos) {
      return builder_error() + " for url (" + scheme + cleaned.substr(scheme.size()) + ")";
    }
    return builder_error();
  }
  return finish(std::move(handle));
}

std::variant<RequestUrl, std::string> resolve_redirect(const RequestUrl& from, std::string_view location) {
  CurlUrl handle(curl_url_dup(from.handle.get()));
  if (!handle) return builder_error();
  const std::string cleaned = strip_url_whitespace(location);
  if (cleaned.empty() || curl_url_set(handle.get(), CURLUPART_URL, cleaned.c_str(), kParseFlags) != CURLUE_OK) {
    return builder_error();
  }
  // A fragment of the old URL must not stick to the new one.
  if (cleaned.find('#') == std::string::npos) curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return finish(std::move(handle));
}

bool same_origin(const RequestUrl& a, const RequestUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace brisklist::webdav
