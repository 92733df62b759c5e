// Feeds arbitrary bytes to a Google Cast channel's reader, cut into two arrivals at a place the first byte chooses,
// and reads the rest as one message's record.
#include <string_view>

#include "cast/google_cast_channel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  cast::CastFrameReader reader;
  try {
    reader.add(bytes.substr(0, cut));
    reader.add(bytes.substr(cut));
  } catch (const cast::CastFrameTooLong&) {
  }
  cast::CastFrameReader::parse(bytes);
  return 0;
}
