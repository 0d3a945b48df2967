// Text helpers of the WebDAV commands: reason phrases, lossy UTF-8 decoding
// and the basic-authentication value.
#pragma once

#include <string>
#include <string_view>

namespace brisklist::webdav {

// "404 Not Found"; a code without a registered phrase gives
// "599 <unknown status code>". The server's own phrase is never used.
std::string status_text(long code);

// Decodes bytes as UTF-8, putting one U+FFFD in place of every maximal
// invalid subsequence. A leading byte-order mark stays a character. Valid text
// comes back as it went in, without a copy when it is moved in.
std::string decode_utf8_lossy(std::string bytes);

// "Basic " + Base64 (with padding) of username ":" password.
std::string basic_authorization_value(std::string_view username, std::string_view password);

}  // namespace brisklist::webdav
