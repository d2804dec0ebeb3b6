// The watch decoder over a stream whose chunks break the body at random places: the
// first bytes of the input choose the chunk sizes, the rest is the body. Whatever the
// cut, the events must be the same as those of the body read in one piece. Each event
// then goes through the waits' own handling (HandleWatchEvent), with the Job wait's
// condition, as the services wait and the Job wait set it up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "k8s/errors.h"
#include "k8s/jobs.h"
#include "k8s/wait.h"
#include "k8s/watch.h"

namespace {

class ChunkedStream : public k8s::HttpStream {
 public:
  ChunkedStream(std::string body, std::vector<size_t> sizes) : body_(std::move(body)), sizes_(std::move(sizes)) {}
  bool Read(std::string& chunk) override {
    if (pos_ >= body_.size()) return false;
    size_t n = sizes_.empty() ? body_.size() : sizes_[next_++ % sizes_.size()];
    chunk = body_.substr(pos_, n);
    pos_ += chunk.size();
    return true;
  }
  util::Error Error() const override { return {}; }

 private:
  std::string body_;
  std::vector<size_t> sizes_;
  size_t pos_ = 0, next_ = 0;
};

struct Result {
  std::vector<std::string> events;  // type and object text of each event
  std::string error;
};

Result Drain(const std::string& body, std::vector<size_t> sizes, std::vector<k8s::WatchEvent>* events = nullptr) {
  k8s::Watcher w(std::make_unique<ChunkedStream>(body, std::move(sizes)));
  Result r;
  k8s::WatchEvent ev;
  while (w.Next(ev)) {
    r.events.push_back(ev.Type + "\n" + ev.Object.dump());
    if (events) events->push_back(ev);
  }
  if (auto err = w.Error()) r.error = err.message();
  return r;
}

// One event as both waits handle it; what must hold whatever the event holds.
void Handle(const k8s::WatchEvent& ev) {
  using Step = k8s::WatchEventOutcome::Step;
  for (bool endOnError : {true, false}) {
    k8s::WatchWaitOptions o;
    o.EndOnErrorEvent = endOnError;
    bool asked = false;
    auto cond = [&](const k8s::WatchEvent& e) {
      asked = true;
      return k8s::IsJobCompletedEvent(e);
    };
    const auto out = k8s::HandleWatchEvent(ev, cond, o);
    if (ev.Type == "BOOKMARK" && (out.step != Step::Next || out.err || asked)) std::abort();
    if (ev.Type == "ERROR") {
      if (asked) std::abort();
      if (out.step == Step::Relist && !k8s::IsTransient(out.err)) std::abort();
      if (out.step == Step::End && (!endOnError || !util::Is(out.err, k8s::ErrWatchErrorEvent))) std::abort();
      if (out.step == Step::Next && (endOnError || !out.err)) std::abort();
    } else if (ev.Type != "BOOKMARK") {
      // The Job's condition never fails: the wait ends only with success.
      if (!asked || (out.step == Step::End && out.err) || out.step == Step::Relist) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Byte 0: how many chunk sizes follow (up to 8), each one byte, 1-256.
  const size_t count = data[0] % 9;
  if (size < 1 + count) return 0;
  std::vector<size_t> sizes;
  for (size_t i = 0; i < count; ++i) sizes.push_back(size_t(data[1 + i]) + 1);
  const std::string body(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

  const Result chunked = Drain(body, sizes);
  std::vector<k8s::WatchEvent> events;
  const Result whole = Drain(body, {}, &events);
  if (chunked.events != whole.events || chunked.error != whole.error) std::abort();
  for (const auto& ev : events) Handle(ev);
  return 0;
}
