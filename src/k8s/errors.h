// Errors of the Kubernetes API: the server's Status decoded into a reason that
// callers test with IsNotFound, IsAlreadyExists, IsConflict and the rest.
#pragma once

#include <string>

#include "util/error.h"

namespace k8s {

// Reasons, compared by identity through any wrapping. Each is the cause of the
// error a request returns; the error's own text is the server's message.
extern const util::Error ErrNotFound;            // "NotFound"
extern const util::Error ErrAlreadyExists;       // "AlreadyExists"
extern const util::Error ErrConflict;            // "Conflict"
extern const util::Error ErrInvalid;             // "Invalid"
extern const util::Error ErrBadRequest;          // "BadRequest"
extern const util::Error ErrUnauthorized;        // "Unauthorized"
extern const util::Error ErrForbidden;           // "Forbidden"
extern const util::Error ErrMethodNotAllowed;    // "MethodNotAllowed"
extern const util::Error ErrGone;                // "Gone" / "Expired"
extern const util::Error ErrTimeout;             // "Timeout" / "ServerTimeout"
extern const util::Error ErrTooManyRequests;     // "TooManyRequests"
extern const util::Error ErrInternalError;       // "InternalError"
extern const util::Error ErrServiceUnavailable;  // "ServiceUnavailable"
extern const util::Error ErrUnknownReason;       // any other refusal of the server
// The server could not be reached or the transfer broke (no HTTP answer).
extern const util::Error ErrConnection;

bool IsNotFound(const util::Error& err);
bool IsAlreadyExists(const util::Error& err);
bool IsConflict(const util::Error& err);
bool IsInvalid(const util::Error& err);
bool IsUnauthorized(const util::Error& err);
bool IsForbidden(const util::Error& err);
// True when no HTTP answer came (refused connection, TLS failure, broken transfer).
bool IsConnectionError(const util::Error& err);
// True for failures that pass by themselves: no answer, or a server that is starting,
// overloaded or timed out (500, 503, 504, 429) or whose resource version expired (410).
bool IsTransient(const util::Error& err);

// The error for a non-2xx answer: the Status body's message and reason when the
// body is a Status, otherwise a reason from the HTTP code.
util::Error ErrorFromResponse(long httpCode, const std::string& body);

}  // namespace k8s
