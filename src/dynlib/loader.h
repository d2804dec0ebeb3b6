// Shared libraries loaded on first use: the first call of any of their functions loads
// the library with every symbol bound at once (RTLD_NOW) and checks that each function
// the program calls is there.
#pragma once

namespace dynlib {

struct Library {
  const char* file;            // soname, e.g. "libcurl.so.4"
  const char* const* symbols;  // every function the program calls, nullptr-terminated
};

// The library's function `name`, loading the library on the first call (thread-safe).
// nullptr when the library or one of its symbols is missing.
void* Symbol(const Library& lib, const char* name);
// Whether the library is loaded with every symbol (loads it on the first call).
bool Available(const Library& lib);

}  // namespace dynlib

// Defines the C function `name` of library `lib` (a dynlib::Library) as a call of the
// library's own, or `fail` (nothing for void) when the library is unavailable.
#define DYNLIB_FORWARD(lib, ret, fail, name, params, args)                                       \
  extern "C" ret name params {                                                                 \
    static const auto real = reinterpret_cast<decltype(&::name)>(::dynlib::Symbol(lib, #name)); \
    if (!real) return fail;                                                                    \
    return real args;                                                                          \
  }
