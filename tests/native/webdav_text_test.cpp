/*
 * Checks three text helpers used by the WebDAV code: the line an HTTP status code turns into,
 * lossy UTF-8 decoding both of a whole body and of a body fed in pieces, and the value of a Basic
 * authorization header. One table of UTF-8 cases serves both decoding tests, so the streaming
 * decoder must give exactly the text the one-shot decoder gives.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/webdav/webdav_text.h"

namespace brisklist::webdav {
namespace {

// Known codes must give the code followed by its phrase. Codes without a phrase, such as 299, 306
// and 599, must give the code followed by the unknown marker.
TEST(WebdavStatusText, UsesTheRegisteredPhraseOrTheUnknownMarker) {
  const struct {
    long code;
    const char* text;
  } cases[] = {
      {404, "404 Not Found"},
      {405, "405 Method Not Allowed"},
      {409, "409 Conflict"},
      {413, "413 Payload Too Large"},
      {423, "423 Locked"},
      {507, "507 Insufficient Storage"},
      {203, "203 Non Authoritative Information"},
      {418, "418 I'm a teapot"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {306, "306 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.code), c.text) << c.code;
}

// The text expected in place of each invalid subsequence in the cases below.
const std::string fffd = "\xEF\xBF\xBD";

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string text;
};

const Utf8Case kUtf8Cases[] = {
    {"empty", "", ""},
    {"valid Chinese and emoji", "素笺\xF0\x9F\x98\x80", "素笺\xF0\x9F\x98\x80"},
    {"byte-order mark stays", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
    {"stray continuation",
     "a\x80"
     "b",
     "a" + fffd + "b"},
    {"byte that never starts a sequence", "\xFF", fffd},
    {"truncated three-byte sequence is one unit", "a\xE4\xB8", "a" + fffd},
    {"truncated four-byte sequence is one unit", "\xF0\x9F\x98x", fffd + "x"},
    {"overlong two-byte form", "\xC0\xAF", fffd + fffd},
    {"overlong three-byte form", "\xE0\x80\x80", fffd + fffd + fffd},
    {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
    {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
    {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"sequence cut by a new lead byte", "\xE4\xE4\xB8\xAD", fffd + "\xE4\xB8\xAD"},
    {"two open sequences in a row", "\xF0\x9F\xE4\xB8", fffd + fffd},
    {"valid between invalid", "\xFF\xE7\xB4\xA0\xFF", fffd + "素" + fffd},
};

TEST(WebdavUtf8, ReplacesEachMaximalInvalidSubsequenceOnce) {
  for (const auto& c : kUtf8Cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.name;
}

// A download is decoded as its bytes arrive: wherever the pieces are cut, and
// one byte at a time, the text is the one the whole body makes.
TEST(WebdavUtf8, GivesTheSameTextWhereverTheBytesAreCut) {
  // Feeds each piece in order. finish must then emit whatever a sequence still open at the end
  // turns into, as in the truncated cases.
  const auto decode = [](const std::vector<std::string_view>& pieces) {
    Utf8LossyDecoder decoder;
    std::string out;
    for (std::string_view piece : pieces) decoder.feed(piece, out);
    decoder.finish(out);
    return out;
  };
  for (const auto& c : kUtf8Cases) {
    const std::string_view bytes = c.bytes;
    // Tries every pair of cut points, with cut ≤ second, including empty pieces. A four-byte input
    // gives 5+4+3+2+1 = 15 splits.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      for (std::size_t second = cut; second <= bytes.size(); ++second) {
        EXPECT_EQ(decode({bytes.substr(0, cut), bytes.substr(cut, second - cut), bytes.substr(second)}), c.text)
            << c.name << ", cut at " << cut << " and " << second;
      }
    }
    std::vector<std::string_view> single;
    // One-byte pieces force every multi-byte sequence to be carried across feed calls.
    for (std::size_t i = 0; i < bytes.size(); ++i) single.push_back(bytes.substr(i, 1));
    EXPECT_EQ(decode(single), c.text) << c.name << ", byte by byte";
  }
}

// An empty user and password still encode the colon. A colon inside the password is kept as it is.
TEST(WebdavBasicAuth, EncodesUserColonPasswordWithPadding) {
  const struct {
    const char* user;
    const char* pass;
    const char* value;
  } cases[] = {
      {"", "", "Basic Og=="},
      {"a", "", "Basic YTo="},
      {"ab", "", "Basic YWI6"},
      {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"用户", "密码", "Basic 55So5oi3OuWvhueggQ=="},
      {"", "p:w", "Basic OnA6dw=="},
  };
  for (const auto& c : cases) EXPECT_EQ(basic_authorization_value(c.user, c.pass), c.value) << c.user;
}

}  // namespace
}  // namespace brisklist::webdav
