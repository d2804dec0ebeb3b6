/*
 * Sends API requests through libcurl. Setup configures a handle from the RestConfig and the
 * context; Do runs one blocking transfer per attempt on a handle borrowed from the ConnectionPool,
 * and Stream drives its own handle through a multi handle so the body can be read as it arrives.
 * The callbacks CollectHeader, CollectBody and Progress all write into the Easy that owns the
 * transfer, so that Easy must outlive it. Do and Stream retry answers 429 after WaitRetryAfter, up
 * to RestConfig::ThrottleRetries.
 */
#include "k8s/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "k8s/errors.h"
#include "k8s/poll.h"
#include "util/format.h"
#include "util/text.h"

namespace k8s {

// Takes the text before the first line feed and removes it, with the feed, from the buffer,
// cutting one trailing "\r": "a\r\nb" yields "a" and leaves "b" pending.
std::optional<std::string> LineBuffer::NextLine() {
  auto nl = buf_.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string line = buf_.substr(0, nl);
  buf_.erase(0, nl + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// The longest pause a Retry-After may ask for.
constexpr std::chrono::seconds kMaxRetryAfter{60};
// Idle handles (each with its open connection) a transport keeps.
constexpr size_t kMaxIdleHandles = 4;

// curl_global_init runs once per process, when the first pool is constructed.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Holds idle easy handles and one share handle; the share lets this pool's handles reuse TLS
// sessions and DNS answers across connections.
class ConnectionPool {
 public:
  // If curl_share_init fails, share_ stays null and handles run unshared; Setup checks Share()
  // before attaching it.
  ConnectionPool() {
    GlobalInit();
    share_ = curl_share_init();
    if (share_) {
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
  }
  // Easy keeps the pool alive through its shared_ptr, so pooled handles have come back before this
  // cleans them up together with the share.
  ~ConnectionPool() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
    if (share_) curl_share_cleanup(share_);
  }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A handle that keeps its connection from the last request, or a new one.
  CURL* Take() {
    {
      // The lock covers only the vector, and curl_easy_init runs outside it; a null new handle is
      // reported by Setup.
      std::lock_guard<std::mutex> l(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  // Keeps at most kMaxIdleHandles handles; one given back while four are idle is cleaned up,
  // closing its connection.
  void Give(CURL* h) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (idle_.size() < kMaxIdleHandles) {
        idle_.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }
  CURLSH* Share() const { return share_; }

 private:
  // Each lock-data kind has its own mutex, reached through the pool set as CURLSHOPT_USERDATA; the
  // access mode is ignored, so shared access also locks exclusively.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ConnectionPool*>(user)->locks_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<ConnectionPool*>(user)->locks_[Index(data)].unlock();
  }
  // Clamps the kind to the last slot, so a value at or above CURL_LOCK_DATA_LAST uses the final
  // mutex instead of indexing past locks_.
  static size_t Index(curl_lock_data data) {
    return std::min<size_t>(static_cast<size_t>(data), CURL_LOCK_DATA_LAST - 1);
  }

  // Guards idle_ only.
  std::mutex mu_;
  std::vector<CURL*> idle_;
  CURLSH* share_ = nullptr;
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

namespace {

// One transfer: the handle (from the pool, or owned by a stream) and what the callbacks fill.
struct Easy {
  std::shared_ptr<ConnectionPool> pool;
  // True for a handle taken from the pool by Setup for Do; false for a stream's own handle, which
  // the destructor cleans up instead.
  bool pooled = false;
  CURL* h = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::string contentType;
  // Empty when the header is absent or is an HTTP date.
  std::optional<std::chrono::seconds> retryAfter;
  // Read by Progress; CurlStream repoints it at its own copy of the context.
  const util::Context* ctx = nullptr;
  // libcurl writes a detailed message here; TransferError prefers it to curl_easy_strerror.
  char errbuf[CURL_ERROR_SIZE] = {0};
  ~Easy() {
    if (headers) curl_slist_free_all(headers);
    if (!h) return;
    if (pooled) {
      curl_easy_reset(h);  // drops the pointers into this transfer; the connection stays open
      pool->Give(h);
    } else {
      curl_easy_cleanup(h);
    }
  }
};

// Reports every byte as taken, since returning less makes libcurl fail the transfer; a stream's
// Read empties body between calls.
size_t CollectBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Easy*>(user)->body.append(data, size * n);
  return size * n;
}

// Accepts only 1 to 9 decimal digits after trimming, so "120" gives 120 s, while "-5", "1.5" or a
// ten-digit value gives none; nine digits keep atol in range.
std::optional<std::chrono::seconds> ParseRetryAfter(const std::string& value) {
  std::string v = util::TrimSpace(value);
  if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;  // an HTTP date: the default pause applies
  return std::chrono::seconds(std::atol(v.c_str()));
}

// Keeps the Content-Type and Retry-After; every other header (server warnings included) is dropped.
size_t CollectHeader(char* data, size_t size, size_t n, void* user) {
  auto* e = static_cast<Easy*>(user);
  // libcurl passes one header line per call, with its CRLF; values are trimmed below.
  std::string line(data, size * n);
  if (util::HasPrefix(line, "HTTP/")) {
    // A new answer (after a redirect or 100 Continue): forget the previous one's headers.
    e->contentType.clear();
    e->retryAfter.reset();
  }
  // The status line and the blank end line have no colon and are skipped.
  auto colon = line.find(':');
  if (colon == std::string::npos) return size * n;
  // Names are compared case-insensitively; a repeated header overwrites the earlier value.
  std::string name = util::ToLower(line.substr(0, colon));
  if (name == "content-type") e->contentType = util::TrimSpace(line.substr(colon + 1));
  if (name == "retry-after") e->retryAfter = ParseRetryAfter(line.substr(colon + 1));
  return size * n;
}

// A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK; libcurl calls this periodically even
// while no data moves, so an ended context also stops a quiet transfer.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* e = static_cast<Easy*>(user);
  return e->ctx && e->ctx->Done() ? 1 : 0;
}

// CURL_BLOB_COPY makes libcurl copy the bytes, so `data` need not outlive the call.
void SetBlob(CURL* h, CURLoption opt, const std::string& data) {
  curl_blob blob{const_cast<char*>(data.data()), data.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, opt, &blob);
}

// Negative durations become 0.
long Millis(std::chrono::milliseconds d) { return static_cast<long>(std::max<int64_t>(d.count(), 0)); }

// Prepares e.h for one request: a one-shot request takes and resets a pooled handle, while a
// stream creates a new one; the callbacks all point at `e`. Nothing here contacts the server.
util::Error Setup(Easy& e, const RestConfig& cfg, const util::Context& ctx, const std::string& method,
                  const std::string& path, const std::string& body, const std::string& contentType, bool stream) {
  if (!stream) {
    e.h = e.pool->Take();
    e.pooled = true;
    // The reset clears options left by the previous request but keeps its open connection.
    if (e.h) curl_easy_reset(e.h);
  } else {
    e.h = curl_easy_init();
  }
  if (!e.h) return util::Error::Wrap("не могу создать запрос к API-серверу", ErrConnection);
  // CurlStream repoints this at its own copy before any transfer runs.
  e.ctx = &ctx;
  CURL* h = e.h;
  std::string url = cfg.Host + path;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (e.pool->Share()) curl_easy_setopt(h, CURLOPT_SHARE, e.pool->Share());
  // Stops libcurl from using signals for its timeouts, which multithreaded use requires.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, e.errbuf);
  // libcurl copies string options, so the local url and agent strings may go out of scope once
  // set.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Millis(cfg.ConnectTimeout));
  // At least 1 byte per second over LowSpeedTime seconds, or the transfer is aborted; with
  // LowSpeedTime 0 neither option is set.
  if (cfg.LowSpeedTime.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(cfg.LowSpeedTime.count()));
  }
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  // Zero or negative settings become 1 s before reaching libcurl.
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(std::max<int64_t>(cfg.KeepAliveIdle.count(), 1)));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(std::max<int64_t>(cfg.KeepAliveInterval.count(), 1)));
  // Without CAData, libcurl's default CA store is used.
  if (!cfg.CAData.empty()) SetBlob(h, CURLOPT_CAINFO_BLOB, cfg.CAData);
  // The key is sent only together with a certificate.
  if (!cfg.CertData.empty()) {
    SetBlob(h, CURLOPT_SSLCERT_BLOB, cfg.CertData);
    curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
    SetBlob(h, CURLOPT_SSLKEY_BLOB, cfg.KeyData);
    curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
  }
  if (cfg.Insecure) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  std::string agent = cfg.UserAgent.empty() ? DefaultUserAgent() : cfg.UserAgent;
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  e.headers = curl_slist_append(e.headers, "Accept: application/json, */*");
  // Bodies go out at once, without waiting for "100 Continue".
  e.headers = curl_slist_append(e.headers, "Expect:");
  if (!cfg.BearerToken.empty())
    e.headers = curl_slist_append(e.headers, ("Authorization: Bearer " + cfg.BearerToken).c_str());
  // A body is attached when there is one or the method carries one, so an empty PUT still sends
  // Content-Length: 0. The size is set first so that COPYPOSTFIELDS copies exactly that many
  // bytes.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    e.headers = curl_slist_append(e.headers, ("Content-Type: " + contentType).c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
  // POSTFIELDS makes the request a POST; any other verb, e.g. PATCH or DELETE, replaces the method
  // name and keeps the body.
  if (method != "GET" && method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &e);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &e);
  // Progress is called only with NOPROGRESS off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &e);
  // A one-shot request gets the smaller of Timeout and the context's time left, at least 1 ms. For
  // example, 60000 ms with 2500 ms left gives 2500, a passed deadline gives 1, and Timeout 0 with
  // no deadline sets nothing. Streams end only by the context or the low-speed limit.
  if (!stream) {
    long ms = Millis(cfg.Timeout);
    if (auto dl = ctx.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - util::Context::Clock::now()).count();
      ms = ms > 0 ? std::min<long>(ms, std::max<long>(left, 1)) : std::max<long>(left, 1);
    }
    if (ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
  }
  return {};
}

// Every transfer failure wraps ErrConnection, prefixed with the method and path; an abort by
// Progress reads as timeout or cancellation.
util::Error TransferError(const Easy& e, CURLcode rc, const std::string& method, const std::string& path) {
  std::string detail = e.errbuf[0] ? e.errbuf : curl_easy_strerror(rc);
  if (rc == CURLE_ABORTED_BY_CALLBACK) detail = "запрос прерван: истекло время ожидания или операция отменена";
  return util::Error::Wrap(util::Sprintf("%s %s: %s", method, path, detail), ErrConnection);
}

// Waits out a 429's Retry-After; false when that would pass the context's deadline or it ended.
bool WaitRetryAfter(const util::Context& ctx, std::optional<std::chrono::seconds> after) {
  // A missing Retry-After waits 1 s, and "600" waits 60 s. If the wait would reach the deadline,
  // it returns false at once, so the caller returns the 429.
  std::chrono::seconds wait = std::clamp(after.value_or(std::chrono::seconds(1)), std::chrono::seconds(0), kMaxRetryAfter);
  if (auto dl = ctx.Deadline(); dl && util::Context::Clock::now() + wait >= *dl) return false;
  return RealSleeper().Sleep(ctx, wait);
}

// Pulls a body chunk by chunk through its own multi handle. Pump is the only place the transfer
// advances, so it runs on the reader's thread during Start and Read.
class CurlStream : public HttpStream {
 public:
  // The context is copied into ctx_, so Progress does not depend on the caller's context object.
  CurlStream(std::unique_ptr<Easy> e, CURLM* m, const util::Context& ctx, std::string path)
      : e_(std::move(e)), m_(m), ctx_(ctx), path_(std::move(path)) {
    e_->ctx = &ctx_;
  }
  // The destructor body removes the handle before the multi handle is cleaned up; e_ is destroyed
  // afterwards and cleans up its handle.
  ~CurlStream() override {
    curl_multi_remove_handle(m_, e_->h);
    curl_multi_cleanup(m_);
  }

