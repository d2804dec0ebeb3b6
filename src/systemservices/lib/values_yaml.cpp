#include "systemservices/lib/values_yaml.h"

#include <yaml.h>

#include <climits>

#include "util/yaml_quote.h"
#include "util/format.h"

namespace systemservices::lib {

Value Value::Text(std::string s) {
  Value v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(s);
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::Int(int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.int_ = i;
  return v;
}

Value Value::List(std::initializer_list<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  v.items_.assign(items.begin(), items.end());
  return v;
}

Value Value::Map(std::initializer_list<std::pair<std::string, Value>> members) {
  Value v;
  for (const auto& [key, member] : members) v.Set(key, member);
  return v;
}

Value Value::Texts(std::initializer_list<std::string> items) {
  Value v = List();
  for (const auto& s : items) v.items_.push_back(Text(s));
  return v;
}

Value& Value::Set(const std::string& key, Value v) {
  members_.insert_or_assign(key, std::move(v));
  return *this;
}

Value* Value::Find(const std::string& key) {
  auto it = members_.find(key);
  return it == members_.end() ? nullptr : &it->second;
}

namespace {

// The one quoting decision of this document writer.
bool NeedsQuotes(const std::string& s) { return util::YamlNeedsQuotes(s); }

class Encoder {
 public:
  Encoder() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    if (!ok_) return;
    yaml_emitter_set_output(&emitter_, &Encoder::Write, this);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_width(&emitter_, -1);  // never fold a long text
  }
  ~Encoder() { yaml_emitter_delete(&emitter_); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  util::Expected<std::string> Document(const Value& doc) {
    if (!ok_) return util::Error::New("yaml: cannot create the YAML emitter");
    yaml_event_t ev;
    if (!yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING) || !Emit(ev)) return Failure();
    if (!yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1) || !Emit(ev)) return Failure();
    if (!Node(doc)) return Failure();
    if (!yaml_document_end_event_initialize(&ev, 1) || !Emit(ev)) return Failure();
    if (!yaml_stream_end_event_initialize(&ev) || !Emit(ev)) return Failure();
    return out_;
  }

 private:
  static int Write(void* data, unsigned char* buffer, size_t size) {
    static_cast<Encoder*>(data)->out_.append(reinterpret_cast<char*>(buffer), size);
    return 1;
  }

  // The library's own problem text; it never holds the document's content.
  util::Error Failure() const {
    if (!problem_.empty()) return util::Errorf("yaml: %s", problem_);
    return util::Errorf("yaml: %s", emitter_.problem ? emitter_.problem : "emitter error");
  }

  bool Emit(yaml_event_t& ev) { return yaml_emitter_emit(&emitter_, &ev) != 0; }

  bool Scalar(const std::string& s, yaml_scalar_style_t style) {
    if (s.size() > static_cast<size_t>(INT_MAX)) {
      problem_ = "text too long";
      return false;
    }
    yaml_event_t ev;
    // The library copies the text and refuses what is not UTF-8.
    if (!yaml_scalar_event_initialize(&ev, nullptr, nullptr, reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data())),
                                      static_cast<int>(s.size()), 1, 1, style)) {
      problem_ = "text is not valid UTF-8";
      return false;
    }
    return Emit(ev);
  }

  // Plain when the text reads back as itself; the library itself turns to quotes
  // when plain syntax cannot hold it (": ", " #", a leading "-" or "{", ...).
  // Line breaks are written as escapes: in any other style the library writes them
  // raw and indents the next line, and YAML 1.2 readers do not take NEL, LS and PS
  // for breaks, so they would keep that indentation.
  bool Text(const std::string& s) {
    const bool quoted = NeedsQuotes(s) || HasLineBreak(s);
    return Scalar(s, quoted ? YAML_DOUBLE_QUOTED_SCALAR_STYLE : YAML_PLAIN_SCALAR_STYLE);
  }

  // CR, LF, and NEL, LS, PS (U+0085, U+2028, U+2029), which YAML 1.1 counts as breaks.
  static bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos || s.find("\xc2\x85") != std::string::npos ||
           s.find("\xe2\x80\xa8") != std::string::npos || s.find("\xe2\x80\xa9") != std::string::npos;
  }

  bool Node(const Value& v) {
    yaml_event_t ev;
    switch (v.kind()) {
      case Value::Kind::Text:
        return Text(v.text());
      case Value::Kind::Bool:
        return Scalar(v.boolean() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
      case Value::Kind::Int:
        return Scalar(std::to_string(v.integer()), YAML_PLAIN_SCALAR_STYLE);
      case Value::Kind::List:
        if (!yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE) || !Emit(ev))
          return false;
        for (const auto& item : v.items())
          if (!Node(item)) return false;
        return yaml_sequence_end_event_initialize(&ev) && Emit(ev);
      case Value::Kind::Map:
        if (!yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE) || !Emit(ev))
          return false;
        for (const auto& [key, member] : v.members())
          if (!Text(key) || !Node(member)) return false;
        return yaml_mapping_end_event_initialize(&ev) && Emit(ev);
    }
    return false;
  }

  yaml_emitter_t emitter_{};
  bool ok_ = false;
  std::string problem_;
  std::string out_;
};

}  // namespace

util::Expected<std::string> EncodeValues(const Value& doc) {
  Encoder e;
  return e.Document(doc);
}

}  // namespace systemservices::lib
