// Debian's lighttpd serving a folder on a free loopback port, for the tests and benchmarks that serve or relay files:
// started in the constructor once it answers, ended with the object (or with the test, however it ends).
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace support {

class Lighttpd {
 public:
  /// Serves `root`, its configuration and log written in `scratch`. `nice` is added to the server's scheduling
  /// niceness, so that it can run at the same priority as a server it is measured against. Throws when it does not
  /// answer within a few seconds. With `everyAddress` it listens on every address of its network, not loopback
  /// alone: only for a network of the caller's own, whose peers fetch from it.
  Lighttpd(const std::filesystem::path& root, const std::filesystem::path& scratch, int nice = 0,
           bool everyAddress = false);
  ~Lighttpd();
  Lighttpd(const Lighttpd&) = delete;
  Lighttpd& operator=(const Lighttpd&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  /// "http://127.0.0.1:PORT".
  std::string baseUrl() const;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace support