  // Runs the transfer until headers (and maybe some body) are in, or it ends.
  util::Error Start() {
    while (!finished_ && e_->contentType.empty() && code() == 0) Pump();
    // A non-2xx answer is read to its end and turned into ErrorFromResponse, whose code Stream
    // checks for 429. A 2xx answer leaves any received body for Read, and a context that ended
    // here leaves err_ empty.
    if (!err_ && code() != 0 && (code() < 200 || code() >= 300)) {
      while (!finished_) Pump();
      return ErrorFromResponse(code(), e_->body);
    }
    return err_;
  }

  // A chunk holds everything received since the last call, possibly several lines or part of one;
  // the result is false only once the transfer has finished and nothing is left.
  bool Read(std::string& chunk) override {
    while (e_->body.empty() && !finished_) Pump();
    if (e_->body.empty()) return false;
    chunk.swap(e_->body);
    // After the swap, body holds the caller's old chunk; clearing it keeps those bytes from being
    // returned again.
    e_->body.clear();
    return true;
  }

  util::Error Error() const override { return err_; }

  // Stays 0 until a status line has arrived.
  long code() const {
    long c = 0;
    curl_easy_getinfo(e_->h, CURLINFO_RESPONSE_CODE, &c);
    return c;
  }
  std::optional<std::chrono::seconds> retryAfter() const { return e_->retryAfter; }

