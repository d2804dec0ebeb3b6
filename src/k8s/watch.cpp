#include "k8s/watch.h"

#include "util/format.h"
#include "util/text.h"

namespace k8s {

bool Watcher::Next(WatchEvent& ev) {
  while (true) {
    if (auto line = lines_.NextLine()) {
      if (util::TrimSpace(*line).empty()) continue;
      try {
        auto j = nlohmann::json::parse(*line);
        ev.Type = j.value("type", "");
        ev.Object = j.contains("object") ? j["object"] : nlohmann::json();
        return true;
      } catch (const std::exception& e) {
        err_ = util::Errorf("некорректное событие watch: %s", e.what());
        ended_ = true;
        return false;
      }
    }
    if (ended_) return false;
    std::string chunk;
    if (!stream_->Read(chunk)) {
      ended_ = true;
      err_ = stream_->Error();
      // A last line without its line feed still counts.
      if (!util::TrimSpace(lines_.Pending()).empty()) lines_.Append("\n");
      continue;
    }
    lines_.Append(chunk);
  }
}

}  // namespace k8s
