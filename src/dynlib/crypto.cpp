// libcrypto's functions as the program calls them, each forwarding to the library loaded on
// first use (dynlib::Symbol). Without the library every call fails as libcrypto reports an
// error (null, 0 or -1); OPENSSL_cleanse still clears the memory it is given, and
// EVP_EncodeBlock, which has no error to report, stops the program with a message.
//
// This file is built with hidden visibility: a program that also links libcrypto itself (a
// test calling more of it) keeps these definitions to itself, so libcrypto's calls of its
// own functions never come back here.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/stack.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dynlib/loader.h"

// X(return type, value without the library, name, parameters, arguments)
#define ORD_CRYPTO_FUNCTIONS(X)                                                                              \
  X(const unsigned char*, nullptr, ASN1_STRING_get0_data, (const ASN1_STRING* x), (x))                       \
  X(int, 0, ASN1_STRING_length, (const ASN1_STRING* x), (x))                                                 \
  X(int, -1, ASN1_STRING_to_UTF8, (unsigned char** out, const ASN1_STRING* in), (out, in))                   \
  X(int, 0, BIO_free, (BIO * a), (a))                                                                        \
  X(BIO*, nullptr, BIO_new_mem_buf, (const void* buf, int len), (buf, len))                                  \
  X(void, , CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line))                         \
  X(int, 0, EVP_Digest,                                                                                      \
    (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl), \
    (data, count, md, size, type, impl))                                                                     \
  X(int, (NoLibrary("EVP_EncodeBlock"), 0), EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n), \
    (t, f, n))                                                                                               \
  X(const EVP_MD*, nullptr, EVP_sha1, (void), ())                                                            \
  X(const EVP_MD*, nullptr, EVP_sha256, (void), ())                                                          \
  X(void, , GENERAL_NAMES_free, (GENERAL_NAMES * a), (a))                                                    \
  X(unsigned char*, nullptr, HMAC,                                                                           \
    (const EVP_MD* md, const void* key, int keyLen, const unsigned char* data, size_t dataLen,               \
     unsigned char* out, unsigned int* outLen),                                                              \
    (md, key, keyLen, data, dataLen, out, outLen))                                                           \
  X(int, NID_undef, OBJ_obj2nid, (const ASN1_OBJECT* o), (o))                                                \
  X(int, -1, OPENSSL_sk_num, (const OPENSSL_STACK* st), (st))                                                \
  X(void, , OPENSSL_sk_pop_free, (OPENSSL_STACK * st, OPENSSL_sk_freefunc fn), (st, fn))                     \
  X(void*, nullptr, OPENSSL_sk_value, (const OPENSSL_STACK* st, int i), (st, i))                             \
  X(X509*, nullptr, PEM_read_bio_X509, (BIO * bp, X509** x, pem_password_cb* cb, void* u), (bp, x, cb, u))   \
  X(X509_REQ*, nullptr, PEM_read_bio_X509_REQ, (BIO * bp, X509_REQ** x, pem_password_cb* cb, void* u),       \
    (bp, x, cb, u))                                                                                          \
  X(void*, nullptr, X509V3_get_d2i, (const STACK_OF(X509_EXTENSION) * x, int nid, int* crit, int* idx),      \
    (x, nid, crit, idx))                                                                                     \
  X(void, , X509_EXTENSION_free, (X509_EXTENSION * a), (a))                                                  \
  X(ASN1_STRING*, nullptr, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY* ne), (ne))                      \
  X(ASN1_OBJECT*, nullptr, X509_NAME_ENTRY_get_object, (const X509_NAME_ENTRY* ne), (ne))                    \
  X(int, 0, X509_NAME_entry_count, (const X509_NAME* name), (name))                                          \
  X(X509_NAME_ENTRY*, nullptr, X509_NAME_get_entry, (const X509_NAME* name, int loc), (name, loc))           \
  X(void, , X509_REQ_free, (X509_REQ * a), (a))                                                              \
  X(EVP_PKEY*, nullptr, X509_REQ_get0_pubkey, (X509_REQ * req), (req))                                       \
  X(STACK_OF(X509_EXTENSION)*, nullptr, X509_REQ_get_extensions, (X509_REQ * req), (req))                    \
  X(X509_NAME*, nullptr, X509_REQ_get_subject_name, (const X509_REQ* req), (req))                            \
  X(int, -1, X509_REQ_verify, (X509_REQ * a, EVP_PKEY * r), (a, r))                                          \
  X(void, , X509_free, (X509 * a), (a))                                                                      \
  X(X509_PUBKEY*, nullptr, X509_get_X509_PUBKEY, (const X509* x), (x))                                       \
  X(int, -1, i2d_X509_PUBKEY, (const X509_PUBKEY* a, unsigned char** out), (a, out))

namespace {

// Expands each list entry to its name as a string literal and drops the other fields, so the
// symbol table always follows the function list exactly.
#define ORD_NAME(ret, fail, name, ...) #name,
// OPENSSL_cleanse is added by hand because it is defined below, outside the list. The terminating
// nullptr is what dynlib::Library expects, and the loader accepts libcrypto only when every name
// here resolves. So a libcrypto lacking any one of them leaves every function in this file on its
// fallback path, OPENSSL_cleanse included.
constexpr const char* kSymbols[] = {ORD_CRYPTO_FUNCTIONS(ORD_NAME) "OPENSSL_cleanse", nullptr};
#undef ORD_NAME
// Only the soname libcrypto.so.3 is tried, and nothing is opened until the first call of one of
// the functions below.
const dynlib::Library kCrypto{"libcrypto.so.3", kSymbols};

// EVP_EncodeBlock's fail value is the comma expression (NoLibrary("EVP_EncodeBlock"), 0). The 0
// only gives that expression the int type the function returns, since this call never comes back.
// It has to be declared before the list is expanded into definitions below, where that expression
// is compiled.
[[noreturn]] void NoLibrary(const char* function) {
  // Prints the function's name and the missing soname to stderr, then aborts the process without
  // unwinding.
  std::fprintf(stderr, "ordctl: %s: libcrypto.so.3 is not available\n", function);
  std::abort();
}

}  // namespace

// Each list entry becomes an extern "C" definition through DYNLIB_FORWARD. The pack carries the
// return type, fail value, name, parenthesised parameters and arguments in that order. A void
// entry's empty fail field makes it return nothing without the library.
#define ORD_DEFINE(...) DYNLIB_FORWARD(kCrypto, __VA_ARGS__)
// The definitions sit outside the anonymous namespace so that they have C linkage and define the
// very names the OpenSSL headers declare.
ORD_CRYPTO_FUNCTIONS(ORD_DEFINE)
#undef ORD_DEFINE

extern "C" void OPENSSL_cleanse(void* ptr, size_t len) {
  // The pointer is resolved once, on the first call, and kept for the rest of the run. It is null
  // when the library or any name in kSymbols is missing.
  static const auto real = reinterpret_cast<decltype(&::OPENSSL_cleanse)>(dynlib::Symbol(kCrypto, "OPENSSL_cleanse"));
  // Without the library the buffer is still wiped, with explicit_bzero, which is not dropped as a
  // dead store the way a plain memset can be.
  if (real) return real(ptr, len);
  ::explicit_bzero(ptr, len);
}
