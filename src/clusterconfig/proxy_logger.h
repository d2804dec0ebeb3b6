// Console logger of a run: plain lines on standard output, debug and quiet flags,
// optional fields appended after a tab as one JSON object. Never writes a file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/error.h"

namespace clusterconfig {

// One named field of an entry: boolean, text, byte text or error.
struct LogField {
  struct Bytes {
    std::string data;
  };
  std::string key;
  std::variant<bool, std::string, Bytes, util::Error> value;

  static LogField Bool(std::string k, bool v) { return {std::move(k), v}; }
  static LogField String(std::string k, std::string v) { return {std::move(k), std::move(v)}; }
  static LogField ByteString(std::string k, std::string v) { return {std::move(k), Bytes{std::move(v)}}; }
  static LogField Err(const util::Error& e) { return {"error", e}; }
};

using LogFields = std::vector<LogField>;

class ProxyLogger {
 public:
  // A logger with no console sink writes nothing.
  ProxyLogger(bool debug, bool quiet) : debug_(debug), quiet_(quiet) {}

  // Builds the console sink on standard output (or on `out` for tests).
  util::Error InitConsoleLogger(std::FILE* out = stdout);

  void Info(std::string_view msg, const LogFields& fields = {}) const;
  void Debug(std::string_view msg, const LogFields& fields = {}) const;
  void Error(std::string_view msg, const LogFields& fields = {}) const;

  bool IsDebug() const { return debug_; }
  bool IsQuiet() const { return quiet_; }

  // The line an entry is written as (without the final line feed).
  static std::string FormatLine(std::string_view msg, const LogFields& fields);

 private:
  enum class Level { Debug, Info, Error };
  void Write(Level level, std::string_view msg, const LogFields& fields) const;

  bool debug_;
  bool quiet_;
  std::FILE* sink_ = nullptr;
};

}  // namespace clusterconfig
