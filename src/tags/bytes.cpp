/*
 * Reads an exact run of bytes at an absolute offset, or throws.
 */
#include "tags/bytes.hpp"

#include "tags/source.hpp"

namespace tags {

Bytes readAt(AudioReader& reader, std::uint64_t offset, std::uint64_t count) {
  const std::uint64_t length = reader.length();
  // Testing offset first keeps the subtraction from wrapping, and offset + count, which could
  // overflow, is never formed.
  if (offset > length || count > length - offset) throw ParseError("The file ends before the end of a structure");
  reader.setPosition(offset);
  Bytes out = reader.read(static_cast<std::size_t>(count));
  if (out.size() != count) throw ParseError("The file ends before the end of a structure");
  return out;
}

}  // namespace tags
