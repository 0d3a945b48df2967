/*
 * Runs libcurl's global set-up once per process, from any thread.
 */
#include "lib/http/curl.h"

#include <mutex>

namespace brisklist::http {

void ensure_curl_global_init() {
  static std::once_flag once;
  // Threads arriving together wait until the first call's set-up returns.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace brisklist::http
