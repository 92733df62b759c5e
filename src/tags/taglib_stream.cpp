/*
 * Implements two streams that TagLib works through: one reads from an AudioReader, the other reads
 * and rewrites an open file descriptor. Both record the first failure instead of reporting it to
 * TagLib, so the caller has to ask for it afterwards. ReaderStream uses the reader's own position,
 * while DescriptorStream keeps its own and passes explicit offsets to pread and pwrite, leaving
 * the descriptor's offset alone. Edits that change the file's length go through insert, which
 * shifts the tail with moveTail before it writes.
 */
#include "tags/taglib_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "tags/bytes.hpp"

namespace tags {

TagLib::ByteVector ReaderStream::readBlock(unsigned long length) {
  // After one failure no more bytes are given out, so TagLib cannot go on parsing from data with a
  // gap in it.
  if (error_) return {};
  try {
    const std::uint64_t total = reader_.length();
    const std::uint64_t at = reader_.position();
    if (at >= total) return {};
    // Cut to what is left, so the buffer never exceeds the file however much TagLib asks for: at
    // 900 of 1000 bytes, a request for 1024 reads 100.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, total - at));
    const Bytes bytes = reader_.read(count);
    return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
  } catch (...) {
    // The exception is kept here so that it does not unwind through TagLib's code. No earlier
    // error can be lost, as the method returns at the top when one is set.
    error_ = std::current_exception();
    return {};
  }
}

void ReaderStream::seek(long offset, Position p) {
  try {
    std::int64_t base = 0;
    if (p == Current) base = static_cast<std::int64_t>(reader_.position());
    if (p == End) base = static_cast<std::int64_t>(reader_.length());
    // A target before the start becomes 0, which also keeps the cast to unsigned from wrapping.
    // From the end of a 1000-byte file, an offset of -128 lands on 872. A target past the end is
    // allowed, and readBlock then answers nothing.
    reader_.setPosition(static_cast<std::uint64_t>(std::max<std::int64_t>(0, base + offset)));
  } catch (...) {
    if (!error_) error_ = std::current_exception();
  }
}

long ReaderStream::tell() const { return static_cast<long>(reader_.position()); }

long ReaderStream::length() {
  try {
    return static_cast<long>(reader_.length());
  } catch (...) {
    if (!error_) error_ = std::current_exception();
    return 0;
  }
}

namespace {
// Bounds the memory moveTail needs, whatever the size of the file.
constexpr std::size_t kMovePiece = 1u << 20;
}

// Reads all of `count` or fails: pread may return less than asked, so the loop goes on from where
// it stopped. An end of file before that counts as EIO.
bool DescriptorStream::readAt(std::uint64_t at, char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::pread(fd_, data, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!error_) error_ = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    at += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool DescriptorStream::writeAt(std::uint64_t at, const char* data, std::size_t count) {
  // After a failure the file is left as it stands, instead of later writes building on a step that
  // did not happen.
  if (error_) return false;
  while (count > 0) {
    const ssize_t n = ::pwrite(fd_, data, count, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is treated as a full disk; retrying it could loop forever.
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    at += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

TagLib::ByteVector DescriptorStream::readBlock(unsigned long length) {
  // Asked first because a failing fstat sets error_, which the next line checks.
  const auto total = static_cast<std::uint64_t>(this->length());
  if (error_ || at_ >= total) return {};
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, total - at_));
  TagLib::ByteVector out(static_cast<unsigned int>(count), 0);
  if (!readAt(at_, out.data(), count)) return {};
  at_ += count;
  return out;
}

void DescriptorStream::writeBlock(const TagLib::ByteVector& data) {
  // The position moves only when the whole block was written.
  if (writeAt(at_, data.data(), data.size())) at_ += data.size();
}

bool DescriptorStream::moveTail(std::uint64_t from, std::uint64_t to) {
  const auto end = static_cast<std::uint64_t>(length());
  if (error_ || from >= end || from == to) return !error_;
  std::string piece;
  if (to > from) {
    // Growing: from the end backwards, so that nothing is overwritten before it is moved.
    for (std::uint64_t stop = end; stop > from;) {
      // Takes at most one piece, measured back from `stop`: a tail of 2.5 MiB moves as 1, 1 and
      // then the first 0.5 MiB.
      const std::uint64_t start = stop - std::min<std::uint64_t>(kMovePiece, stop - from);
      piece.resize(static_cast<std::size_t>(stop - start));
      if (!readAt(start, piece.data(), piece.size()) || !writeAt(start + (to - from), piece.data(), piece.size()))
        return false;
      stop = start;
    }
    return true;
  }
  // Shrinking goes forwards for the opposite reason: each piece lands below the bytes still to be
  // read.
  for (std::uint64_t start = from; start < end;) {
    const std::uint64_t stop = start + std::min<std::uint64_t>(kMovePiece, end - start);
    piece.resize(static_cast<std::size_t>(stop - start));
    if (!readAt(start, piece.data(), piece.size()) || !writeAt(start - (from - to), piece.data(), piece.size()))
      return false;
    start = stop;
  }
  // The last from - to bytes are now leftovers of the move. Moving a tail from 300 to 200 in a
  // 1000-byte file cuts it to 900.
  truncate(static_cast<long>(end - (from - to)));
  return !error_;
}

void DescriptorStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
  if (error_) return;
  const std::uint64_t tail = static_cast<std::uint64_t>(start) + replace;
  // The tail moves before the data is written, or longer data would overwrite its first bytes.
  // Putting 10 bytes in place of 4 at offset 100 moves the tail from 104 to 110. With equal sizes
  // the tail stays put and the data is written in place.
  if (data.size() != replace && !moveTail(tail, static_cast<std::uint64_t>(start) + data.size())) return;
  if (writeAt(start, data.data(), data.size())) at_ = start + data.size();
}

void DescriptorStream::removeBlock(unsigned long start, unsigned long length) { insert({}, start, length); }

void DescriptorStream::seek(long offset, Position p) {
  std::int64_t base = 0;
  if (p == Current) base = static_cast<std::int64_t>(at_);
  if (p == End) base = length();
  at_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, base + offset));
}

// Asks the system each time instead of caching, because writes, insert and truncate change the
// size.
long DescriptorStream::length() {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) {
    if (!error_) error_ = errno;
    return 0;
  }
  return static_cast<long>(st.st_size);
}

void DescriptorStream::truncate(long length) {
  if (error_) return;
  if (::ftruncate(fd_, length) != 0) error_ = errno;
}

}  // namespace tags
