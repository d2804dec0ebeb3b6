// libssh's functions as the program calls them, each forwarding to the library loaded on
// first use (dynlib::Symbol). Without the library no session is made (ssh_new gives null)
// and every other call fails as libssh reports an error (SSH_ERROR, null).
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include "dynlib/loader.h"

// X(return type, value without the library, name, parameters, arguments)
#define ORD_SSH_FUNCTIONS(X)                                                                                   \
  X(int, SSH_ERROR, sftp_async_read, (sftp_file f, void* data, uint32_t len, uint32_t id), (f, data, len, id)) \
  X(int, SSH_ERROR, sftp_async_read_begin, (sftp_file f, uint32_t len), (f, len))                              \
  X(void, , sftp_attributes_free, (sftp_attributes a), (a))                                                    \
  X(char*, nullptr, sftp_canonicalize_path, (sftp_session s, const char* path), (s, path))                     \
  X(int, SSH_ERROR, sftp_chmod, (sftp_session s, const char* file, mode_t mode), (s, file, mode))              \
  X(int, SSH_ERROR, sftp_close, (sftp_file f), (f))                                                            \
  X(int, 0, sftp_extension_supported, (sftp_session s, const char* name, const char* data), (s, name, data))   \
  X(void, , sftp_free, (sftp_session s), (s))                                                                  \
  X(sftp_attributes, nullptr, sftp_fstat, (sftp_file f), (f))                                                  \
  X(int, SSH_FX_FAILURE, sftp_get_error, (sftp_session s), (s))                                                \
  X(int, SSH_ERROR, sftp_init, (sftp_session s), (s))                                                          \
  X(sftp_attributes, nullptr, sftp_lstat, (sftp_session s, const char* path), (s, path))                       \
  X(int, SSH_ERROR, sftp_mkdir, (sftp_session s, const char* dir, mode_t mode), (s, dir, mode))                \
  X(sftp_session, nullptr, sftp_new, (ssh_session s), (s))                                                     \
  X(sftp_file, nullptr, sftp_open, (sftp_session s, const char* file, int access, mode_t mode),                \
    (s, file, access, mode))                                                                                   \
  X(int, SSH_ERROR, sftp_seek64, (sftp_file f, uint64_t offset), (f, offset))                                  \
  X(sftp_attributes, nullptr, sftp_stat, (sftp_session s, const char* path), (s, path))                        \
  X(int, SSH_ERROR, sftp_unlink, (sftp_session s, const char* file), (s, file))                                \
  X(int, SSH_ERROR, ssh_channel_close, (ssh_channel c), (c))                                                   \
  X(void, , ssh_channel_free, (ssh_channel c), (c))                                                            \
  X(int, SSH_ERROR, ssh_channel_get_exit_status, (ssh_channel c), (c))                                         \
  X(int, 1, ssh_channel_is_eof, (ssh_channel c), (c))                                                          \
  X(int, 0, ssh_channel_is_open, (ssh_channel c), (c))                                                         \
  X(ssh_channel, nullptr, ssh_channel_new, (ssh_session s), (s))                                               \
  X(int, SSH_ERROR, ssh_channel_open_session, (ssh_channel c), (c))                                            \
  X(int, SSH_ERROR, ssh_channel_read, (ssh_channel c, void* dest, uint32_t count, int isStderr),               \
    (c, dest, count, isStderr))                                                                                \
  X(int, SSH_ERROR, ssh_channel_read_nonblocking, (ssh_channel c, void* dest, uint32_t count, int isStderr),   \
    (c, dest, count, isStderr))                                                                                \
  X(int, SSH_ERROR, ssh_channel_read_timeout,                                                                  \
    (ssh_channel c, void* dest, uint32_t count, int isStderr, int timeoutMs), (c, dest, count, isStderr, timeoutMs)) \
  X(int, SSH_ERROR, ssh_channel_request_env, (ssh_channel c, const char* name, const char* value),             \
    (c, name, value))                                                                                          \
  X(int, SSH_ERROR, ssh_channel_request_exec, (ssh_channel c, const char* cmd), (c, cmd))                      \
  X(int, SSH_ERROR, ssh_channel_request_send_signal, (ssh_channel c, const char* sig), (c, sig))               \
  X(int, SSH_ERROR, ssh_channel_send_eof, (ssh_channel c), (c))                                                \
  X(int, SSH_ERROR, ssh_channel_write, (ssh_channel c, const void* data, uint32_t len), (c, data, len))        \
  X(int, SSH_ERROR, ssh_connect, (ssh_session s), (s))                                                         \
  X(void, , ssh_disconnect, (ssh_session s), (s))                                                              \
  X(void, , ssh_free, (ssh_session s), (s))                                                                    \
  X(const char*, "libssh.so.4 is not available", ssh_get_error, (void* error), (error))                        \
  X(socket_t, SSH_INVALID_SOCKET, ssh_get_fd, (ssh_session s), (s))                                            \
  X(int, SSH_ERROR, ssh_get_server_publickey, (ssh_session s, ssh_key * key), (s, key))                        \
  X(int, SSH_CLOSED_ERROR, ssh_get_status, (ssh_session s), (s))                                               \
  X(int, 0, ssh_is_connected, (ssh_session s), (s))                                                            \
  X(void, , ssh_key_free, (ssh_key key), (key))                                                                \
  X(ssh_session, nullptr, ssh_new, (void), ())                                                                 \
  X(int, SSH_ERROR, ssh_options_set, (ssh_session s, enum ssh_options_e type, const void* value),              \
    (s, type, value))                                                                                          \
  X(int, SSH_ERROR, ssh_pki_export_pubkey_base64, (const ssh_key key, char** b64), (key, b64))                 \
  X(int, SSH_ERROR, ssh_pki_import_privkey_base64,                                                             \
    (const char* b64, const char* passphrase, ssh_auth_callback fn, void* data, ssh_key* key),                 \
    (b64, passphrase, fn, data, key))                                                                          \
  X(int, SSH_ERROR, ssh_remove_channel_callbacks, (ssh_channel c, ssh_channel_callbacks cb), (c, cb))          \
  X(int, SSH_ERROR, ssh_send_keepalive, (ssh_session s), (s))                                                  \
  X(void, , ssh_set_blocking, (ssh_session s, int blocking), (s, blocking))                                     \
  X(int, SSH_ERROR, ssh_set_channel_callbacks, (ssh_channel c, ssh_channel_callbacks cb), (c, cb))             \
  X(void, , ssh_string_free_char, (char* s), (s))                                                              \
  X(const char*, nullptr, ssh_string_get_char, (ssh_string s), (s))                                            \
  X(size_t, 0, ssh_string_len, (ssh_string s), (s))                                                            \
  X(int, SSH_AUTH_ERROR, ssh_userauth_password, (ssh_session s, const char* user, const char* password),       \
    (s, user, password))                                                                                       \
  X(int, SSH_AUTH_ERROR, ssh_userauth_publickey, (ssh_session s, const char* user, const ssh_key key),         \
    (s, user, key))