 private:
  // An ended context marks the stream finished with no error. Otherwise Pump performs whatever is
  // ready and reads the finishing message.
  void Pump() {
    if (ctx_.Done()) {
      finished_ = true;
      return;
    }
    int running = 0;
    curl_multi_perform(m_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        finished_ = true;
        CURLcode rc = msg->data.result;
        // An abort caused by the ended context is not an error; any other failure is kept under
        // the name GET path_.
        if (rc != CURLE_OK && !(rc == CURLE_ABORTED_BY_CALLBACK && ctx_.Done()))
          err_ = TransferError(*e_, rc, "GET", path_);
      }
    }
    // No running transfer without a DONE message also counts as finished.
    if (!finished_ && running == 0) finished_ = true;
    // Waits up to 100 ms only while nothing is buffered, so Read returns buffered bytes without
    // delay.
    if (!finished_ && e_->body.empty()) curl_multi_poll(m_, nullptr, 0, 100, nullptr);
  }

  std::unique_ptr<Easy> e_;
  CURLM* m_;
  util::Context ctx_;
  std::string path_;
  bool finished_ = false;
  util::Error err_;
};

}  // namespace

// Each transport creates its own pool; copies share it through the shared_ptr.
Transport::Transport(RestConfig cfg) : cfg_(std::move(cfg)), pool_(std::make_shared<ConnectionPool>()) {}

