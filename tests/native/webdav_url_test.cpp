/*
 * Checks the WebDAV URL helpers against tables of inputs and expected results: which backup file
 * names are accepted, how a base URL and a file name are joined, how request URLs are normalised
 * or refused, and how redirect targets resolve and compare by origin. Each row streams its input
 * into the failure message, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "lib/webdav/webdav.h"
#include "lib/webdav/webdav_url.h"

namespace brisklist::webdav {
namespace {

// Flattens either alternative into one string, with "ERROR " before an error, so expected URLs and
// expected errors fit one column.
std::string parsed_text(const std::variant<RequestUrl, std::string>& parsed) {
  if (const auto* url = std::get_if<RequestUrl>(&parsed)) return url->text;
  return "ERROR " + std::get<std::string>(parsed);
}

// The rows require a ".json" ending in any letter case and reject any slash, backslash or "..".
// ".json" alone passes, while "..json" and "json" fail.
TEST(WebdavBackupName, RefusesPathsAndOtherEndings) {
  const struct {
    const char* name;
    bool allowed;
  } cases[] = {
      {"", false},          {"a.txt", false},   {"a.json.bak", false},      {"x/a.json", false},
      {"x\\a.json", false}, {"a..json", false}, {"..json", false},          {"../a.json", false},
      {"json", false},      {"a.jso", false},   {"A.JSON", true},           {"a.Json", true},
      {".json", true},      {"a.b.json", true}, {"备份 latest.json", true}, {"brisklist-backup-latest.json", true},
  };
  for (const auto& c : cases) EXPECT_EQ(backup_name_allowed(c.name), c.allowed) << '"' << c.name << '"';
}

// Trailing slashes of the base collapse to one separator, and other trailing characters stay. The
// name is percent-encoded as one segment: "素" becomes its UTF-8 bytes %E7%B4%A0.
TEST(WebdavRemoteUrl, JoinsWithExactlyOneSlashAndKeepsTheNameOneSegment) {
  const struct {
    const char* base;
    const char* file;
    const char* url;
  } cases[] = {
      {"http://h/dav", "a.json", "http://h/dav/a.json"},
      {"http://h/dav/", "a.json", "http://h/dav/a.json"},
      {"http://h/dav///", "a.json", "http://h/dav/a.json"},
      {"http://h", "a.json", "http://h/a.json"},
      {"http://h/dav /", "a.json", "http://h/dav /a.json"},  // only slashes are trimmed
      {"http://h/d", "a b?x#y%41.json", "http://h/d/a%20b%3Fx%23y%2541.json"},
      {"http://h/d", "素.json", "http://h/d/%E7%B4%A0.json"},
  };
  for (const auto& c : cases) {
    const auto result = backup_remote_url(c.base, c.file);
    // Stops at the first failed row, since value() follows.
    ASSERT_TRUE(result.ok()) << c.file;
    EXPECT_EQ(result.value(), c.url);
  }
  const auto refused = backup_remote_url("http://h/dav", "x/a.json");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "备份文件名不合法（须为不含路径的 .json 文件）");
}

// Rows show lowercased scheme and host, dropped default ports, "/" for an empty path, and stripped
// whitespace. Credentials vanish even from error text, and inputs without an http or https scheme
// fail.
TEST(WebdavRequestUrl, NormalisesLikeABrowserAndNeverShowsCredentials) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:8080/dav", "http://127.0.0.1:8080/dav"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"HTTP://Host.Example:80/a", "http://host.example/a"},
      {"https://h:443/a", "https://h/a"},
      {"https://user:secret@h/x", "https://h/x"},
      {"  http://h/a b/中\t", "http://h/a%20b/%E4%B8%AD"},
      {"http://h/a%2fb", "http://h/a%2Fb"},
      {"http://h/a/../b", "http://h/b"},
      {"http:h/dav", "http://h/dav"},
      {"https:///h/dav", "https://h/dav"},
      {"http:\\\\h\\dav\\?a\\b", "http://h/dav/?a\\b"},
      {"example.com/dav", "ERROR builder error"},
      {"127.0.0.1:8080/dav", "ERROR builder error"},
      {"Dav.Example.com:8080/dav", "ERROR builder error for url (dav.example.com:8080/dav)"},
      {"dav.example.com:u@h/dav", "ERROR builder error"},
      {"", "ERROR builder error"},
      {"http://", "ERROR builder error"},
      {"http://h:99999/", "ERROR builder error"},
      {"ftp://u:secret@h/x", "ERROR builder error for url (ftp://h/x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed_text(parse_request_url(c.input)), c.expected) << c.input;
}

TEST(WebdavRequestUrl, ResolvesRedirectTargetsAndComparesOrigins) {
  // "../c" from /a/b resolves to /c.
  auto from = std::get<RequestUrl>(parse_request_url("http://h:8080/a/b"));
  const struct {
    const char* location;
    const char* expected;
    bool same_origin;
  } cases[] = {
      {"../c", "http://h:8080/c", true},
      {"/x?q=1", "http://h:8080/x?q=1", true},
      {"http://H:8080/z", "http://h:8080/z", true},
      {"http://h:8081/z", "http://h:8081/z", false},
      {"//other:8080/z", "http://other:8080/z", false},
      {"https://h:8080/z", "https://h:8080/z", false},
      {"http://u:secret@h:8080/z", "http://h:8080/z", true},
  };
  for (const auto& c : cases) {
    const auto next = resolve_redirect(from, c.location);
    ASSERT_TRUE(std::holds_alternative<RequestUrl>(next)) << c.location << ": " << std::get<std::string>(next);
    EXPECT_EQ(std::get<RequestUrl>(next).text, c.expected);
    // Host letter case and credentials don't affect the origin; scheme, host and port do.
    EXPECT_EQ(same_origin(from, std::get<RequestUrl>(next)), c.same_origin) << c.location;
  }
  EXPECT_EQ(parsed_text(resolve_redirect(from, "ftp://h/x")), "ERROR builder error for url (ftp://h/x)");
}

}  // namespace
}  // namespace brisklist::webdav
