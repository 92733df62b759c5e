// The random-access file that the tag reader reads through: a local file, or a sparse copy of a remote one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tags/audio_metadata.hpp"

namespace tags {

/// One open reader over a file's bytes. Not shared between threads.
class AudioReader {
 public:
  virtual ~AudioReader() = default;
  /// Up to `count` bytes from the position, fewer at the end; moves the position past them.
  virtual Bytes read(std::size_t count) = 0;
  /// Reads into `buffer` from `start` to its end; answers how many bytes came.
  virtual std::size_t readInto(std::span<std::uint8_t> buffer, std::size_t start = 0) = 0;
  virtual std::uint64_t position() = 0;
  virtual void setPosition(std::uint64_t position) = 0;
  virtual std::uint64_t length() = 0;
  virtual void close() = 0;
};

/// A file that can be opened for reading any number of times.
class AudioFile {
 public:
  virtual ~AudioFile() = default;
  virtual std::string path() const = 0;
  virtual std::unique_ptr<AudioReader> open() const = 0;
};

/// A file on the local disk. `open` throws MetadataParserException when it cannot be opened.
class LocalFile : public AudioFile {
 public:
  explicit LocalFile(std::string path) : path_(std::move(path)) {}
  std::string path() const override { return path_; }
  std::unique_ptr<AudioReader> open() const override;

 private:
  std::string path_;
};

}  // namespace tags
