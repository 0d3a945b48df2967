#include <gtest/gtest.h>

#include <string>

#include "lib/webdav/webdav_text.h"

namespace brisklist::webdav {
namespace {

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

TEST(WebdavUtf8, ReplacesEachMaximalInvalidSubsequenceOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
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
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.name;
}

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
