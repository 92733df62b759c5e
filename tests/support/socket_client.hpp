// A blocking HTTP/1.1 client on a plain socket, for servers that run on threads of their own: it sends what it is
// told, reads answers by their Content-Length on a kept connection, and can stop reading to stall the server.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace net::testing {

struct SocketAnswer {
  int status = 0;
  std::string head;  // the status line and header fields
  std::string body;
  std::uint64_t bodyBytes = 0;  // counted also when the body is not kept
};

class SocketClient {
 public:
  /// Connects to 127.0.0.1:port; a receive buffer of `receiveBuffer` bytes when not 0 (set before connecting, so
  /// that the window the server sees stays small).
  explicit SocketClient(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(port)), .sin_addr = {}};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketClient() { ::close(fd_); }
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  bool connected() const { return connected_; }

  /// Sends all of `text`; false when the connection refused it.
  bool send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  /// Reads until the server ends the connection or `limit` passes; what came, and whether it ended.
  std::pair<std::string, bool> readToEnd(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string out = std::move(buffered_);
    buffered_.clear();
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[64 * 1024];
    while (std::chrono::steady_clock::now() < end) {
      if (!readable(end)) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return {out, true};
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return {out, false};
  }

  /// Reads until at least `count` bytes have come (fewer when the connection ends or `limit` passes).
  std::size_t readSome(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (buffered_.size() < count && fill(end)) {
    }
    return buffered_.size();
  }

  /// Reads one answer with a Content-Length body (none for HEAD), leaving the connection for the next request;
  /// none when the connection ends first or `limit` passes. A body is kept only when `keep`.
  std::optional<SocketAnswer> readAnswer(bool head = false, bool keep = true,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    SocketAnswer answer;
    std::size_t headEnd = std::string::npos;
    while ((headEnd = buffered_.find("\r\n\r\n")) == std::string::npos)
      if (!fill(end)) return std::nullopt;
    answer.head = buffered_.substr(0, headEnd);
    buffered_.erase(0, headEnd + 4);
    if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
    std::uint64_t length = 0;
    if (const auto at = lowerHead(answer.head).find("\r\ncontent-length:"); at != std::string::npos && !head)
      length = std::stoull(answer.head.substr(at + 17));
    while (answer.bodyBytes < length) {
      if (buffered_.empty() && !fill(end)) return std::nullopt;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(length - answer.bodyBytes, buffered_.size()));
      if (keep) answer.body.append(buffered_, 0, take);
      buffered_.erase(0, take);
      answer.bodyBytes += take;
    }
    return answer;
  }

 private:
  static std::string lowerHead(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  }

  bool readable(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0;
  }

  bool fill(std::chrono::steady_clock::time_point end) {
    char buffer[256 * 1024];
    while (std::chrono::steady_clock::now() < end) {
      if (!readable(end)) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffered_.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    return false;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buffered_;
};

}  // namespace net::testing
