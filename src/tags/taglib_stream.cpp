#include "tags/taglib_stream.hpp"

namespace tags {

TagLib::ByteVector ReaderStream::readBlock(unsigned long length) {
  if (error_) return {};
  try {
    const std::uint64_t total = reader_.length();
    const std::uint64_t at = reader_.position();
    if (at >= total) return {};
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, total - at));
    const Bytes bytes = reader_.read(count);
    return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
  } catch (...) {
    error_ = std::current_exception();
    return {};
  }
}

void ReaderStream::seek(long offset, Position p) {
  try {
    std::int64_t base = 0;
    if (p == Current) base = static_cast<std::int64_t>(reader_.position());
    if (p == End) base = static_cast<std::int64_t>(reader_.length());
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

}  // namespace tags
