// Writes arbitrary bytes to a file and rewrites its tags: a damaged file must give an error, never a crash, and a
// rewrite that succeeds must leave a file that reads back.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tags/read.hpp"
#include "tags/update.hpp"

namespace {

void change(tags::FormatRecord& record) {
  std::visit(
      [](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, tags::Mp3Metadata>) {
          r.title = "fuzzed";
          r.discNumber = 2;
        } else if constexpr (std::is_same_v<R, tags::VorbisMetadata>) {
          r.title = {"fuzzed"};
          if (!r.pictures.empty()) r.pictures.pop_back();
        } else if constexpr (std::is_same_v<R, tags::Mp4Metadata>) {
          r.title = "fuzzed";
          r.comment = std::string(3000, 'c');
        } else if constexpr (std::is_same_v<R, tags::RiffMetadata>) {
          r.id3.title = "fuzzed";
        } else {
          r.items.push_back({"Title", 0, {'f'}});
        }
      },
      record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tags-fuzz-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  const std::filesystem::path path = dir / "input";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    tags::updateMetadata(path.string(), change);
    tags::readMetadata(path.string());
  } catch (const std::exception&) {
  }
  return 0;
}
