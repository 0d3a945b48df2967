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

// The same for bytes that arrive in pieces (a download as it comes): a sequence
// cut between two pieces is judged once its bytes are in, so the text is the one
// decode_utf8_lossy makes of the whole.
class Utf8LossyDecoder {
 public:
  // Appends the text of `bytes` to `out`; the bytes of a sequence still open at
  // their end wait for the next piece.
  void feed(std::string_view bytes, std::string& out);
  // The input has ended: a sequence still open is one U+FFFD.
  void finish(std::string& out);

 private:
  std::string open_;  // at most 3 bytes of a sequence not yet complete
};

// "Basic " + Base64 (with padding) of username ":" password.
std::string basic_authorization_value(std::string_view username, std::string_view password);

}  // namespace brisklist::webdav
