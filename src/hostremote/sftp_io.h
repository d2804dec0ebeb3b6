// Streaming SFTP transfers: memory stays flat whatever the file size.
#pragma once

#include <functional>
#include <istream>
#include <string>

#include "hostremote/ssh_client.h"
#include "util/error.h"

struct sftp_file_struct;

namespace hostremote {

// Writes the whole stream to the open remote file, in the largest requests the server takes.
util::Error SftpWriteAll(SftpClient& sftp, sftp_file_struct* file, std::istream& source);

// Reads the open remote file to its end with several requests in flight, handing each
// piece to `sink` in file order; the first failure (of the read or the sink) ends it.
util::Error SftpReadAll(SftpClient& sftp, sftp_file_struct* file,
                        const std::function<util::Error(const char*, size_t)>& sink);

}  // namespace hostremote
