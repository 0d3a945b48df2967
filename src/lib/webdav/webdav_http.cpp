#include "lib/webdav/webdav_http.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#include "lib/http/curl.h"
#include "lib/http/roots.h"
#include "lib/webdav/webdav_url.h"

namespace brisklist::webdav {

using http::builtin_root_certificates;
using http::CurlEasy;
using http::CurlSlist;
using http::ensure_curl_global_init;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kClientBuildFailed = "创建 HTTP 客户端失败：";

enum class HttpFailureStage {
  ClientBuild,  // the client could not be set up
  Send,         // no final response arrived
  Body,         // the final response's body could not be read
};

// What the callbacks of one request see and fill in.
struct HopState {
  const BodySink* read_body = nullptr;  // reads the body of a 2xx answer
  std::size_t max_body = 0;
  std::vector<std::string_view> upload;
  std::size_t upload_piece = 0, upload_offset = 0;  // where the next bytes to send are

  long status = 0;
  std::string location;
  bool headers_done = false;    // a final (non-1xx) header block ended
  bool stopped_early = false;   // we cut the transfer off after the headers
  bool body_too_large = false;  // announced or grown past max_body; the transfer was cut off
  std::optional<std::uint64_t> content_length;
};

std::size_t total_size(const std::vector<std::string_view>& pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return size;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<HopState*>(user);
  const std::size_t len = size * count;
  const std::string_view line(data, len);

  if (line.rfind("HTTP/", 0) == 0) {
    // A new header block (after 100 Continue there are two).
    st.status = 0;
    st.location.clear();
    st.content_length.reset();
    const auto space = line.find(' ');
    if (space != std::string_view::npos && space + 4 <= line.size()) {
      long code = 0;
      for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return len;
        code = code * 10 + (line[i] - '0');
      }
      st.status = code;
    }
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    if (st.status >= 200) {
      st.headers_done = true;
      const bool wanted = st.read_body != nullptr && st.status >= 200 && st.status <= 299;
      if (!wanted) {
        // The command judges the status alone; the body is never read.
        st.stopped_early = true;
        return 0;
      }
      // A body announced beyond the cap is refused before any of it is read
      // (its text is never shorter than its bytes).
      if (st.content_length && *st.content_length > st.max_body) {
        st.body_too_large = true;
        return 0;
      }
    }
    return len;
  }
  if (starts_with_nocase(line, "location:")) st.location = std::string(trim(line.substr(9)));
  if (starts_with_nocase(line, "content-length:")) {
    const std::string_view value = trim(line.substr(15));
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size()) st.content_length = length;
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<HopState*>(user);
  const std::size_t len = size * count;
  // The reader counts the cap as the bytes come (an unannounced, chunked body too).
  if (!(*st.read_body)(std::string_view(data, len))) {
    st.body_too_large = true;
    return 0;  // ends the transfer
  }
  return len;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<HopState*>(user);
  const std::size_t room = size * count;
  std::size_t n = 0;
  while (n < room && st.upload_piece < st.upload.size()) {
    const std::string_view piece = st.upload[st.upload_piece];
    const std::size_t take = std::min(room - n, piece.size() - st.upload_offset);
    std::memcpy(buffer + n, piece.data() + st.upload_offset, take);
    n += take;
    st.upload_offset += take;
    if (st.upload_offset == piece.size()) {
      ++st.upload_piece;
      st.upload_offset = 0;
    }
  }
  return n;
}

std::string for_url(std::string_view kind, const RequestUrl& url) {
  return std::string(kind) + " for url (" + url.text + ")";
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct HopOutcome {
  CURLcode code = CURLE_OK;
  HopState state;
};

bool configure_hop(CURL* h, const RequestUrl& url, HttpMethod method, bool depth_zero, const std::string* authorization,
                   const WebdavParams& params, std::chrono::milliseconds remaining, HopState& st, CurlSlist& headers) {
  curl_easy_reset(h);
  bool ok = true;
  auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };

  set(curl_easy_setopt(h, CURLOPT_URL, url.text.c_str()));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(params.connect_timeout.count())));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, remaining.count()))));

  // Only the roots we carry count, never the system's files.
  set(curl_easy_setopt(h, CURLOPT_CAINFO, nullptr));
  set(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
  const std::string_view roots =
      params.trusted_roots_pem ? std::string_view(*params.trusted_roots_pem) : builtin_root_certificates();
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_COPY};
  set(curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));

  // Through a proxy, an https request first gets the proxy's answer to its
  // tunnel request; that "200" is not the server's and must not be judged.
  set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &st));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &st));

  switch (method) {
    case HttpMethod::Propfind: set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PROPFIND")); break;
    case HttpMethod::Put:
      set(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L));
      set(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(total_size(st.upload))));
      set(curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_upload));
      set(curl_easy_setopt(h, CURLOPT_READDATA, &st));
      break;
    case HttpMethod::Get: set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L)); break;
  }

  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      ok = false;
      return;
    }
    list = next;
  };
  if (authorization != nullptr) append("Authorization: " + *authorization);
  if (depth_zero) append("Depth: 0");
  // The whole body goes at once; waiting for "100 Continue" only adds delay.
  if (method == HttpMethod::Put) append("Expect:");
  headers.reset(list);
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  return ok;
}

}  // namespace

