// A second network namespace for the peers a cast test talks to, reached over a veth pair: 10.77.0.1 here,
// 10.77.0.2 to 10.77.0.6 there, and nothing else on either side. Programs run there through nsenter; a thread
// may move there to serve stand-in sockets. Everything ends with the fixture.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "support/child_process.hpp"

namespace cast::testing {

/// A program the test started; stopped (SIGTERM, then reaped) when dropped.
class Program {
 public:
  Program() = default;
  explicit Program(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, support::endWithTest, support::thisProcess(), &pid_,
                       &error)) {
      ADD_FAILURE() << "could not start " << arguments[0] << ": " << error->message;
      g_error_free(error);
      pid_ = 0;
    }
  }
  ~Program() { stop(); }
  Program(Program&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }
  Program& operator=(Program&& other) noexcept {
    stop();
    pid_ = other.pid_;
    other.pid_ = 0;
    return *this;
  }

  GPid pid() const { return pid_; }
  void signal(int number) const {
    if (pid_ != 0) ::kill(pid_, number);
  }
  void stop() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }

 private:
  GPid pid_ = 0;
};

class PeerNetwork {
 public:
  static constexpr const char* kHere = "10.77.0.1";
  /// The peer side's addresses, 2 to 6.
  static std::string peer(int n) { return fmt::format("10.77.0.{}", n); }

  PeerNetwork() : holder_({"unshare", "-n", "sleep", "infinity"}) {
    const auto own = namespaceOf(::getpid());
    for (int i = 0; i < 500 && (namespaceOf(holder_.pid()).empty() || namespaceOf(holder_.pid()) == own); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sh(
        fmt::format("ip link add kz0 type veth peer name kz1 netns {} && ip addr add {}/24 dev kz0 && "
                    "ip link set kz0 up",
                    holder_.pid(), kHere));
    std::string addresses;
    for (int n = 2; n <= 6; ++n) addresses += fmt::format("ip addr add {}/24 dev kz1 && ", peer(n));
    // Without IPv6 the peers bind at once, with no address still being checked for duplicates.
    sh(inPeer(
        "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1; ip link set lo up && " +
        addresses + "ip link set kz1 up"));
  }

  /// The pair goes at once, so that the next fixture in this process can make its own.
  ~PeerNetwork() { std::system("ip link del kz0 2>/dev/null"); }
  PeerNetwork(const PeerNetwork&) = delete;
  PeerNetwork& operator=(const PeerNetwork&) = delete;

  /// The shell command run in the peer's network.
  std::string inPeer(const std::string& command) const {
    return fmt::format("nsenter -t {} -n sh -c '{}'", holder_.pid(), command);
  }
  /// The arguments that run a program in the peer's network.
  std::vector<std::string> peerArguments(std::vector<std::string> arguments) const {
    std::vector<std::string> out = {"nsenter", "-t", std::to_string(holder_.pid()), "-n"};
    out.insert(out.end(), arguments.begin(), arguments.end());
    return out;
  }
  /// Moves the calling thread into the peer's network; its new sockets live there.
  void enter() const {
    const int fd = ::open(fmt::format("/proc/{}/ns/net", holder_.pid()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
    ::close(fd);
  }

  /// Runs `make` with the calling thread in the peer's network, then moves it back: the sockets `make` opens stay
  /// there, served by this thread's loop.
  template <class F>
  void within(F make) const {
    const int here = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    enter();
    make();
    ASSERT_EQ(::setns(here, CLONE_NEWNET), 0);
    ::close(here);
  }

  static void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

 private:
  static std::string namespaceOf(pid_t pid) {
    char target[256] = {};
    const auto length = ::readlink(fmt::format("/proc/{}/ns/net", pid).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
  }

  Program holder_;
};

/// Debian's gmediarender in the peer network on its first address, named `name`, playing into the sound server's
/// sink `sink`; returns once its description answers (or after 30 s).
inline Program* startGmediarender(const PeerNetwork& network, const std::string& sink, const std::string& name,
                                  const std::string& uuid, int port) {
  auto* started = new Program(
      network.peerArguments({"env", "PULSE_SINK=" + sink, "gmediarender", "-I", "kz1", "-f", name, "-u", uuid, "-p",
                             std::to_string(port), "--gstout-audiosink=pulsesink", "--logfile=/dev/null"}));
  const auto probe = fmt::format("curl -sf --noproxy '*' --max-time 1 -o /dev/null http://{}:{}/description.xml",
                                 PeerNetwork::peer(2), port);
  for (int i = 0; i < 300 && std::system(probe.c_str()) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return started;
}

}  // namespace cast::testing
