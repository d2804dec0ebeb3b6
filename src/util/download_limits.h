// Limits of every download the installer makes or starts: its own (libcurl) and
// curl or wget run on a host. A connection whose set-up (name, TCP, TLS) takes
// longer than kDownloadConnectTimeout is given up, and so is a transfer that moves
// fewer than kDownloadLowSpeedBytes a second for kDownloadLowSpeedTime: a server
// that accepts and then stalls ends the download instead of holding the run. There
// is no overall limit, since a large archive on a slow link may take long.
#pragma once

#include <chrono>
#include <string>

namespace util {

inline constexpr std::chrono::seconds kDownloadConnectTimeout{30};
inline constexpr long kDownloadLowSpeedBytes = 1024;
inline constexpr std::chrono::seconds kDownloadLowSpeedTime{30};

// curl's options for the limits, with --fail: an HTTP error status is an error and
// its page is written nowhere. Silent but for the error message.
inline std::string CurlDownloadOptions() {
  return "--fail --silent --show-error --connect-timeout " + std::to_string(kDownloadConnectTimeout.count()) +
         " --speed-limit " + std::to_string(kDownloadLowSpeedBytes) + " --speed-time " +
         std::to_string(kDownloadLowSpeedTime.count());
}

// wget's: it has no speed limit; its network time-out (name, connect, and a read
// that brings nothing) takes the low-speed time. One try: the callers' own
// fall-backs are the retries, and a stalled server is not waited for twice.
inline std::string WgetDownloadOptions() {
  return "--no-verbose --timeout=" + std::to_string(kDownloadLowSpeedTime.count()) + " --tries=1";
}

}  // namespace util