shell::Result<HttpResponse> perform_exchange(const HttpExchange& exchange, const WebdavParams& params,
                                             const HttpFailureWords& words) {
  // The failure's text after the words of its stage.
  auto failed = [&words](HttpFailureStage stage, const std::string& text) {
    switch (stage) {
      case HttpFailureStage::ClientBuild: return shell::fail(std::string(kClientBuildFailed) + text);
      case HttpFailureStage::Send: return shell::fail(std::string(words.send) + text);
      case HttpFailureStage::Body: return shell::fail(std::string(words.body) + text);
    }
    return shell::fail(text);
  };
  ensure_curl_global_init();
  CurlEasy easy(curl_easy_init());
  if (!easy) return failed(HttpFailureStage::ClientBuild, "builder error");

  auto parsed = parse_request_url(exchange.url);
  if (auto* error = std::get_if<std::string>(&parsed)) return failed(HttpFailureStage::Send, *error);
  RequestUrl url = std::move(std::get<RequestUrl>(parsed));

  const auto deadline = Clock::now() + params.total_timeout;
  std::string authorization(exchange.authorization);
  bool send_authorization = true;
  HttpMethod method = exchange.method;
  bool send_body = method == HttpMethod::Put;
  int redirects_followed = 0;

  for (;;) {
    HopState st;
    st.read_body = exchange.read_body ? &exchange.read_body : nullptr;
    st.max_body = params.max_body_bytes;
    if (send_body) st.upload = exchange.body;

    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return failed(HttpFailureStage::Send, for_url("error sending request", url));

    CurlSlist headers;
    if (!configure_hop(easy.get(), url, method, exchange.depth_zero, send_authorization ? &authorization : nullptr,
                       params, remaining, st, headers)) {
      return failed(HttpFailureStage::ClientBuild, "builder error");
    }
    const CURLcode rc = curl_easy_perform(easy.get());
    const bool got_response = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && st.stopped_early);
    if (st.body_too_large) {
      if (!params.body_too_large_text.empty()) return shell::fail(params.body_too_large_text);
      return failed(HttpFailureStage::Body,
                    for_url("response body larger than " + std::to_string(params.max_body_bytes) + " bytes", url));
    }
    if (!got_response) {
      if (st.headers_done) {
        const char* kind =
            rc == CURLE_BAD_CONTENT_ENCODING ? "error decoding response body" : "request or response body error";
        return failed(HttpFailureStage::Body, for_url(kind, url));
      }
      return failed(HttpFailureStage::Send, for_url("error sending request", url));
    }

    if (is_redirect(st.status) && !st.location.empty()) {
      auto next = resolve_redirect(url, st.location);
      // A Location that does not parse leaves this answer as the final one.
      if (auto* error = std::get_if<std::string>(&next); error != nullptr && *error == "builder error") {
        return HttpResponse{st.status};
      }
      if (redirects_followed >= params.max_redirects) {
        return failed(HttpFailureStage::Send, for_url("error following redirect", url));
      }
      // One that parses to another kind of URL is unusable, and named.
      if (auto* error = std::get_if<std::string>(&next)) return failed(HttpFailureStage::Send, *error);
      RequestUrl target = std::move(std::get<RequestUrl>(next));
      // An upload goes to the server the user named and nowhere else: sent again
      // to another origin, the whole backup would reach a host the user never
      // chose. The redirect is the answer, judged as any other status.
      if (send_body && st.status != 303 && !same_origin(url, target)) return HttpResponse{st.status};
      // Never trade an encrypted connection for a plain one.
      if (url.scheme == "https" && target.scheme == "http") {
        return failed(HttpFailureStage::Send, for_url("error following redirect", url));
      }
      if (!same_origin(url, target)) send_authorization = false;
      if (st.status == 303) {
        method = HttpMethod::Get;
        send_body = false;
      }
      ++redirects_followed;
      url = std::move(target);
      continue;
    }

    return HttpResponse{st.status};
  }
}

}  // namespace brisklist::webdav
