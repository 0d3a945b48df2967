// The three WebDAV commands: test a folder, put one backup file into it and
// fetch that file back, each with HTTP basic authentication.
//
// How the dispatcher wires them up (they block, so they belong on the worker
// pool, never on the GTK main thread):
//
//   command           argument keys (all required strings)       answer on success
//   webdav_check      base, username, password                   null
//   webdav_upload     base, username, password, file, contents   null
//   webdav_download   base, username, password, file             the file's text (string)
//
// A missing key or a value that is not a string is the command layer's own
// error, answered before any of these functions runs. Every failure of the
// functions is one plain error text (a JSON string for the page, which
// rejects its call with it); pass it on unchanged. The functions keep no
// state, share nothing, log nothing and may run on several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace brisklist::webdav {

// The argument triple shared by the three commands. Lives only for the call:
// nothing here is stored, logged or cached.
struct WebdavEndpoint {
  std::string base;      // folder URL as the user typed it, trailing "/" optional
  std::string username;  // may be empty
  std::string password;  // may be empty
};

// Transport limits. The defaults are the product's values; tests shorten them.
struct WebdavParams {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{120'000};
  int max_redirects = 10;
  // A download whose text (decoded as it arrives) passes this many bytes is
  // refused then, and so is one whose announced length does. The program passes
  // its backup cap; this bound is the transport's own.
  std::size_t max_body_bytes = std::size_t(256) << 20;
  // The whole failure text of such a body; empty: "读取响应失败：" and the
  // client's words ("response body larger than … bytes for url (…)").
  std::string body_too_large_text;
  // PEM roots to trust instead of the built-in Mozilla list. Only the test
  // driver sets this, to reach a local https server with a test authority.
  std::optional<std::string> trusted_roots_pem;
};

// PROPFIND with "Depth: 0" on the folder.
shell::Result<void> webdav_check(const WebdavEndpoint& endpoint, const WebdavParams& params = {});

// PUT of `contents` (sent as is) to `file` inside the folder.
shell::Result<void> webdav_upload(const WebdavEndpoint& endpoint, const std::string& file, const std::string& contents,
                                  const WebdavParams& params = {});
// The same with the body in pieces, sent one after another as one body of their
// whole length (a backup the page handed over piece by piece).
shell::Result<void> webdav_upload(const WebdavEndpoint& endpoint, const std::string& file,
                                  const std::vector<std::string_view>& body, const WebdavParams& params = {});

// A text in pieces, each ending where a character ends.
using TextPieces = std::deque<std::string>;

// GET of `file` inside the folder; the body decoded as UTF-8 with U+FFFD for
// every invalid sequence, as it arrives.
shell::Result<std::string> webdav_download(const WebdavEndpoint& endpoint, const std::string& file,
                                           const WebdavParams& params = {});
// The same in pieces of about kDownloadPieceBytes, so no second copy of the whole
// text is ever made (the program hands them to the page one at a time).
inline constexpr std::size_t kDownloadPieceBytes = std::size_t(1) << 20;
shell::Result<TextPieces> webdav_download_pieces(const WebdavEndpoint& endpoint, const std::string& file,
                                                 const WebdavParams& params = {});

// The remote URL of `file` under `base`, or the bad-name text. The name is
// percent-encoded here as one path segment.
shell::Result<std::string> backup_remote_url(const std::string& base, const std::string& file);

}  // namespace brisklist::webdav
