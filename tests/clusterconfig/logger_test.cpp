/*
 * Checks the console logger by writing into an in-memory stream. Capture builds a ProxyLogger with
 * the given debug and quiet flags, attaches it to an open_memstream buffer, runs a callback that
 * logs, and returns exactly the bytes written. In the expected texts each entry is its message,
 * then a tab and the fields as a brace list when there are any, then a newline. Debug entries
 * appear only with the debug flag, and quiet silences all three levels.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "clusterconfig/proxy_logger.h"

namespace {

std::string Capture(bool debug, bool quiet, void (*emit)(const clusterconfig::ProxyLogger&)) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&buf, &len);
  {
    clusterconfig::ProxyLogger log(debug, quiet);
    // InitConsoleLogger returns an error value, and an empty one is expected here, so a failed
    // attach shows up as a test failure rather than as an empty capture.
    EXPECT_FALSE(log.InitConsoleLogger(mem));
    emit(log);
  }
  // The block above ends the logger's life first, so it never writes to a closed stream;
  // open_memstream fills buf and len with the final text only on fflush or fclose.
  fclose(mem);
  std::string out(buf, len);
  // The buffer from open_memstream belongs to the caller and is released with free.
  free(buf);
  return out;
}

void EmitAll(const clusterconfig::ProxyLogger& log) {
  using clusterconfig::LogField;
  log.Debug("Логгер инициализирован", {LogField::Bool("quiet", false), LogField::Bool("debug", true)});
  log.Info("\nстрока 1\nстрока 2\n");
  log.Error("ошибка", {LogField::Err(util::Error::New("причина \"x\"")), LogField::String("host", "10.0.0.1")});
}

TEST(ProxyLogger, LevelsAndFlags) {
  EXPECT_EQ(Capture(true, false, EmitAll),
            "Логгер инициализирован\t{\"quiet\": false, \"debug\": true}\n"
            "\nстрока 1\nстрока 2\n\n"
            "ошибка\t{\"error\": \"причина \\\"x\\\"\", \"host\": \"10.0.0.1\"}\n");
  EXPECT_EQ(Capture(false, false, EmitAll),
            "\nстрока 1\nстрока 2\n\n"
            "ошибка\t{\"error\": \"причина \\\"x\\\"\", \"host\": \"10.0.0.1\"}\n");
  EXPECT_EQ(Capture(true, true, EmitAll), "");
}

TEST(ProxyLogger, NoSinkWritesNothingAndLinesStayWhole) {
  clusterconfig::ProxyLogger silent(true, false);
  silent.Info("ничего");  // no sink: must not crash or write

  std::string out = Capture(false, false, [](const clusterconfig::ProxyLogger& log) {
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([&log, t] {
        for (int i = 0; i < 200; ++i) log.Info(std::string(50, static_cast<char>('a' + t)));
      });
    for (auto& th : ts) th.join();
  });
  // Four threads each write 200 lines of 50 copies of their own letter. Each line must be exactly
  // 50 identical characters before a newline, and 4 × 200 = 800 lines must arrive, so a line that
  // is split or mixed with another thread's output fails the test.
  size_t lines = 0, pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string line = out.substr(pos, nl - pos);
    ASSERT_EQ(line.size(), 50u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
    ++lines;
    pos = nl + 1;
  }
  EXPECT_EQ(lines, 800u);
}

}  // namespace
