#include "support/leftovers.hpp"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.hpp"

namespace support {
namespace {

/// Starts a child that writes a temporary of `target` and tells its path; `hold` keeps it alive afterwards.
std::pair<pid_t, std::filesystem::path> startWriter(const std::filesystem::path& target, std::string_view bytes,
                                                    bool hold) {
  int ready[2];
  if (pipe(ready) != 0) return {-1, {}};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    base::AtomicFile file(target);
    file.write(bytes);
    const std::string path = file.temporaryPath().string();
    if (::write(ready[1], path.data(), path.size()) < 0) _exit(1);
    close(ready[1]);
    if (hold)
      for (;;) pause();  // until the test kills it
    _exit(0);            // without the destructor, which would remove the temporary
  }
  close(ready[1]);
  char buffer[4096];
  const ssize_t got = pid > 0 ? read(ready[0], buffer, sizeof buffer) : -1;
  close(ready[0]);
  std::filesystem::path temporary;
  if (got > 0) temporary = std::string(buffer, static_cast<std::size_t>(got));
  EXPECT_FALSE(temporary.empty()) << "the writer made no temporary of " << target;
  return {pid, temporary};
}

}  // namespace

std::filesystem::path leftoverOfEndedWrite(const std::filesystem::path& target, std::string_view bytes) {
  auto [pid, temporary] = startWriter(target, bytes, false);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return temporary;
}

LiveWriter::LiveWriter(const std::filesystem::path& target) {
  std::tie(pid_, temporary_) = startWriter(target, "half of it", true);
}

LiveWriter::~LiveWriter() { kill(); }

void LiveWriter::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace support
