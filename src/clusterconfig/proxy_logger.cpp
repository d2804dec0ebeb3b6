/*
 * ProxyLogger formats each entry as one line and writes it to the sink set by InitConsoleLogger.
 * Until a sink is set, every entry is dropped. One process-wide mutex serializes the writes of all
 * loggers, so lines from concurrent tasks do not interleave. Each line is flushed right away.
 */
#include "clusterconfig/proxy_logger.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace clusterconfig {

namespace {
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

std::string JsonString(const std::string& s) {
  // The replace error handler swaps invalid UTF-8 for a replacement character instead of throwing.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

util::Error ProxyLogger::InitConsoleLogger(std::FILE* out) {
  // A null stream is rejected, and any earlier sink is kept.
  if (!out) return util::Error::New("ошибка конфигурирования логгера: нет вывода");
  sink_ = out;
  return util::Error();
}

// For example, "start" with Bool("ok", true) and String("n", "a") gives start, a tab, then {"ok":
// true, "n": "a"}.
std::string ProxyLogger::FormatLine(std::string_view msg, const LogFields& fields) {
  std::string line(msg);
  if (fields.empty()) return line;
  line += "\t{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ", ";
    const LogField& f = fields[i];
    line += JsonString(f.key) + ": ";
    if (auto* b = std::get_if<bool>(&f.value)) line += *b ? "true" : "false";
    else if (auto* s = std::get_if<std::string>(&f.value)) line += JsonString(*s);
    else if (auto* bs = std::get_if<LogField::Bytes>(&f.value)) line += JsonString(bs->data);
    else line += JsonString(std::get<util::Error>(f.value).message());
  }
  line += "}";
  return line;
}

void ProxyLogger::Write(Level level, std::string_view msg, const LogFields& fields) const {
  // Quiet silences every level, errors included.
  if (!sink_ || quiet_) return;
  if (level == Level::Debug && !debug_) return;
  // The line is formatted before the lock is taken, so the lock covers only the write and the
  // flush.
  std::string line = FormatLine(msg, fields);
  line += '\n';
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::fwrite(line.data(), 1, line.size(), sink_);
  std::fflush(sink_);
}

void ProxyLogger::Info(std::string_view msg, const LogFields& fields) const { Write(Level::Info, msg, fields); }
void ProxyLogger::Debug(std::string_view msg, const LogFields& fields) const { Write(Level::Debug, msg, fields); }
void ProxyLogger::Error(std::string_view msg, const LogFields& fields) const { Write(Level::Error, msg, fields); }

}  // namespace clusterconfig
