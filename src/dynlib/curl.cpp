// libcurl's functions as the program calls them, each forwarding to the library loaded on
// first use (dynlib::Symbol). Without the library every call fails as libcurl reports a
// failed initialisation: null handles, CURLE_FAILED_INIT and the like.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>

#include "dynlib/loader.h"

// X(return type, value without the library, name, parameters, arguments)
#define ORD_CURL_FUNCTIONS(X)                                                                              \
  X(void, , curl_easy_cleanup, (CURL * h), (h))                                                            \
  X(CURL*, nullptr, curl_easy_init, (void), ())                                                            \
  X(CURLcode, CURLE_FAILED_INIT, curl_easy_perform, (CURL * h), (h))                                       \
  X(void, , curl_easy_reset, (CURL * h), (h))                                                              \
  X(const char*, "libcurl.so.4 is not available", curl_easy_strerror, (CURLcode c), (c))                   \
  X(CURLcode, CURLE_FAILED_INIT, curl_global_init, (long flags), (flags))                                  \
  X(CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_add_handle, (CURLM * m, CURL * h), (m, h))                 \
  X(CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_cleanup, (CURLM * m), (m))                                 \
  X(CURLMsg*, nullptr, curl_multi_info_read, (CURLM * m, int* left), (m, left))                            \
  X(CURLM*, nullptr, curl_multi_init, (void), ())                                                          \
  X(CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_perform, (CURLM * m, int* running), (m, running))          \
  X(CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_poll,                                                      \
    (CURLM * m, struct curl_waitfd extra[], unsigned int n, int timeoutMs, int* numfds),                   \
    (m, extra, n, timeoutMs, numfds))                                                                      \
  X(CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_remove_handle, (CURLM * m, CURL * h), (m, h))              \
  X(CURLSHcode, CURLSHE_NOT_BUILT_IN, curl_share_cleanup, (CURLSH * s), (s))                               \
  X(CURLSH*, nullptr, curl_share_init, (void), ())                                                         \
  X(struct curl_slist*, nullptr, curl_slist_append, (struct curl_slist * list, const char* data), (list, data)) \
  X(void, , curl_slist_free_all, (struct curl_slist * list), (list))

// The variadic ones take one value after the option: a long, a curl_off_t, a pointer or a
// function pointer, all passed as one machine word.
#define ORD_CURL_VARIADIC(X)                                                                \
  X(CURLcode, CURLE_FAILED_INIT, curl_easy_setopt, CURL*, CURLoption)                      \
  X(CURLcode, CURLE_FAILED_INIT, curl_easy_getinfo, CURL*, CURLINFO)                       \
  X(CURLSHcode, CURLSHE_NOT_BUILT_IN, curl_share_setopt, CURLSH*, CURLSHoption)

namespace {

// Reduces an entry of either list to its quoted name; whatever follows the name falls into the
// ignored variadic part. That lets the fixed and variadic lists, whose entries differ in shape,
// share this one macro.
#define ORD_NAME(ret, fail, name, ...) #name,
// Both lists go into one null-terminated table, and the loader accepts libcurl only if each name
// resolves. A library missing any single function therefore makes every forwarder here return its
// fail value, not just the missing one.
constexpr const char* kSymbols[] = {ORD_CURL_FUNCTIONS(ORD_NAME) ORD_CURL_VARIADIC(ORD_NAME) nullptr};
#undef ORD_NAME
// Only the soname libcurl.so.4 is tried; the library is opened on the first call of any forwarder.
const dynlib::Library kCurl{"libcurl.so.4", kSymbols};

}  // namespace

// The fixed-signature functions forward through DYNLIB_FORWARD. A void one whose library is
// missing just returns, because its fail field is empty.
#define ORD_DEFINE(...) DYNLIB_FORWARD(kCurl, __VA_ARGS__)
// The three variadic functions are not part of this expansion. Each is defined just after by
// reading exactly one void*-sized value from its va_list and calling the library with it, since a
// C variadic call cannot be passed on with its arguments as they came. CURL_DISABLE_TYPECHECK
// keeps curl.h from wrapping these names in type-checking macros, so they can be defined as plain
// functions.
ORD_CURL_FUNCTIONS(ORD_DEFINE)
#undef ORD_DEFINE

#define ORD_DEFINE_VARIADIC(ret, fail, name, Handle, Option)                                 \
  extern "C" ret name(Handle h, Option o, ...) {                                             \
    static const auto real = reinterpret_cast<decltype(&::name)>(dynlib::Symbol(kCurl, #name)); \
    if (!real) return fail;                                                                  \
    va_list ap;                                                                              \
    va_start(ap, o);                                                                         \
    void* value = va_arg(ap, void*);                                                         \
    va_end(ap);                                                                              \
    return real(h, o, value);                                                                \
  }
ORD_CURL_VARIADIC(ORD_DEFINE_VARIADIC)
#undef ORD_DEFINE_VARIADIC
