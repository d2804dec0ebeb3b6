/*
 * Copies an input stream into an open remote file, and an open remote file into a callback,
 * keeping many SFTP requests unanswered at once. The write path frames write messages itself on
 * the session's channel. It shares the session's request-id counter and the handle's offset, and
 * reads each status answer by hand. The read path uses the library's asynchronous reads, queued in
 * file order and answered oldest first. Both stop sending at the first failure and still take the
 * outstanding answers, except after a broken write transport.
 */
#include "hostremote/sftp_io.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace hostremote {
namespace {

constexpr uint32_t kReadChunk = 32768;  // every server answers reads of this size
// Up to 64 reads of 32768 bytes are outstanding, so at most 2 MiB of answers are pending.
constexpr size_t kReadsInFlight = 64;

}  // namespace

namespace {

// Budget of unanswered write data: 2 MiB / 32768 gives 64 requests, and 2 MiB / 261120 gives 8.
constexpr size_t kWriteBytesInFlight = 2 * 1024 * 1024;
constexpr uint8_t kFxpWrite = 6;
constexpr uint8_t kFxpStatus = 101;

void PutU32(std::string& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xff);
}
void PutU64(std::string& b, uint64_t v) {
  PutU32(b, static_cast<uint32_t>(v >> 32));
  PutU32(b, static_cast<uint32_t>(v));
}
uint32_t GetU32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Loops because one channel read may return fewer bytes than asked; zero or an error counts as
// failure.
bool ReadExact(ssh_channel ch, unsigned char* into, size_t n) {
  while (n > 0) {
    int got = ssh_channel_read(ch, into, static_cast<uint32_t>(n), 0);
    if (got <= 0) return false;
    into += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteExact(ssh_channel ch, const char* data, size_t n) {
  while (n > 0) {
    int put = ssh_channel_write(ch, data, static_cast<uint32_t>(n));
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

// Write requests are sent on the session's channel with several in flight (the
// library's own write waits for each answer). Nothing else uses the session
// meanwhile, and every answer is read before returning, so the library finds the
// channel at a message boundary afterwards.
util::Error SftpWriteAll(SftpClient& sftp, sftp_file_struct* file, std::istream& source) {
  sftp_session sess = sftp.raw();
  ssh_channel ch = sess->channel;
  const std::string handle(ssh_string_get_char(file->handle), ssh_string_len(file->handle));
  const size_t chunk = sftp.WriteChunk();
  // At least two requests stay in flight even when one chunk exceeds the budget.
  const size_t depth = std::max<size_t>(2, kWriteBytesInFlight / chunk);
  std::vector<char> buf(chunk);
  std::deque<uint32_t> inFlight;
  util::Error failure;
  bool transportBroken = false;
  uint64_t offset = file->offset;

  auto takeAnswer = [&]() {
    unsigned char head[4];
    if (!ReadExact(ch, head, 4)) {
      transportBroken = true;
      return;
    }
    uint32_t len = GetU32(head);
    // A status answer holds at least type, id and code (9 bytes); any other length means the
    // stream is out of step.
    if (len < 9 || len > 256 * 1024) {
      transportBroken = true;
      return;
    }
    std::vector<unsigned char> msg(len);
    if (!ReadExact(ch, msg.data(), len)) {
      transportBroken = true;
      return;
    }
    uint32_t id = GetU32(&msg[1]);
    auto it = std::find(inFlight.begin(), inFlight.end(), id);
    // Anything but a status for a pending id leaves the channel unparseable, so it is treated as a
    // broken transport.
    if (msg[0] != kFxpStatus || len < 9 || it == inFlight.end()) {
      transportBroken = true;
      return;
    }
    inFlight.erase(it);
    uint32_t code = GetU32(&msg[5]);
    // Only the first failing status is kept, stored as the session's error number so that
    // LastError turns the code into text.
    if (code != SSH_FX_OK && !failure) {
      sess->errnum = static_cast<int>(code);
      failure = sftp.LastError();
    }
  };

  while (!transportBroken) {
    // After a failure nothing more is sent, but the outer loop keeps taking answers until none is
    // in flight.
    while (!failure && source && inFlight.size() < depth) {
      source.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      size_t got = static_cast<size_t>(source.gcount());
      if (got == 0) break;
      // Ids come from the session's own counter, so they follow on from the library's requests.
      uint32_t id = ++sess->id_counter;
      std::string head;
      // The length counts everything after itself: type, id, handle length and bytes, 64-bit
      // offset, data length and the data sent below. A 16-byte handle with 32768 bytes gives
      // 32805.
      PutU32(head, static_cast<uint32_t>(1 + 4 + 4 + handle.size() + 8 + 4 + got));
      head += static_cast<char>(kFxpWrite);
      PutU32(head, id);
      PutU32(head, static_cast<uint32_t>(handle.size()));
      head += handle;
      PutU64(head, offset);
      PutU32(head, static_cast<uint32_t>(got));
      if (!WriteExact(ch, head.data(), head.size()) || !WriteExact(ch, buf.data(), got)) {
        transportBroken = true;
        break;
      }
      inFlight.push_back(id);
      offset += got;
    }
    if (inFlight.empty() || transportBroken) break;
    takeAnswer();
  }
  // Advances by the bytes sent, answered or not, so later calls on the handle continue after them.
  file->offset = offset;
  if (transportBroken) return util::Error::New(std::string("sftp: ") + ssh_get_error(sess->session));
  if (failure) return failure;
  if (source.bad()) return util::Error::New("ошибка чтения источника");
  return {};
}

util::Error SftpReadAll(SftpClient& sftp, sftp_file_struct* file,
                        const std::function<util::Error(const char*, size_t)>& sink) {
  struct Request {
    uint32_t id;
    uint64_t offset;
  };
  std::deque<Request> inFlight;
  std::vector<char> buf(kReadChunk);
  uint64_t next = 0;  // offset of the next request to send
  bool eof = false;
  util::Error failure;

  auto send = [&]() -> bool {
    // Each request reads at the handle's current offset, so that offset is set to `next` first.
    if (sftp_seek64(file, next) < 0) return false;
    int id = sftp_async_read_begin(file, kReadChunk);
    if (id < 0) return false;
    inFlight.push_back({static_cast<uint32_t>(id), next});
    next += kReadChunk;
    return true;
  };
  // Takes the answers of requests that will not be used.
  auto drain = [&]() {
    while (!inFlight.empty()) {
      (void)sftp_async_read(file, buf.data(), kReadChunk, inFlight.front().id);
      inFlight.pop_front();
    }
  };

  while (!failure && (!eof || !inFlight.empty())) {
    while (!eof && inFlight.size() < kReadsInFlight) {
      if (!send()) {
        failure = sftp.LastError();
        break;
      }
    }
    if (failure || inFlight.empty()) break;
    Request r = inFlight.front();
    inFlight.pop_front();
    int n = sftp_async_read(file, buf.data(), kReadChunk, r.id);
    if (n < 0) {
      failure = sftp.LastError();
      break;
    }
    if (n == 0) {  // end of file: later requests answer the same
      eof = true;
      drain();
      break;
    }
    if (auto err = sink(buf.data(), static_cast<size_t>(n))) {
      failure = err;
      break;
    }
    if (static_cast<uint32_t>(n) < kReadChunk) {
      // A short answer: ask again from where it stopped; answers already on their
      // way are for offsets after a gap and are dropped.
      drain();
      // A request at 0 answered with 20000 bytes sets the next request to offset 20000.
      next = r.offset + static_cast<uint64_t>(n);
    }
  }
  // Answers still pending after a read or sink failure are taken off the session before returning.
  if (failure) drain();
  return failure;
}

}  // namespace hostremote
