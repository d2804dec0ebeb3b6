// HTTPS requests to the API server over libcurl, with the REST settings'
// certificates and keys taken from memory.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "k8s/rest_config.h"
#include "util/context.h"
#include "util/error.h"

namespace k8s {

struct HttpResponse {
  long code = 0;
  std::string body;
  std::string contentType;
  std::optional<std::chrono::seconds> retryAfter;  // the answer's Retry-After, in seconds
};

// Splits a byte stream into lines; a partial line waits for the rest.
class LineBuffer {
 public:
  void Append(std::string_view data) { buf_.append(data); }
  // The next complete line without its "\n" (and "\r"), or none yet.
  std::optional<std::string> NextLine();
  // What is left after the last line feed.
  const std::string& Pending() const { return buf_; }

 private:
  std::string buf_;
};

// An open streaming GET; the body is read as it arrives.
class HttpStream {
 public:
  virtual ~HttpStream() = default;
  // Waits for more of the body; false when the transfer ended (server closed,
  // context done or failed: see Error), true when `chunk` got data.
  virtual bool Read(std::string& chunk) = 0;
  // Why the stream ended (success when the server closed it or the context ended).
  virtual util::Error Error() const = 0;
};

// Idle connections of one transport and what its handles share (TLS sessions, DNS).
class ConnectionPool;

// Requests of one client. Connections are kept open and reused (HTTP keep-alive), so a
// run of requests costs one TLS handshake; copies of a transport share them. Answers 429
// are retried after their Retry-After (RestConfig::ThrottleRetries).
class Transport {
 public:
  explicit Transport(RestConfig cfg);

  // One request; `path` includes the query. Answers with any HTTP code are returned
  // as a response; no answer is an error wrapping ErrConnection.
  util::Expected<HttpResponse> Do(const util::Context& ctx, const std::string& method, const std::string& path,
                                  const std::string& body = "",
                                  const std::string& contentType = "application/json") const;
  // A streaming GET. A non-2xx answer is returned as the error of ErrorFromResponse.
  util::Expected<std::unique_ptr<HttpStream>> Stream(const util::Context& ctx, const std::string& path) const;

  const RestConfig& Config() const { return cfg_; }

 private:
  util::Expected<HttpResponse> DoOnce(const util::Context& ctx, const std::string& method, const std::string& path,
                                      const std::string& body, const std::string& contentType) const;

  RestConfig cfg_;
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace k8s
