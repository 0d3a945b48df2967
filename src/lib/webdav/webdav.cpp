/*
 * Runs the three WebDAV commands over perform_exchange and returns shell::Result values.
 * exchange_backup_file adds the file URL and credentials for both upload and download, and
 * perform_exchange receives each command's failure prefixes. A download decodes the body as it
 * streams and counts the decoded text against max_body_bytes. The decoded text is cut into pieces
 * of about kDownloadPieceBytes, and webdav_download joins those pieces into one string.
 */
#include "lib/webdav/webdav.h"

#include <utility>
#include <vector>

#include "lib/webdav/webdav_http.h"
#include "lib/webdav/webdav_text.h"
#include "lib/webdav/webdav_url.h"

namespace brisklist::webdav {
namespace {

// One exchange on a backup file in the folder: `exchange` says what to send; the
// file's URL and the credentials are made here and live until it has run (the
// exchange only views them).
shell::Result<HttpResponse> exchange_backup_file(const WebdavEndpoint& endpoint, const std::string& file,
                                                 HttpExchange exchange, const WebdavParams& params,
                                                 const HttpFailureWords& words) {
  const auto url = backup_remote_url(endpoint.base, file);
  // A refused file name returns its failure before any credentials are encoded or any request is
  // sent.
  if (!url.ok()) return url.failure();
  const std::string authorization = basic_authorization_value(endpoint.username, endpoint.password);
  exchange.url = url.value();
  exchange.authorization = authorization;
  return perform_exchange(exchange, params, words);
}

}  // namespace

shell::Result<std::string> backup_remote_url(const std::string& base, const std::string& file) {
  if (!backup_name_allowed(file)) return shell::fail(std::string(kBadBackupName));
  return strip_trailing_slashes(base) + "/" + encode_path_segment(file);
}

shell::Result<void> webdav_check(const WebdavEndpoint& endpoint, const WebdavParams& params) {
  const std::string url = strip_trailing_slashes(endpoint.base);
  const std::string authorization = basic_authorization_value(endpoint.username, endpoint.password);
  HttpExchange exchange;
  exchange.method = HttpMethod::Propfind;
  exchange.url = url;
  exchange.authorization = authorization;
  exchange.depth_zero = true;

  auto outcome = perform_exchange(exchange, params, {"无法连接：", "无法连接："});
  // A transport failure passes on with the text perform_exchange already worded.
  if (!outcome) return outcome.failure();
  const long status = outcome.value().status;
  if (status == 200 || status == 207) return {};
  if (status == 401) return shell::fail("认证失败（401）：检查账号与授权码");
  if (status == 404) return shell::fail("目录不存在（404）：检查服务器地址");
  return shell::fail("连接异常：HTTP " + std::to_string(status));
}

shell::Result<void> webdav_upload(const WebdavEndpoint& endpoint, const std::string& file, const std::string& contents,
                                  const WebdavParams& params) {
  // A one-piece view of `contents`, which outlives the call, so nothing is copied.
  return webdav_upload(endpoint, file, std::vector<std::string_view>{contents}, params);
}

shell::Result<void> webdav_upload(const WebdavEndpoint& endpoint, const std::string& file,
                                  const std::vector<std::string_view>& body, const WebdavParams& params) {
  HttpExchange put;
  put.method = HttpMethod::Put;
  // Only the views are copied, so the caller's strings must stay alive until the upload returns.
  put.body = body;
  auto outcome = exchange_backup_file(endpoint, file, put, params, {"网络错误：", "网络错误："});
  if (!outcome) return outcome.failure();
  const long status = outcome.value().status;
  if (status >= 200 && status <= 299) return {};
  return shell::fail("上传失败：HTTP " + status_text(status) + "（检查地址/账号/授权码）");
}

shell::Result<TextPieces> webdav_download_pieces(const WebdavEndpoint& endpoint, const std::string& file,
                                                 const WebdavParams& params) {
  // Decoded as the bytes arrive, the cap counted on the text: a body of bytes that
  // each become U+FFFD (three bytes) is refused when its text passes the cap, never
  // held whole first.
  TextPieces pieces;
  std::string piece;
  std::size_t total = 0;
  Utf8LossyDecoder decoder;
  // Counts the bytes the decoder appended, not the raw bytes received. With max_body_bytes 100, a
  // chunk that lifts total to 101 returns false, and perform_exchange then reports the body as too
  // large.
  const auto take = [&](std::string_view bytes) {
    const std::size_t before = piece.size();
    decoder.feed(bytes, piece);
    total += piece.size() - before;
    if (total > params.max_body_bytes) return false;
    // A piece is cut once it reaches 1 MiB, so it can run over by one chunk's text: 1,048,000
    // bytes plus a 16,384-byte chunk is pushed as 1,064,384. std::exchange leaves `piece` empty
    // for the next chunk.
    if (piece.size() >= kDownloadPieceBytes) pieces.push_back(std::exchange(piece, std::string()));
    return true;
  };
  HttpExchange get;
  get.method = HttpMethod::Get;
  get.read_body = take;
  auto outcome = exchange_backup_file(endpoint, file, get, params, {"网络错误：", "读取响应失败："});
  if (!outcome) return outcome.failure();
  const long status = outcome.value().status;
  // For a non-2xx status, on_header stops the transfer before any body is read, so no pieces exist
  // here.
  if (status < 200 || status > 299) {
    return shell::fail("下载失败：HTTP " + status_text(status) + "（文件不存在或凭据错误）");
  }
  const std::size_t before = piece.size();
  // Text that finish appends for a trailing incomplete sequence arrives after the transfer, so the
  // cap is checked again here.
  decoder.finish(piece);
  total += piece.size() - before;
  if (total > params.max_body_bytes) {
    if (!params.body_too_large_text.empty()) return shell::fail(params.body_too_large_text);
    return shell::fail("读取响应失败：response body larger than " + std::to_string(params.max_body_bytes) + " bytes");
  }
  // An empty body yields no pieces at all.
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

shell::Result<std::string> webdav_download(const WebdavEndpoint& endpoint, const std::string& file,
                                           const WebdavParams& params) {
  auto pieces = webdav_download_pieces(endpoint, file, params);
  if (!pieces) return pieces.failure();
  std::size_t size = 0;
  // Sums the sizes first so the result is allocated only once.
  for (const auto& piece : pieces.value()) size += piece.size();
  std::string text;
  text.reserve(size);
  for (auto& piece : pieces.value()) {
    text += piece;
    // Each piece is freed once copied, so memory peaks near one whole text plus one piece instead
    // of two whole texts.
    piece = std::string();
  }
  return text;
}

}  // namespace brisklist::webdav
