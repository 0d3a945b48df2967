/*
 * Implements the update check and install. https_get fetches one response over libcurl into a
 * capped in-memory buffer. check parses the returned JSON manifest and keeps it only when its
 * version beats the running one. download_and_install fetches the release, has verify check its
 * minisign signature, matches the signed trusted comment against the manifest and the url, and
 * only then calls replace_file. parse_version and compare give the semantic-version ordering used
 * at both steps. Nothing reaches the disk before the signature and every comment check have
 * passed.
 */
#include "lib/updater/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "lib/http/curl.h"
#include "lib/updater/updater_minisign.h"
#include "shell/error.h"

namespace brisklist::updater {
namespace {

using http::CurlEasy;
using http::CurlSlist;
using shell::fail;

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
// Redirects are followed for at most this many hops, and only to https, by the options set in
// https_get.
constexpr long kMaxRedirects = 10;
// Caps the connect phase at 10 s, or at the whole-transfer time-out when that is smaller.
constexpr long kConnectTimeoutMs = 10'000;
// The download of the program itself may take a while on a slow line.
constexpr long kMinDownloadTimeoutMs = 300'000;

using shell::os_error_text;

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != "https://"[i]) return false;
  }
  return true;
}

// Reads a whole decimal field as an unsigned 64-bit number. These all fail: empty text, a leading
// zero ("01", though "0" alone passes), a sign, trailing characters, or a value past 2^64-1
// (from_chars reports it out of range).
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// status is read from CURLINFO_RESPONSE_CODE after a successful transfer; https_get does not judge
// it, so callers reject non-2xx codes themselves.
struct Response {
  long status = 0;
  std::string body;
};

// Per-transfer write target: on_body appends into body until a chunk would pass cap, then sets
// over_cap.
struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool over_cap = false;
};

// libcurl write callback. Returning a count other than size*count makes libcurl abort the
// transfer. over_cap lets https_get tell that abort from a network failure. With cap 65536 and
// 65000 bytes held, a 1000-byte chunk is refused whole, never partly appended.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t len = size * count;
  if (sink.body.size() + len > sink.cap) {
    sink.over_cap = true;
    return 0;  // stops the transfer
  }
  sink.body.append(data, len);
  return len;
}

// One GET over https only. A body beyond `cap` bytes ends the transfer with `too_large`.
Result<Response> https_get(const std::string& url, const std::map<std::string, std::string>& headers, long timeout_ms,
                           std::size_t cap, const std::string& ca_file, const std::string& too_large) {
  // The scheme is checked before any libcurl work; CURLOPT_PROTOCOLS_STR below enforces it again
  // inside libcurl.
  if (!is_https(url)) return fail("更新地址必须使用 https：" + url);
  http::ensure_curl_global_init();
  CurlEasy curl(curl_easy_init());
  if (!curl) return fail("无法创建网络请求");
  CURL* h = curl.get();
  // libcurl writes a readable message here only on failure; it starts zeroed, so an empty buffer
  // means the generic curl_easy_strerror text is used.
  char error[CURL_ERROR_SIZE] = {};
  Sink sink;
  sink.cap = cap;
  CurlSlist list;
  for (const auto& [name, value] : headers) {
    // A header made of a page's text must not smuggle a second line into the request.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
      return fail("请求头无效：" + name);
    }
    // curl_slist_append returns the list head, or null while leaving the old list intact. The
    // wrapper gives up the old head before taking the returned one, so it never frees nodes that
    // are still linked into the new list.
    curl_slist* grown = curl_slist_append(list.get(), (name + ": " + value).c_str());
    if (!grown) return fail("无法创建网络请求");
    list.release();
    list.reset(grown);
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Restricts both the first request and every redirect target to https, so a redirect cannot drop
  // to plain http.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its time-outs; the facility calls this from worker
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, kConnectTimeoutMs));
  // Lets libcurl refuse a body whose announced length already exceeds cap, reported as
  // CURLE_FILESIZE_EXCEEDED; on_body still catches bodies sent without a length or with a false
  // one.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  // An empty ca_file leaves libcurl's default certificate store in place.
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  const CURLcode code = curl_easy_perform(h);
  // Size overruns are tested before the generic failure, because the write-callback abort also
  // yields a non-OK code.
  if (sink.over_cap || code == CURLE_FILESIZE_EXCEEDED) return fail(too_large);
  if (code != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  Response response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

// The last segment of the URL's path, without query or fragment.
std::string_view url_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  return url.substr(url.rfind('/') + 1);
}

}  // namespace

