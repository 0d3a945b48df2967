/*
 * Parses minisign public keys and .minisig files and checks them with libsodium's Ed25519 calls.
 * parse_public_key tries three encodings in turn and yields the 8-byte key id and 32-byte key.
 * verify splits the signature file into four lines and checks the key id. It then checks the file
 * signature, over the bytes or their 64-byte BLAKE2b hash, and last the global signature over
 * signature plus trusted comment. ensure_sodium runs once before the first verification.
 */
#include "lib/updater/updater_minisign.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace brisklist::updater {
namespace {

using shell::fail;

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64

// call_once makes concurrent first verifications initialise libsodium a single time.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init only fails when the system cannot give it randomness, which
    // verification never needs; the verify calls work regardless.
    if (sodium_init() < 0) return;
  });
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Every four base64 characters give at most three bytes, and the extra three cover unpadded
  // input; the vector is cut to the decoded length afterwards.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // With no ignore set and end required to reach the text's end, embedded spaces or trailing text
  // fail rather than being skipped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// A trailing newline adds no empty last line, since the loop stops once the text is empty; blank
// lines in the middle are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::optional<PublicKey> key_from_line(std::string_view line) {
  const auto raw = from_base64(trim(line));
  // A key line is 56 base64 characters decoding to 42 bytes: the "Ed" tag, the 8-byte key id and
  // the 32-byte key.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  if (auto key = key_from_line(text)) return *key;
  std::string decoded;
  // Only single-line text that is not itself a key line is decoded as a base64 key file;
  // multi-line text goes straight to line splitting.
  if (text.find('\n') == std::string_view::npos) {
    // The configuration's form: the whole key file in base64.
    const auto raw = from_base64(text);
    if (!raw) return fail("更新公钥格式无效");
    decoded.assign(raw->begin(), raw->end());
    text = decoded;
  }
  const auto lines = lines_of(trim(text));
  // After trimming, the file must be exactly the comment line and the key line.
  if (lines.size() == 2 && lines[0].starts_with("untrusted comment:")) {
    if (auto key = key_from_line(lines[1])) return *key;
  }
  return fail("更新公钥格式无效");
}

Result<std::string> verify(std::string_view data, std::string_view signature_file, const PublicKey& key) {
  ensure_sodium();
  const auto lines = lines_of(trim(signature_file));
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix)) {
    return fail("更新文件的签名格式无效");
  }
  const auto sig = from_base64(trim(lines[1]));
  const auto global = from_base64(trim(lines[3]));
  // The signature line must decode to 74 bytes (tag, key id, 64-byte signature) and the global
  // line to exactly 64.
  if (!sig || sig->size() != 2 + 8 + kSignatureBytes || !global || global->size() != kSignatureBytes) {
    return fail("更新文件的签名格式无效");
  }
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!legacy && !prehashed) return fail("更新文件的签名格式无效");
  // Compared before any signature math, so a file signed with another key fails with its own
  // message.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("更新文件不是用受信任的密钥签名的");
  }
  const std::uint8_t* signature = sig->data() + 10;

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_len = data.size();
  // ED signatures cover the unkeyed BLAKE2b hash at its 64-byte maximum length instead of the file
  // itself.
  if (prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_len, nullptr, 0);
    message = digest.data();
    message_len = digest.size();
  }
  if (crypto_sign_verify_detached(signature, message, message_len, key.key.data()) != 0) {
    return fail("更新文件的签名校验失败");
  }

  // The global signature covers the file's signature followed by the trusted comment.
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // The signed message is the 64 signature bytes followed by the comment exactly as it follows the
  // prefix.
  std::vector<std::uint8_t> signed_comment(signature, signature + kSignatureBytes);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
    return fail("更新文件签名中的可信注释校验失败");
  }
  return std::string(comment);
}

}  // namespace brisklist::updater
