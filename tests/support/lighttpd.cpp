/*
 * Finds a free port, writes a configuration into the scratch folder, forks a child that turns into
 * lighttpd in the foreground, and polls it over loopback until a request is answered. The
 * constructor keeps the port for the base URL and the process id for the destructor, which ends
 * the child.
 */
#include "support/lighttpd.hpp"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "net/threaded_server.hpp"
#include "support/child_process.hpp"
#include "support/socket_client.hpp"

namespace support {

using namespace std::chrono_literals;

Lighttpd::Lighttpd(const std::filesystem::path& root, const std::filesystem::path& scratch, int nice,
                   bool everyAddress) {
  {
    // The inner block ends the probe before lighttpd starts, since both would want the same port.
    const net::ThreadedServer probe({}, {});
    port_ = probe.port();
  }
  const auto config = scratch / "lighttpd.conf";
  std::ofstream(config) << fmt::format(
      "server.document-root = \"{}\"\nserver.bind = \"{}\"\nserver.port = {}\n"
      "server.errorlog = \"{}\"\nserver.max-connections = 1024\nserver.max-keep-alive-requests = 100000\n"
      "server.max-keep-alive-idle = 60\nmimetype.assign = (\".bin\" => \"application/octet-stream\")\n",
      root.string(), everyAddress ? "0.0.0.0" : "127.0.0.1", port_, (scratch / "lighttpd.log").string());
  pid_ = ::fork();
  if (pid_ == 0) {
    endWithParent(getppid(), SIGTERM);
    // A child inherits its parent's niceness, so `nice` is an offset: a test at 5 that passes 3
    // asks for 8.
    if (nice != 0) ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + nice);
    ::execlp("lighttpd", "lighttpd", "-D", "-f", config.c_str(), nullptr);
    ::_exit(127);
  }
  // Until it answers, whatever it answers.
  for (int i = 0; i < 500; ++i) {
    net::testing::SocketClient client(port_);
    if (client.connected() && client.send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n") && client.readAnswer(true, false, 1s))
      return;
    std::this_thread::sleep_for(10ms);
  }
  // A constructor that throws never reaches its destructor, so the child has to be ended here.
  endChild(pid_);
  throw std::runtime_error("lighttpd did not start");
}

Lighttpd::~Lighttpd() { endChild(pid_); }

std::string Lighttpd::baseUrl() const { return fmt::format("http://127.0.0.1:{}", port_); }

}  // namespace support
