// libcurl, loaded on first use. Linking it makes every start of the program pay
// for loading libcurl and what it pulls in (OpenSSL, GnuTLS, LDAP, SSH, RTMP, the
// PKCS#11 modules): 15-20 ms before main() on the machines we measured, while only
// the WebDAV commands and the update check ever use it. This file defines the
// libcurl functions the program calls; the first call loads libcurl.so.4 and each
// definition forwards to the library's own. Everything else includes <curl/curl.h>
// and calls libcurl as usual.
//
// When the library cannot be loaded, every call fails the way libcurl itself fails
// without memory: handles come back null, codes are CURLE_FAILED_INIT, and the
// callers' "could not create a client" paths report it.
#define CURL_DISABLE_TYPECHECK  // the type-checking macros would shadow the definitions below
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Api {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  void (*free)(void*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLU* (*url_dup)(CURLU*);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  bool loaded = false;
};

template <class F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

Api load() {
  Api api{};
  // Kept for the life of the process: handles made by it may live as long.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return api;
  api.loaded =
      bind(library, "curl_global_init", api.global_init) && bind(library, "curl_easy_init", api.easy_init) &&
      bind(library, "curl_easy_cleanup", api.easy_cleanup) && bind(library, "curl_easy_reset", api.easy_reset) &&
      bind(library, "curl_easy_setopt", api.easy_setopt) && bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
      bind(library, "curl_easy_perform", api.easy_perform) && bind(library, "curl_easy_strerror", api.easy_strerror) &&
      bind(library, "curl_free", api.free) && bind(library, "curl_slist_append", api.slist_append) &&
      bind(library, "curl_slist_free_all", api.slist_free_all) && bind(library, "curl_url", api.url) &&
      bind(library, "curl_url_cleanup", api.url_cleanup) && bind(library, "curl_url_dup", api.url_dup) &&
      bind(library, "curl_url_get", api.url_get) && bind(library, "curl_url_set", api.url_set);
  return api;
}

const Api& api() {
  static const Api loaded = load();  // once, whichever thread asks first
  return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return api().loaded ? api().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return api().loaded ? api().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
  if (api().loaded) api().easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
  if (api().loaded) api().easy_reset(handle);
}

// The one value after the option has the type that the option's number range
// names, as libcurl's own documentation of CURLOPTTYPE_* lays down.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = api().easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = api().easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = api().easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = api().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    rc = api().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return api().easy_getinfo(handle, info, out);
}

CURLcode curl_easy_perform(CURL* handle) { return api().loaded ? api().easy_perform(handle) : CURLE_FAILED_INIT; }

const char* curl_easy_strerror(CURLcode code) {
  return api().loaded ? api().easy_strerror(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  if (api().loaded) api().free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return api().loaded ? api().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api().loaded) api().slist_free_all(list);
}

CURLU* curl_url() { return api().loaded ? api().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
  if (api().loaded) api().url_cleanup(handle);
}

CURLU* curl_url_dup(CURLU* handle) { return api().loaded ? api().url_dup(handle) : nullptr; }

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return api().loaded ? api().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return api().loaded ? api().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
