// The program's self-update: ask the update server whether a newer version exists,
// fetch it, verify its minisign signature and put it in place of our executable.
//
// The server answers the check with a small JSON manifest:
//   {"version": "0.3.0", "url": "https://…/brisklist-0.3.0",
//    "signature": "<the .minisig file's text>", "notes": "…", "pub_date": "…"}
// (or 204 No Content when there is nothing newer). The manifest itself is not
// signed; the signature's trusted comment names the release it signs, as fields
// separated by spaces or tabs, among them
//   version:<the version> file:<the file name>
// (made with `minisign -S -m brisklist-0.3.0 -t 'version:0.3.0 file:brisklist-0.3.0'`).
// An update installs only when that version is the manifest's and newer than the
// running one, and that file name is the last segment of the manifest's url, so a
// signed old build cannot come back under a newer number. Every transfer is https only,
// redirects included, and size-capped. The downloaded bytes stay in memory until
// their signature has verified; only then are they written, next to the
// executable, and renamed over it, so a failure at any step leaves the running
// version untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace brisklist::updater {

using shell::Result;

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string prerelease;  // empty for a release
};

// Semantic versions ("1.2.3", "1.2.3-beta.1", "v1.2.3+build"); nullopt when malformed.
std::optional<Version> parse_version(std::string_view text);
// Semantic version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);

struct Manifest {
  std::string version;
  std::string url;
  std::string signature;  // the .minisig file's text
  std::string notes;
  std::string pub_date;
};

Result<Manifest> parse_manifest(std::string_view body);

// What a signature's trusted comment says it signs.
struct SignedRelease {
  std::string version;
  std::string file;
};

// The "version:" and "file:" fields of a trusted comment (other fields, such as
// minisign's own "timestamp:", are passed over); each must be there exactly once.
Result<SignedRelease> parse_trusted_comment(std::string_view comment);

struct Settings {
  std::string endpoint;    // https only
  std::string public_key;  // minisign public key (any form parse_public_key takes)
  std::string ca_file;     // empty: the system's certificate store
  std::size_t max_download_bytes = std::size_t(256) << 20;
};

struct CheckRequest {
  std::string current_version;
  std::map<std::string, std::string> headers;
  long timeout_ms = 15'000;
};

// nullopt when the server offers nothing strictly newer than the current version.
Result<std::optional<Manifest>> check(const Settings& settings, const CheckRequest& request);

// Fetches the manifest's file, verifies it, checks that its signed trusted comment
// names the manifest's version (newer than `current_version`) and the url's file
// name, and replaces `target` with it atomically.
Result<void> download_and_install(const Settings& settings, const Manifest& update, const std::string& current_version,
                                  const std::string& target, long timeout_ms);

// Replaces `target` with `bytes` keeping its mode bits: a temporary file in the same
// folder, written and synced, renamed over it, the folder synced. Errors carry the
// system's text.
Result<void> replace_file(const std::string& target, std::string_view bytes);

// The running program's own file, resolved now (later it may have been replaced).
std::string own_executable();

}  // namespace brisklist::updater
