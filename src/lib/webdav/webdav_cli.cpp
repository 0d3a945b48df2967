// brisklist-webdav: runs one WebDAV command from the command line, the way
// the settings dialog would, so the transport can be tried against real
// servers.
//
//   brisklist-webdav check    BASE USER PASS
//   brisklist-webdav upload   BASE USER PASS FILE   (contents from standard input)
//   brisklist-webdav download BASE USER PASS FILE   (text to standard output)
//
// Success exits 0 (check and upload print nothing). A failure prints the
// command's error text alone on standard error and exits 1; wrong usage
// exits 2.
//
// Test-only environment variables, read by this driver and nowhere else:
//   BRISKLIST_WEBDAV_CONNECT_TIMEOUT_MS  connect time-out instead of 10 s
//   BRISKLIST_WEBDAV_TOTAL_TIMEOUT_MS    total time-out instead of 120 s
//   BRISKLIST_WEBDAV_TRUSTED_ROOTS       PEM file trusted instead of the built-in roots

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "lib/webdav/webdav.h"

namespace {

using namespace brisklist::webdav;

int usage() {
  std::cerr << "usage: brisklist-webdav check BASE USER PASS\n"
               "       brisklist-webdav upload BASE USER PASS FILE   < contents\n"
               "       brisklist-webdav download BASE USER PASS FILE > contents\n";
  return 2;
}

bool read_millis(const char* name, std::chrono::milliseconds& out) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return true;
  char* end = nullptr;
  const long long ms = std::strtoll(value, &end, 10);
  if (*end != '\0' || ms <= 0) return false;
  out = std::chrono::milliseconds(ms);
  return true;
}

bool read_params(WebdavParams& params) {
  if (!read_millis("BRISKLIST_WEBDAV_CONNECT_TIMEOUT_MS", params.connect_timeout)) return false;
  if (!read_millis("BRISKLIST_WEBDAV_TOTAL_TIMEOUT_MS", params.total_timeout)) return false;
  if (const char* path = std::getenv("BRISKLIST_WEBDAV_TRUSTED_ROOTS"); path != nullptr && *path != '\0') {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream pem;
    pem << in.rdbuf();
    params.trusted_roots_pem = pem.str();
  }
  return true;
}

template <class T>
int finish(const shell::Result<T>& result) {
  if (!result.ok()) {
    std::cerr << result.error();
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  const std::string_view command = argv[1];
  const WebdavEndpoint endpoint{argv[2], argv[3], argv[4]};
  WebdavParams params;
  if (!read_params(params)) {
    std::cerr << "brisklist-webdav: bad BRISKLIST_WEBDAV_* setting\n";
    return 2;
  }

  if (command == "check" && argc == 5) return finish(webdav_check(endpoint, params));
  if (command == "upload" && argc == 6) {
    std::ostringstream contents;
    contents << std::cin.rdbuf();
    return finish(webdav_upload(endpoint, argv[5], contents.str(), params));
  }
  if (command == "download" && argc == 6) {
    const auto result = webdav_download(endpoint, argv[5], params);
    if (result.ok()) std::cout << result.value() << std::flush;
    return finish(result);
  }
  return usage();
}
