// libcurl, loaded on first use (see on_demand_library.h). Linking it makes every
// start pay for libcurl and what it pulls in (OpenSSL, GnuTLS, LDAP, SSH, RTMP, the
// PKCS#11 modules): 15-20 ms before main() on the machines we measured, while only
// the WebDAV commands and the update check ever use it. These definitions forward
// each libcurl function the program calls to the library's own; everything else
// includes <curl/curl.h> and calls libcurl as usual.
//
// When the library cannot be loaded, every call fails the way libcurl itself fails
// without memory: handles come back null, codes are CURLE_FAILED_INIT, and the
// callers' "could not create a client" paths report it.
#define CURL_DISABLE_TYPECHECK  // the type-checking macros would shadow the definitions below
#include <curl/curl.h>

#include <cstdarg>

#include "shell/on_demand_library.h"

namespace {

shell::OnDemandLibrary& libcurl() {
  static shell::OnDemandLibrary library("libcurl.so.4");
  return library;
}

// The library's own `name`, looked up once.
#define LIBCURL(name) static auto* const real = libcurl().function<decltype(name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  LIBCURL(curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  LIBCURL(curl_easy_init);
  return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  LIBCURL(curl_easy_cleanup);
  if (real) real(handle);
}

void curl_easy_reset(CURL* handle) {
  LIBCURL(curl_easy_reset);
  if (real) real(handle);
}

// The one value after the option has the type that the option's number range
// names, as libcurl's documentation of CURLOPTTYPE_* lays down.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  LIBCURL(curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = real(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = real(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = real(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = real(handle, option, va_arg(args, curl_off_t));
  } else {
    rc = real(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  LIBCURL(curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return real(handle, info, out);
}

CURLcode curl_easy_perform(CURL* handle) {
  LIBCURL(curl_easy_perform);
  return real ? real(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  LIBCURL(curl_easy_strerror);
  return real ? real(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  LIBCURL(curl_free);
  if (real) real(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  LIBCURL(curl_slist_append);
  return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  LIBCURL(curl_slist_free_all);
  if (real) real(list);
}

CURLU* curl_url() {
  LIBCURL(curl_url);
  return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  LIBCURL(curl_url_cleanup);
  if (real) real(handle);
}

CURLU* curl_url_dup(CURLU* handle) {
  LIBCURL(curl_url_dup);
  return real ? real(handle) : nullptr;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  LIBCURL(curl_url_get);
  return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  LIBCURL(curl_url_set);
  return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
