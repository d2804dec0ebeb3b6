/*
 * Builds one YAML document from calls made in order: Begin, then nodes via BeginMap/EndMap,
 * BeginList/EndList, Text and Plain, then Finish. Each call becomes a libyaml event, and the
 * emitter hands its output to Write, which appends it to out_. Finish returns that text. The first
 * failing call sets failed_ and, for the writer's own checks, problem_. Later scalar and structure
 * calls then do nothing and return false, so callers may check only the result of Finish.
 */
#include "util/yaml_writer.h"

#include <climits>

#include "util/format.h"
#include "util/yaml_quote.h"

namespace util {

namespace {

// CR, LF, and NEL, LS, PS (U+0085, U+2028, U+2029), which YAML 1.1 counts as breaks.
bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos || s.find("\xc2\x85") != std::string_view::npos ||
         s.find("\xe2\x80\xa8") != std::string_view::npos || s.find("\xe2\x80\xa9") != std::string_view::npos;
}

}  // namespace

YamlWriter::YamlWriter(const Options& options) : options_(options) {
  // ok_ records whether the emitter exists. The destructor deletes it only then, and Begin refuses
  // to start without it.
  ok_ = yaml_emitter_initialize(&emitter_) != 0;
  if (!ok_) return;
  yaml_emitter_set_output(&emitter_, &YamlWriter::Write, this);
  // With Unicode on, non-ASCII text is written as is rather than as escapes.
  yaml_emitter_set_unicode(&emitter_, 1);
  yaml_emitter_set_indent(&emitter_, 2);
  yaml_emitter_set_width(&emitter_, options.width);
}

YamlWriter::~YamlWriter() {
  if (ok_) yaml_emitter_delete(&emitter_);
}

// libyaml treats a nonzero return as success. Appending to out_ has no failure to report, so this
// always returns 1.
int YamlWriter::Write(void* data, unsigned char* buffer, size_t size) {
  static_cast<YamlWriter*>(data)->out_.append(reinterpret_cast<char*>(buffer), size);
  return 1;
}

bool YamlWriter::Emit(yaml_event_t& ev) {
  // After a failure the event is still freed here, since it never reaches the emitter.
  if (failed_) {
    yaml_event_delete(&ev);
    return false;
  }
  if (yaml_emitter_emit(&emitter_, &ev) == 0) failed_ = true;  // the emitter frees the event either way
  return !failed_;
}

bool YamlWriter::Scalar(std::string_view s, yaml_scalar_style_t style) {
  if (failed_) return false;
  if (s.size() > static_cast<size_t>(INT_MAX)) {
    problem_ = options_.messages.tooLong;
    failed_ = true;
    return false;
  }
  yaml_event_t ev;
  // The library copies the text and refuses what is not UTF-8.
  if (!yaml_scalar_event_initialize(&ev, nullptr, nullptr, reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data())),
                                    static_cast<int>(s.size()), 1, 1, style)) {
    problem_ = options_.messages.notUtf8;
    failed_ = true;
    return false;
  }
  return Emit(ev);
}

bool YamlWriter::Text(std::string_view s) {
  // Plain when the text reads back as itself; the library itself turns to quotes
  // when plain syntax cannot hold it (": ", " #", a leading "-" or "{", ...).
  yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
  // In Literal mode only a line feed picks the block style; a lone CR or a Unicode break falls
  // through to the quoting check. In Escaped mode any of the five breaks forces double quotes.
  if (options_.breaks == Breaks::Literal && s.find('\n') != std::string_view::npos) {
    style = YAML_LITERAL_SCALAR_STYLE;
  } else if (YamlNeedsQuotes(s) || (options_.breaks == Breaks::Escaped && HasLineBreak(s))) {
    style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  }
  return Scalar(s, style);
}

// No quoting check is made, so the caller must pass text that is meant to read back as a number,
// boolean or null.
bool YamlWriter::Plain(std::string_view s) { return Scalar(s, YAML_PLAIN_SCALAR_STYLE); }

bool YamlWriter::BeginMap() {
  yaml_event_t ev;
  // The 1 is the implicit-tag flag, so the mapping is written without an explicit tag.
  return !failed_ && yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE) &&
         Emit(ev);
}

bool YamlWriter::EndMap() {
  yaml_event_t ev;
  return !failed_ && yaml_mapping_end_event_initialize(&ev) && Emit(ev);
}

bool YamlWriter::BeginList() {
  yaml_event_t ev;
  return !failed_ && yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE) &&
         Emit(ev);
}

bool YamlWriter::EndList() {
  yaml_event_t ev;
  return !failed_ && yaml_sequence_end_event_initialize(&ev) && Emit(ev);
}

bool YamlWriter::Begin() {
  if (!ok_) {
    failed_ = true;
    problem_ = options_.messages.cannotCreate;
    return false;
  }
  yaml_event_t ev;
  // The one event struct is reused: each Emit hands it to the emitter before the next initialize
  // fills it again.
  return yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING) && Emit(ev) &&
         yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1) && Emit(ev);
}

Expected<std::string> YamlWriter::Finish() {
  yaml_event_t ev;
  // The end events are implicit (1), so no explicit document-end marker is requested.
  if (!failed_ && !(yaml_document_end_event_initialize(&ev, 1) && Emit(ev) &&
                    yaml_stream_end_event_initialize(&ev) && Emit(ev)))
    failed_ = true;
  if (failed_) {
    // problem_ from the writer's own checks takes precedence. Otherwise the emitter's message is
    // used, and the generic message when the emitter has none.
    if (!problem_.empty()) return Errorf("yaml: %s", problem_);
    return Errorf("yaml: %s", emitter_.problem ? emitter_.problem : options_.messages.failed);
  }
  return out_;
}

}  // namespace util
