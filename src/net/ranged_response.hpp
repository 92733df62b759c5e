// Answers that honour Range headers, for the LAN file server and for stand-in media servers: whole bytes in memory,
// or a file read piece by piece as the client takes it.
#pragma once

#include <cstdint>
#include <string>

#include "base/task.hpp"
#include "net/http_server.hpp"
#include "net/ranges.hpp"

namespace net {

/// The head of an answer for a resource of `size` bytes and which of its bytes to send.
struct RangedHead {
  ServerResponse head;
  ServedRange range;
};

/// The head for the part a request's Range header asks for (only GET and HEAD take one): 200, 206 with its
/// Content-Range, or 416 with "bytes */SIZE" when the range lies past the end; always with "Accept-Ranges: bytes".
RangedHead rangedHead(const ServerRequest& request, std::uint64_t size, std::string contentType);

/// 200 with all of `bytes`, 206 with the part a Range header asks for (and its Content-Range), or 416 when the range
/// lies past the end; always with "Accept-Ranges: bytes".
ServerResponse rangedResponse(const ServerRequest& request, std::string bytes, std::string contentType);

/// The same for the file at `path`, streamed without loading it; 404 when it cannot be opened. The file is read off
/// the UI thread.
base::Task<ServerResponse> fileResponse(ServerRequest request, std::string path, std::string contentType);

/// Waits until no served file is being opened or read off the UI thread, so that none of a closing server's files
/// stays with a worker (a program ending meanwhile would lose it there). The jobs are short; `HttpServer::close` and
/// the server's end call it.
void waitForFileWork();

}  // namespace net
