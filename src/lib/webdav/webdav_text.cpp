#include "lib/webdav/webdav_text.h"

#include <cstdint>
#include <utility>

namespace brisklist::webdav {
namespace {

// The registry of status codes that the page's messages name, with the
// phrase wording users of the previous client saw ("Non Authoritative
// Information" without the hyphen is deliberate).
constexpr std::pair<long, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string status_text(long code) {
  std::string text = std::to_string(code) + " ";
  for (const auto& [known, phrase] : kReasonPhrases) {
    if (known == code) return text + std::string(phrase);
  }
  return text + "<unknown status code>";
}

namespace {

// The UTF-8 sequence that starts at `i`: where it ends, and whether it is valid.
// An invalid one is a maximal invalid subsequence (the longest prefix of a valid
// sequence that stops short), or a single byte that can never start one. `open`:
// the input ended while the sequence was still a valid prefix.
struct Sequence {
  std::size_t end;
  bool valid;
  bool open = false;
};

Sequence sequence_at(const unsigned char* s, std::size_t n, std::size_t i) {
  const unsigned char lead = s[i];
  if (lead < 0x80) return {i + 1, true};
  // Length of the sequence and the allowed range of its second byte, which
  // rules out overlong forms, surrogates and code points past U+10FFFF;
  // continuation bytes after the second are 80..BF.
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {i + 1, false};
  }
  std::size_t j = i + 1;
  std::size_t got = 0;
  while (got < need && j < n) {
    const unsigned char c = s[j];
    const unsigned char min = got == 0 ? lo : 0x80;
    const unsigned char max = got == 0 ? hi : 0xBF;
    if (c < min || c > max) break;
    ++j;
    ++got;
  }
  return {j, got == need, got < need && j == n};
}

// Decodes s[i, n) into `out` up to a sequence left open by the end (whose start
// is the answer; n when there is none). With `final`, an open one is invalid too.
std::size_t decode_into(const unsigned char* s, std::size_t n, std::size_t i, bool final, std::string& out) {
  while (i < n) {
    // A run of valid text goes in at once.
    std::size_t run = i;
    Sequence seq{};
    while (run < n) {
      if (s[run] < 0x80) {
        ++run;
        continue;
      }
      seq = sequence_at(s, n, run);
      if (!seq.valid) break;
      run = seq.end;
    }
    out.append(reinterpret_cast<const char*>(s) + i, run - i);
    if (run == n) return n;
    if (seq.open && !final) return run;
    out += kReplacement;
    i = seq.end;
  }
  return n;
}

}  // namespace

std::string decode_utf8_lossy(std::string bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const Sequence seq = sequence_at(s, n, i);
    if (!seq.valid) break;
    i = seq.end;
  }
  if (i == n) return bytes;  // valid throughout: no second copy of a large body
  std::string out(bytes, 0, i);
  out.reserve(n);
  decode_into(s, n, i, true, out);
  return out;
}

void Utf8LossyDecoder::feed(std::string_view bytes, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  if (!open_.empty()) {
    // The open sequence with as much of the new bytes as it could still take.
    const std::size_t borrowed = std::min<std::size_t>(bytes.size(), 4 - open_.size());
    const std::string head = open_ + std::string(bytes.substr(0, borrowed));
    const auto* h = reinterpret_cast<const unsigned char*>(head.data());
    std::size_t at = 0;
    while (at < open_.size()) {
      const Sequence seq = sequence_at(h, head.size(), at);
      if (seq.open && borrowed == bytes.size()) {
        // Still open with every new byte in it: it waits on.
        open_ = head.substr(at);
        return;
      }
      if (seq.valid) out.append(head, at, seq.end - at);
      else out += kReplacement;
      at = seq.end;
    }
    i = at - open_.size();
    open_.clear();
  }
  const std::size_t stop = decode_into(s, bytes.size(), i, false, out);
  open_.assign(bytes.substr(stop));
}

void Utf8LossyDecoder::finish(std::string& out) {
  if (open_.empty()) return;
  const auto* s = reinterpret_cast<const unsigned char*>(open_.data());
  decode_into(s, open_.size(), 0, true, out);
  open_.clear();
}

std::string basic_authorization_value(std::string_view username, std::string_view password) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain;
  plain.reserve(username.size() + 1 + password.size());
  plain.append(username).push_back(':');
  plain.append(password);

  std::string out = "Basic ";
  std::size_t i = 0;
  for (; i + 3 <= plain.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(std::uint8_t(plain[i])) << 16) |
                            (std::uint32_t(std::uint8_t(plain[i + 1])) << 8) |
                            std::uint32_t(std::uint8_t(plain[i + 2]));
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = plain.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(std::uint8_t(plain[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(plain[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace brisklist::webdav
