// The program's one YAML writer: libyaml's emitter, in block style with two-space
// indentation and Unicode text, fed node by node. Which keys come in which order is
// the caller's; how a text is written (plain, quoted or as a block) is decided here,
// with the shared quoting rule (util/yaml_quote.h).
#pragma once

#include <string>
#include <string_view>

#include <yaml.h>

#include "util/error.h"

namespace util {

class YamlWriter {
 public:
  // How texts holding line breaks are written.
  enum class Breaks {
    // A line feed makes a literal block ("|"), as the Kubernetes tooling writes them.
    Literal,
    // Any break (CR, LF, NEL, LS, PS) is escaped inside double quotes: no reader can
    // take it for a line of its own or keep a following indentation.
    Escaped,
  };
  // The texts of the writer's own errors; each is prefixed with "yaml: ".
  struct Messages {
    const char* cannotCreate = "не удалось создать генератор YAML";
    const char* notUtf8 = "текст не в кодировке UTF-8";
    const char* tooLong = "слишком длинный текст";
    const char* failed = "ошибка генерации";
  };
  struct Options {
    Breaks breaks = Breaks::Literal;
    int width = 80;  // -1: never fold a long text
    Messages messages;
  };

  explicit YamlWriter(const Options& options);
  ~YamlWriter();
  YamlWriter(const YamlWriter&) = delete;
  YamlWriter& operator=(const YamlWriter&) = delete;

  // One text: plain when it reads back as itself, else quoted (or a block, see Breaks).
  // Mapping keys are texts too.
  bool Text(std::string_view s);
  // A scalar written as given: numbers, booleans, null.
  bool Plain(std::string_view s);
  bool BeginMap();
  bool EndMap();
  bool BeginList();
  bool EndList();

  // Starts the stream and its one document; call before the root node.
  bool Begin();
  // Ends the document and returns its text (ending with a line feed), or the first
  // failure of any call since Begin.
  Expected<std::string> Finish();

 private:
  static int Write(void* data, unsigned char* buffer, size_t size);
  bool Emit(yaml_event_t& ev);
  bool Scalar(std::string_view s, yaml_scalar_style_t style);

  Options options_;
  yaml_emitter_t emitter_{};
  bool ok_ = false;
  bool failed_ = false;
  std::string problem_;
  std::string out_;
};

}  // namespace util