// e stays on the stack for the whole perform, as the callbacks need, and its destructor returns
// the handle on every exit path. Any HTTP code is a response; only a failed transfer is an error.
util::Expected<HttpResponse> Transport::DoOnce(const util::Context& ctx, const std::string& method,
                                               const std::string& path, const std::string& body,
                                               const std::string& contentType) const {
  Easy e;
  e.pool = pool_;
  if (auto err = Setup(e, cfg_, ctx, method, path, body, contentType, false)) return err;
  CURLcode rc = curl_easy_perform(e.h);
  if (rc != CURLE_OK) return TransferError(e, rc, method, path);
  HttpResponse r;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &r.code);
  r.body = std::move(e.body);
  r.contentType = std::move(e.contentType);
  r.retryAfter = e.retryAfter;
  return r;
}

// attempt counts retries: with ThrottleRetries 3, up to four requests go out and the fourth 429 is
// returned as is. A transfer error or a non-429 code returns at once.
util::Expected<HttpResponse> Transport::Do(const util::Context& ctx, const std::string& method,
                                           const std::string& path, const std::string& body,
                                           const std::string& contentType) const {
  for (int attempt = 0;; ++attempt) {
    auto r = DoOnce(ctx, method, path, body, contentType);
    if (!r || r->code != 429 || attempt >= cfg_.ThrottleRetries) return r;
    if (!WaitRetryAfter(ctx, r->retryAfter)) return r;
  }
}

// Each attempt builds a new handle and multi handle. On a retried 429, s is destroyed with its
// connection before the next try; the count of attempts is the same as in Do.
util::Expected<std::unique_ptr<HttpStream>> Transport::Stream(const util::Context& ctx, const std::string& path) const {
  for (int attempt = 0;; ++attempt) {
    auto e = std::make_unique<Easy>();
    e->pool = pool_;
    if (auto err = Setup(*e, cfg_, ctx, "GET", path, "", "", true)) return err;
    CURLM* m = curl_multi_init();
    curl_multi_add_handle(m, e->h);
    // From here s owns both handles; if Setup failed, e was destroyed before a multi handle
    // existed.
    auto s = std::make_unique<CurlStream>(std::move(e), m, ctx, path);
    auto err = s->Start();
    if (!err) return std::unique_ptr<HttpStream>(std::move(s));
    if (s->code() != 429 || attempt >= cfg_.ThrottleRetries || !WaitRetryAfter(ctx, s->retryAfter())) return err;
  }
}

}  // namespace k8s
