/*
 * Maps a failed API answer to an error whose cause is one of the fixed reason values, so callers
 * can test the reason with the Is helpers however the error is wrapped later. ErrorFromResponse
 * reads the body as a Status when it can. It takes the reason from the Status text first and from
 * the HTTP code otherwise, and keeps the server's message as the error's text.
 */
#include "k8s/errors.h"

#include <nlohmann/json.hpp>

#include "k8s/object.h"
#include "util/format.h"
#include "util/text.h"

namespace k8s {

const util::Error ErrNotFound = util::Error::New("NotFound");
const util::Error ErrAlreadyExists = util::Error::New("AlreadyExists");
const util::Error ErrConflict = util::Error::New("Conflict");
const util::Error ErrInvalid = util::Error::New("Invalid");
const util::Error ErrBadRequest = util::Error::New("BadRequest");
const util::Error ErrUnauthorized = util::Error::New("Unauthorized");
const util::Error ErrForbidden = util::Error::New("Forbidden");
const util::Error ErrMethodNotAllowed = util::Error::New("MethodNotAllowed");
const util::Error ErrGone = util::Error::New("Gone");
const util::Error ErrTimeout = util::Error::New("Timeout");
const util::Error ErrTooManyRequests = util::Error::New("TooManyRequests");
const util::Error ErrInternalError = util::Error::New("InternalError");
const util::Error ErrServiceUnavailable = util::Error::New("ServiceUnavailable");
const util::Error ErrUnknownReason = util::Error::New("Unknown");
// ErrorFromResponse never returns this one, since it only sees answers that arrived.
const util::Error ErrConnection = util::Error::New("connection failure");

bool IsNotFound(const util::Error& err) { return util::Is(err, ErrNotFound); }
bool IsAlreadyExists(const util::Error& err) { return util::Is(err, ErrAlreadyExists); }
bool IsConflict(const util::Error& err) { return util::Is(err, ErrConflict); }
bool IsInvalid(const util::Error& err) { return util::Is(err, ErrInvalid); }
bool IsUnauthorized(const util::Error& err) { return util::Is(err, ErrUnauthorized); }
bool IsForbidden(const util::Error& err) { return util::Is(err, ErrForbidden); }
bool IsConnectionError(const util::Error& err) { return util::Is(err, ErrConnection); }
// Matches through wrapping, so an error carried as a cause still counts; reasons not listed, such
// as NotFound or Conflict, are treated as permanent.
bool IsTransient(const util::Error& err) {
  for (const auto* e : {&ErrConnection, &ErrServiceUnavailable, &ErrInternalError, &ErrTimeout, &ErrTooManyRequests,
                        &ErrGone})
    if (util::Is(err, *e)) return true;
  return false;
}

namespace {

// Returns null for an empty or unknown reason so that the HTTP code decides; "Expired" folds into
// ErrGone and "ServerTimeout" into ErrTimeout.
const util::Error* ReasonFromText(const std::string& reason) {
  static const std::pair<const char*, const util::Error*> kReasons[] = {
      {"NotFound", &ErrNotFound},
      {"AlreadyExists", &ErrAlreadyExists},
      {"Conflict", &ErrConflict},
      {"Invalid", &ErrInvalid},
      {"BadRequest", &ErrBadRequest},
      {"Unauthorized", &ErrUnauthorized},
      {"Forbidden", &ErrForbidden},
      {"MethodNotAllowed", &ErrMethodNotAllowed},
      {"Gone", &ErrGone},
      {"Expired", &ErrGone},
      {"Timeout", &ErrTimeout},
      {"ServerTimeout", &ErrTimeout},
      {"TooManyRequests", &ErrTooManyRequests},
      {"InternalError", &ErrInternalError},
      {"ServiceUnavailable", &ErrServiceUnavailable},
  };
  for (const auto& [text, err] : kReasons) {
    if (reason == text) return err;
  }
  return nullptr;
}

// Only the listed codes get a named reason; any other, such as 502, gives ErrUnknownReason.
const util::Error& ReasonFromCode(long code) {
  switch (code) {
    case 400: return ErrBadRequest;
    case 401: return ErrUnauthorized;
    case 403: return ErrForbidden;
    case 404: return ErrNotFound;
    case 405: return ErrMethodNotAllowed;
    case 409: return ErrConflict;
    case 410: return ErrGone;
    case 422: return ErrInvalid;
    case 429: return ErrTooManyRequests;
    case 500: return ErrInternalError;
    case 503: return ErrServiceUnavailable;
    case 504: return ErrTimeout;
    default: return ErrUnknownReason;
  }
}

}  // namespace

util::Error ErrorFromResponse(long httpCode, const std::string& body) {
  std::string message;
  const util::Error* reason = nullptr;
  // A body that is not a Status (or not JSON at all) leaves the decision to the code.
  const auto j = nlohmann::json::parse(body, nullptr, false);
  // Parsing with exceptions off yields a discarded value on bad JSON, and StringField reads ""
  // from any non-object, so such a body never passes this test.
  if (StringField(j, "kind") == "Status") {
    message = StringField(j, "message");
    reason = ReasonFromText(StringField(j, "reason"));
  }
  // A known reason in the body wins over the code, so a 500 whose Status says "Conflict" yields
  // ErrConflict.
  const util::Error& cause = reason ? *reason : ReasonFromCode(httpCode);
  // With no Status message the trimmed raw body stands in: a 404 with body "page not found\n"
  // gives "the server responded with the status code 404: page not found".
  if (message.empty()) {
    std::string text = util::TrimSpace(body);
    message = text.empty() ? util::Sprintf("the server responded with the status code %d", httpCode)
                           : util::Sprintf("the server responded with the status code %d: %s", httpCode, text);
  }
  return util::Error::Wrap(message, cause);
}

}  // namespace k8s