namespace {

// Keeps only the quoted name of an entry. The parenthesised parameter and argument lists are each
// a single macro argument, so commas inside them do not split the entry; they simply fall into the
// ignored variadic part along with the return type and fail value.
#define ORD_NAME(ret, fail, name, ...) #name,
// The table is null-terminated, as dynlib::Library's symbol list must be. The loader opens
// libssh.so.4 once and accepts it only when each name here resolves. A libssh lacking any one of
// these functions, such as one of the sftp calls, therefore leaves every forwarder returning its
// fail value, not only the missing one.
constexpr const char* kSymbols[] = {ORD_SSH_FUNCTIONS(ORD_NAME) nullptr};
#undef ORD_NAME
// Named by its soname; nothing is loaded until the first forwarded call, so a run that never calls
// any of these functions never needs the library.
const dynlib::Library kSsh{"libssh.so.4", kSymbols};

}  // namespace

// The fail values make a missing library look like a closed, failed session. ssh_channel_is_eof
// gives 1, ssh_channel_is_open and ssh_is_connected give 0, and ssh_get_status gives
// SSH_CLOSED_ERROR. Authentication gives SSH_AUTH_ERROR, sftp_get_error gives SSH_FX_FAILURE, and
// ssh_get_fd gives SSH_INVALID_SOCKET. ssh_get_error returns a fixed message naming the missing
// library rather than null.
#define ORD_DEFINE(...) DYNLIB_FORWARD(kSsh, __VA_ARGS__)
// Each expansion defines an extern "C" function whose type comes from decltype of libssh's own
// declaration, so the parameters listed here must match the header's. The first call stores the
// library's pointer in a function-local static, whose initialisation the language makes
// thread-safe, and later calls go straight through it.
ORD_SSH_FUNCTIONS(ORD_DEFINE)
#undef ORD_DEFINE
