/*
 * Serves bytes in memory through the reader interface; each open starts a new reader at position 0
 * over the same bytes.
 */
#include "memory_file.hpp"

#include <algorithm>
#include <cstring>

namespace fuzzing {
namespace {

class MemoryReader : public tags::AudioReader {
 public:
  explicit MemoryReader(const tags::Bytes& bytes) : bytes_(bytes) {}
  tags::Bytes read(std::size_t count) override {
    // Capped before allocating: at position 8 of 10, a count of 5 gives 2 bytes.
    tags::Bytes out(std::min<std::uint64_t>(count, position_ < bytes_.size() ? bytes_.size() - position_ : 0));
    out.resize(readInto(out, 0));
    return out;
  }
  std::size_t readInto(std::span<std::uint8_t> buffer, std::size_t start) override {
    // setPosition accepts positions past the end, where the subtraction below would wrap to a huge
    // length.
    if (position_ >= bytes_.size() || start >= buffer.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(buffer.size() - start, bytes_.size() - position_);
    std::memcpy(buffer.data() + start, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  std::uint64_t position() override { return position_; }
  void setPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t length() override { return bytes_.size(); }
  void close() override {}

 private:
  // Borrowed from the MemoryFile, which must outlive the reader.
  const tags::Bytes& bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<tags::AudioReader> MemoryFile::open() const { return std::make_unique<MemoryReader>(bytes_); }

}  // namespace fuzzing
