/*
 * Turns an HttpStream into watch events. Next feeds chunks into a LineBuffer and parses each
 * non-blank line as one JSON event, with a missing "object" giving a null Object. After the stream
 * ends, an unterminated last line is still parsed, and then false is returned with the stream's
 * error. A malformed line makes Next return false with a parse error.
 */
#include "k8s/watch.h"

#include "k8s/object.h"
#include "util/format.h"
#include "util/text.h"

namespace k8s {

bool Watcher::Next(WatchEvent& ev) {
  while (true) {
    if (auto line = lines_.NextLine()) {
      if (util::TrimSpace(*line).empty()) continue;
      std::string problem;
      try {
        auto j = nlohmann::json::parse(*line);
        if (j.is_object()) {
          ev.Type = StringField(j, "type");
          auto it = j.find("object");
          ev.Object = it != j.end() ? std::move(*it) : nlohmann::json();
          return true;
        }
        problem = "событие не является объектом JSON";
      } catch (const nlohmann::json::exception& e) {
        problem = e.what();
      }
      err_ = util::Errorf("некорректное событие watch: %s", problem);
      ended_ = true;
      return false;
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
