// Verification of minisign signatures with libsodium. An update is accepted only
// when its bytes verify against the public key compiled into the configuration:
// the key ids must match, the Ed25519 signature must hold (over the file itself,
// or over its BLAKE2b-512 hash in the prehashed "ED" form) and the trusted
// comment's global signature must hold too, so the comment cannot be swapped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace brisklist::updater {

using shell::Result;

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the key line itself, the two-line key file, or that file in base64 (as the
// configuration stores it).
Result<PublicKey> parse_public_key(std::string_view text);

// Checks `data` against the text of a .minisig file. On success the answer is the
// trusted comment.
Result<std::string> verify(std::string_view data, std::string_view signature_file, const PublicKey& key);

}  // namespace brisklist::updater
