// One HTTP exchange of a WebDAV command over libcurl: a fresh handle per call,
// redirects followed here (so the Authorization header never leaves the
// origin it was meant for, and an upload's body never goes to another origin
// at all), a body read only up to WebdavParams::max_body_bytes, and failures
// worded as the client error kinds that the commands' messages repeat.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/webdav/webdav.h"
#include "shell/result.h"

namespace brisklist::webdav {

enum class HttpMethod { Propfind, Put, Get };

// Takes the body of a 2xx answer as its bytes arrive; false ends the transfer as
// a body too large (WebdavParams::max_body_bytes).
using BodySink = std::function<bool(std::string_view bytes)>;

struct HttpExchange {
  HttpMethod method = HttpMethod::Get;
  std::string_view url;            // as joined from the user's input, parsed here
  std::string_view authorization;  // the whole header value, "Basic …"
  // Sent with PUT as one body, its length announced: the pieces one after another.
  std::vector<std::string_view> body;
  bool depth_zero = false;  // adds "Depth: 0"
  BodySink read_body;       // set: read the body of a 2xx answer; otherwise stop after the headers
};

struct HttpResponse {
  long status = 0;
};

// What a command's failure texts begin with, by where the exchange failed: no final
// response arrived (send), or its body could not be read (body). A client that
// could not be set up has its own words. The rest of the text is libcurl's, e.g.
// "error sending request for url (http://…/)".
struct HttpFailureWords {
  std::string_view send;
  std::string_view body;
};

// The final response, or a failure (ErrorKind::Failed) whose message is the
// whole text the page shows.
shell::Result<HttpResponse> perform_exchange(const HttpExchange& exchange, const WebdavParams& params,
                                             const HttpFailureWords& words);

}  // namespace brisklist::webdav