// Splits the text into space- or tab-separated fields and splits each field at its first colon, so
// "file:a:b" gives file "a:b". Fields without a colon and unknown keys are skipped. A key seen
// twice fails even with the same value, and so does an empty value. Example: "timestamp:123
// version:0.3.0 file:brisklist-0.3.0" gives 0.3.0 and brisklist-0.3.0.
Result<SignedRelease> parse_trusted_comment(std::string_view comment) {
  SignedRelease release;
  bool has_version = false, has_file = false;
  bool repeated = false;
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    // end is npos for the last field, so the rest is consumed and the loop stops.
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, colon), value = field.substr(colon + 1);
    if (key == "version") {
      repeated = repeated || has_version;
      has_version = true;
      release.version = std::string(value);
    } else if (key == "file") {
      repeated = repeated || has_file;
      has_file = true;
      release.file = std::string(value);
    }
  }
  if (!has_version || !has_file || repeated || release.version.empty() || release.file.empty()) {
    return fail("更新文件签名的可信注释未注明版本和文件名");
  }
  return release;
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // '+' is removed first, so a '-' inside build metadata is never taken as a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.prerelease = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    // A trailing dash such as "1.2.3-" is malformed.
    if (v.prerelease.empty()) return std::nullopt;
  }
  const auto dot1 = text.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, dot1), v.major) || !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(text.substr(dot2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above its pre-releases; pre-release fields compare one by one,
  // numbers numerically and below words, and a longer list wins a tie.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  }
  std::string_view x = a.prerelease, y = b.prerelease;
  while (!x.empty() && !y.empty()) {
    const auto xe = x.find('.'), ye = y.find('.');
    const std::string_view xf = x.substr(0, xe), yf = y.substr(0, ye);
    std::uint64_t xn = 0, yn = 0;
    const bool xnum = parse_number(xf, xn), ynum = parse_number(yf, yn);
    // Example: "alpha.1" against "alpha.beta": the first fields are equal words, then 1 is numeric
    // and beta is not, giving -1. A field like "01" fails parse_number and is compared as a word.
    if (xnum && ynum && xn != yn) return xn < yn ? -1 : 1;
    if (xnum != ynum) return xnum ? -1 : 1;
    if (!xnum && xf != yf) return xf < yf ? -1 : 1;
    x = xe == std::string_view::npos ? std::string_view{} : x.substr(xe + 1);
    y = ye == std::string_view::npos ? std::string_view{} : y.substr(ye + 1);
  }
  // When every shared field is equal, the shorter list ranks lower, so "alpha" < "alpha.1".
  if (x.empty() && y.empty()) return 0;
  return x.empty() ? -1 : 1;
}

Result<Manifest> parse_manifest(std::string_view body) {
  // Parsed without exceptions: malformed JSON gives a discarded value, which is not an object and
  // fails the next check.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return fail("更新清单无效：不是 JSON 对象");
  Manifest m;
  // Each entry names the JSON key, the Manifest field it fills and whether that field is required.
  // A null counts as absent and a non-string value fails. A required field fails when it is absent
  // or an empty string.
  for (auto [key, field, required] : {std::tuple{"version", &m.version, true},
                                      {"url", &m.url, true},
                                      {"signature", &m.signature, true},
                                      {"notes", &m.notes, false},
                                      {"pub_date", &m.pub_date, false}}) {
    const auto it = json.find(key);
    const bool absent = it == json.end() || it->is_null();
    if (!absent && !it->is_string()) return fail(std::string("更新清单无效：") + key + " 不是文本");
    if (!absent) *field = it->get<std::string>();
    if (required && field->empty()) return fail(std::string("更新清单无效：缺少 ") + key);
  }
  // The version must be semantic here, which lets check dereference parse_version's result without
  // testing it.
  if (!parse_version(m.version)) return fail("更新清单无效：版本号 " + m.version + " 不是语义化版本");
  if (!is_https(m.url)) return fail("更新清单无效：下载地址必须使用 https");
  return m;
}

Result<std::optional<Manifest>> check(const Settings& settings, const CheckRequest& request) {
  const auto current = parse_version(request.current_version);
  if (!current) return fail("当前版本号无效：" + request.current_version);
  // The manifest is capped at kMaxManifestBytes; the page's headers and time-out pass through, and
  // https_get validates the headers.
  auto response = https_get(settings.endpoint, request.headers, request.timeout_ms, kMaxManifestBytes, settings.ca_file,
                            "更新清单过大");
  if (!response) return fail(response.error());
  const long status = response.value().status;
  // 204 No Content means nothing newer and is answered with nullopt, not an error.
  if (status == 204) return std::optional<Manifest>();
  if (status < 200 || status > 299) return fail("更新服务器返回状态码 " + std::to_string(status));
  auto manifest = parse_manifest(response.value().body);
  if (!manifest) return fail(manifest.error());
  // An offered version equal to or older than the running one is also nullopt. parse_manifest has
  // already accepted this version, so the dereference has a value.
  if (compare(*parse_version(manifest.value().version), *current) <= 0) return std::optional<Manifest>();
  return std::optional<Manifest>(std::move(manifest.value()));
}

Result<void> download_and_install(const Settings& settings, const Manifest& update, const std::string& current_version,
                                  const std::string& target, long timeout_ms) {
  // The key and the current version are checked before any transfer, so a bad configuration fails
  // without downloading.
  auto key = parse_public_key(settings.public_key);
  if (!key) return fail(key.error());
  const auto current = parse_version(current_version);
  if (!current) return fail("当前版本号无效：" + current_version);
  // The time-out is at least 300 s, which is also what a caller passing 0 gets. The body is held
  // in memory up to max_download_bytes, 256 MiB by default.
  auto response =
      https_get(update.url, {}, std::max(timeout_ms, kMinDownloadTimeoutMs), settings.max_download_bytes,
                settings.ca_file, "更新文件超过大小上限（" + std::to_string(settings.max_download_bytes) + " 字节）");
  if (!response) return fail(response.error());
  const long status = response.value().status;
  if (status < 200 || status > 299) return fail("更新服务器返回状态码 " + std::to_string(status));
  // verify returns the trusted comment only after both the file signature and the comment's global
  // signature hold.
  auto verified = verify(response.value().body, update.signature, key.value());
  if (!verified) return fail(verified.error());
  // The manifest is not signed: only the signed comment says which release these
  // bytes are. Without this, any build ever signed (an old one with a known fault)
  // could be offered under a newer number.
  auto release = parse_trusted_comment(verified.value());
  if (!release) return fail(release.error());
  const SignedRelease& signed_release = release.value();
  if (signed_release.version != update.version) {
    return fail("更新文件签名中的版本 " + signed_release.version + " 与更新清单的版本 " + update.version + " 不符");
  }
  const auto signed_version = parse_version(signed_release.version);
  // The check uses the signed version rather than the manifest's, though the two were just found
  // equal.
  if (!signed_version || compare(*signed_version, *current) <= 0) {
    return fail("更新文件签名中的版本 " + signed_release.version + " 不比当前版本 " + current_version + " 新");
  }
  // Matching the url's last segment stops a signed file from being served under another release's
  // name.
  if (const std::string_view file = url_file_name(update.url); signed_release.file != file) {
    return fail("更新文件签名中的文件名 " + signed_release.file + " 与下载地址的文件名 " + std::string(file) + " 不符");
  }
  // Only here do the verified bytes reach the disk.
  return replace_file(target, response.value().body);
}

Result<void> replace_file(const std::string& target, std::string_view bytes) {
  struct stat st {};
  // The target must already exist; its mode is copied onto the replacement.
  if (::stat(target.c_str(), &st) != 0) return fail(os_error_text(errno));
  const std::filesystem::path path(target);
  const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  // Hidden and unique, in the target's own folder so that the rename stays on one file system.
  std::string temp = dir.string();
  temp += "/.";
  temp += path.filename().string();
  temp += ".update-XXXXXX";
  // mkostemp fills in the six X's in place and creates the file exclusively; O_CLOEXEC keeps the
  // descriptor out of child processes. Example: "/opt/b/brisklist" gives
  // "/opt/b/.brisklist.update-" plus six random characters.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  // Every failure after the file exists closes and deletes it, so no partial temporary file is
  // left behind.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  };
  // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
  if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write interrupted by a signal is retried; a short write continues from the new offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    written += std::size_t(n);
  }
  // The data must be on disk before the rename, or a crash could leave the target name on an empty
  // or partial file.
  if (::fsync(fd) != 0) return abandon(errno);
  // close can report a failed delayed write, so its error counts as failure.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  // rename swaps the target in one step: other processes see either the old file or the new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  // The rename itself must survive a power cut too.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // A failed directory sync is not reported, since the rename has already taken effect.
  return {};
}

std::string own_executable() {
  std::error_code ec;
  // Empty on any error, for example where /proc is not mounted; the facility treats empty as no
  // known file.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace brisklist::updater
