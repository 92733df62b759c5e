// An audio file held in memory, for the fuzz targets.
#pragma once

#include "tags/source.hpp"

namespace fuzzing {

class MemoryFile : public tags::AudioFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::string path() const override { return "/fuzz/input"; }
  std::unique_ptr<tags::AudioReader> open() const override;

 private:
  tags::Bytes bytes_;
};

}  // namespace fuzzing
