// Test displays started side by side, each in a network namespace of its own as the cast tests and the random-event
// driver run, take numbers of their own: the socket file in /tmp that reaches a display from outside is its own
// server's, not the one that started last.
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/program.hpp"
#include "support/display.hpp"

namespace desktop {
namespace {

using ::testing::HasSubstr;

/// A child that holds a private X display in a network namespace of its own until it is told to let it go.
class DisplayInNamespace {
 public:
  /// Starts the child, whose display has a screen of `size` ("800x600").
  explicit DisplayInNamespace(const std::string& size) {
    int report[2], release[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(report[0]);
      ::close(release[1]);
      holdDisplay(size, report[1], release[0]);
    }
    ::close(report[1]);
    ::close(release[0]);
    report_ = report[0];
    release_ = release[1];
  }
  ~DisplayInNamespace() {
    // A byte, not the pipe's end: a later child holds a copy of this pipe, made when it was forked.
    if (release_ >= 0) (void)!::write(release_, "x", 1);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    if (report_ >= 0) ::close(report_);
    if (release_ >= 0) ::close(release_);
  }
  DisplayInNamespace(const DisplayInNamespace&) = delete;
  DisplayInNamespace& operator=(const DisplayInNamespace&) = delete;

  /// The display's name (":12"), or what went wrong in the child.
  std::string name() {
    std::string line;
    char c = 0;
    while (report_ >= 0 && ::read(report_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  /// In the child: a network namespace (and, for a user who is not the superuser, a user namespace to make it in),
  /// then the display, whose name goes to `report`; the display ends when `release` gives a byte or closes.
  [[noreturn]] static void holdDisplay(const std::string& size, int report, int release) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    bool apart = ::unshare(CLONE_NEWNET) == 0;
    if (!apart && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
      auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY);
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      apart = put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) &&
              put("/proc/self/gid_map", fmt::format("0 {} 1", gid));
    }
    std::string answer = "no network namespace";
    support::PrivateDisplay display;
    if (apart) {
      ::setenv("KESTRUNE_TEST_SCREEN", size.c_str(), 1);
      ::unsetenv("KESTRUNE_TEST_DISPLAY");
      try {
        display.SetUp();
        answer = ::getenv("DISPLAY");
      } catch (const std::exception& e) {
        answer = std::string("failed: ") + e.what();
      }
    }
    answer += "\n";
    (void)!::write(report, answer.data(), answer.size());
    char c = 0;
    (void)!::read(release, &c, 1);
    display.TearDown();
    ::_exit(0);
  }

  pid_t child_ = -1;
  int report_ = -1;
  int release_ = -1;
};

/// The line of xdpyinfo that gives the display's screen size ("dimensions:    800x600 pixels (...)").
std::string screenSize(const std::string& display) {
  const auto info = commandOutput({"xdpyinfo", "-display", display}).value_or("");
  const auto at = info.find("dimensions:");
  return at == std::string::npos ? "no screen" : info.substr(at, info.find('\n', at) - at);
}

TEST(PrivateDisplayTest, DisplaysInNetworkNamespacesOfTheirOwnTakeNumbersOfTheirOwn) {
  DisplayInNamespace first("800x600");
  DisplayInNamespace second("1024x768");
  const auto firstName = first.name();
  const auto secondName = second.name();
  ASSERT_TRUE(firstName.starts_with(":")) << firstName;
  ASSERT_TRUE(secondName.starts_with(":")) << secondName;
  EXPECT_NE(firstName, secondName);
  // Out here neither server's abstract socket is seen, so the socket files decide which server answers.
  EXPECT_THAT(screenSize(firstName), HasSubstr("800x600 pixels"));
  EXPECT_THAT(screenSize(secondName), HasSubstr("1024x768 pixels"));
  // Nor is either the number of this program's own display, which runs outside both namespaces.
  const std::string own = ::getenv("DISPLAY") ? ::getenv("DISPLAY") : "";
  EXPECT_NE(firstName, own);
  EXPECT_NE(secondName, own);
}

}  // namespace
}  // namespace desktop
