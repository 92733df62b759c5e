// Writers in other processes, for tests of the sweeps of temporaries: one that died in the middle of its write, and
// one that is still at it.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace support {

/// Writes `bytes` to a temporary of `target` in a child process that ends before it puts the file in place, as a
/// kill would end it; gives the temporary that it left.
std::filesystem::path leftoverOfEndedWrite(const std::filesystem::path& target, std::string_view bytes = "half of it");

/// A child process in the middle of a write of `target`: it holds its open temporary until it is killed.
class LiveWriter {
 public:
  explicit LiveWriter(const std::filesystem::path& target);
  ~LiveWriter();
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;

  /// Ends the writer as a crash would, in the middle of its write.
  void kill();

  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path temporary_;
};

}  // namespace support
