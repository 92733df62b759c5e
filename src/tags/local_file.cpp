// A reader over a local file, with plain POSIX calls.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tags/errors.hpp"
#include "tags/source.hpp"

namespace tags {
namespace {

// Owns the descriptor and keeps the read position in position_ alone: pread neither uses nor moves
// the descriptor's own offset, so setPosition needs no system call. A position past the end is
// allowed and makes read return no bytes.
class LocalReader : public AudioReader {
 public:
  LocalReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~LocalReader() override { close(); }

  Bytes read(std::size_t count) override {
    // The count is cut to what is left before the buffer is allocated: at position 90 of 100
    // bytes, a request for 4096 allocates 10.
    const std::uint64_t size = length();
    if (position_ >= size) return {};
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - position_));
    Bytes out(count);
    // readInto comes back short if the file has shrunk since its length was taken; the unfilled
    // tail is dropped here.
    out.resize(readInto(out, 0));
    return out;
  }

  std::size_t readInto(std::span<std::uint8_t> buffer, std::size_t start) override {
    std::size_t done = 0;
    while (start + done < buffer.size()) {
      const ssize_t got = ::pread(fd_, buffer.data() + start + done, buffer.size() - start - done,
                                  static_cast<off_t>(position_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw MetadataParserException(path_, std::string("Can't read the file: ") + std::strerror(errno));
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    // Moved only after the loop, so a read that throws leaves the position where it was.
    position_ += done;
    return done;
  }

  std::uint64_t position() override { return position_; }
  void setPosition(std::uint64_t position) override { position_ = position; }

  std::uint64_t length() override {
    if (!length_) {
      struct stat st{};
      if (::fstat(fd_, &st) != 0)
        throw MetadataParserException(path_, std::string("Can't read the file: ") + std::strerror(errno));
      length_ = static_cast<std::uint64_t>(st.st_size);
    }
    return *length_;
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    // The -1 turns a second close, such as the destructor's after an explicit one, into a no-op.
    fd_ = -1;
  }

 private:
  int fd_;
  std::string path_;
  std::uint64_t position_ = 0;
  std::optional<std::uint64_t> length_;
};

}  // namespace

std::unique_ptr<AudioReader> LocalFile::open() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw MetadataParserException(path_, std::string("Can't open the file: ") + std::strerror(errno));
  return std::make_unique<LocalReader>(fd, path_);
}

}  // namespace tags
