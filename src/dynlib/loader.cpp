/*
 * Keeps one load attempt per Library object, keyed by its address in a map guarded by a mutex.
 * call_once runs the dlopen and the symbol check exactly once even when callers race, and a failed
 * attempt is never retried.
 */
#include "dynlib/loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace dynlib {
namespace {

struct State {
  std::once_flag once;
  void* handle = nullptr;  // nullptr: missing library or symbol
};

State& StateOf(const Library& lib) {
  static std::mutex mu;
  static std::map<const Library*, State> states;
  std::lock_guard<std::mutex> l(mu);
  return states[&lib];
}

void* Handle(const Library& lib) {
  State& s = StateOf(lib);
  // A library lacking any listed symbol is closed again, so the handle stays null.
  std::call_once(s.once, [&] {
    void* h = ::dlopen(lib.file, RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    for (const char* const* n = lib.symbols; *n; ++n)
      if (!::dlsym(h, *n)) {
        ::dlclose(h);
        return;
      }
    s.handle = h;
  });
  return s.handle;
}

}  // namespace

void* Symbol(const Library& lib, const char* name) {
  void* h = Handle(lib);
  return h ? ::dlsym(h, name) : nullptr;
}

bool Available(const Library& lib) { return Handle(lib) != nullptr; }

}  // namespace dynlib
