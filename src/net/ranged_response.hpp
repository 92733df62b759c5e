// Answers that honour Range headers, for the LAN file server and for stand-in media servers: whole bytes in memory,
// or a file read piece by piece as the client takes it.
#pragma once

#include <string>

#include "base/task.hpp"
#include "net/http_server.hpp"

namespace net {

/// 200 with all of `bytes`, 206 with the part a Range header asks for (and its Content-Range), or 416 when the range
/// lies past the end; always with "Accept-Ranges: bytes".
ServerResponse rangedResponse(const ServerRequest& request, std::string bytes, std::string contentType);

/// The same for the file at `path`, streamed without loading it; 404 when it cannot be opened. The file is read off
/// the UI thread.
base::Task<ServerResponse> fileResponse(ServerRequest request, std::string path, std::string contentType);

}  // namespace net
