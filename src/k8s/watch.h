// Watch of resource events: newline-delimited JSON events read as they arrive.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "k8s/transport.h"
#include "util/error.h"

namespace k8s {

struct WatchEvent {
  std::string Type;  // ADDED, MODIFIED, DELETED, BOOKMARK, ERROR
  nlohmann::json Object;
};

class Watcher {
 public:
  explicit Watcher(std::unique_ptr<HttpStream> stream) : stream_(std::move(stream)) {}
  // The next event; false when the stream ended (the context's end, the server's
  // close, or a failure: see Error).
  bool Next(WatchEvent& ev);
  util::Error Error() const { return err_; }

 private:
  std::unique_ptr<HttpStream> stream_;
  LineBuffer lines_;
  util::Error err_;
  bool ended_ = false;
};

}  // namespace k8s
