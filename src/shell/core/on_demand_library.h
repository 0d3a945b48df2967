// A shared library that the program loads on first use instead of at start.
// Every library linked to the program is loaded, relocated and initialised before
// main() runs; for one that only some feature needs, and maybe never, a file of
// forwarding definitions that asks an OnDemandLibrary for each function moves that
// cost to the feature's first use.
#pragma once

#include <dlfcn.h>

#include <mutex>

namespace shell {

class OnDemandLibrary {
 public:
  explicit OnDemandLibrary(const char* soname) : soname_(soname) {}
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  // The library's function `name`, typed as `F`; null when the library cannot be
  // loaded or lacks the name. Loads the library on the first call from any thread.
  template <class F>
  F* function(const char* name) {
    std::call_once(loaded_, [this] { handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL); });
    // Kept open for the life of the process: objects made by it may live as long.
    return handle_ ? reinterpret_cast<F*>(dlsym(handle_, name)) : nullptr;
  }

 private:
  const char* soname_;
  std::once_flag loaded_;
  void* handle_ = nullptr;
};

}  // namespace shell
