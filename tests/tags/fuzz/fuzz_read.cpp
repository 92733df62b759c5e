// Feeds arbitrary bytes to the tag reader, with and without pictures, as a local and as a ranged file.
#include "memory_file.hpp"
#include "tags/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::MemoryFile file(data, size);
  for (const tags::ReadOptions options : {tags::ReadOptions{true, false}, tags::ReadOptions{false, true}}) {
    try {
      tags::readMetadata(file, options);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
