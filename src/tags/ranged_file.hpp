// A sparse in-memory copy of a remote file, read by the tag reader as if it were local. A read that needs bytes
// not fetched yet records where they lie (the miss) and throws NotFetched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tags/source.hpp"

namespace tags {

class NotFetched : public std::runtime_error {
 public:
  NotFetched() : std::runtime_error("Bytes not fetched yet") {}
};

/// The first missing byte a read met, and the end of that read.
struct RangeMiss {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  bool operator==(const RangeMiss&) const = default;
};

struct Stretch {
  std::uint64_t start = 0;
  Bytes bytes;
  std::uint64_t end() const { return start + bytes.size(); }
};

/// Owned by one ranged read, on one thread. Stretches are sorted, never overlap and never touch.
class RangedFile : public AudioFile {
 public:
  RangedFile(std::uint64_t length, std::string path) : length_(length), path_(std::move(path)) {}

  std::string path() const override { return path_; }
  std::unique_ptr<AudioReader> open() const override;
  std::uint64_t length() const { return length_; }

  /// Lays bytes in at `start`; the new bytes win where they overlap old ones.
  void add(std::uint64_t start, Bytes bytes);
  /// The first offset in from .. to (end excluded) that has not arrived, or none.
  std::optional<std::uint64_t> firstMissing(std::uint64_t from, std::uint64_t to) const;
  /// The bytes from .. to when all have arrived; otherwise records the miss (unless one is recorded) and gives none.
  std::optional<std::span<const std::uint8_t>> take(std::uint64_t from, std::uint64_t to) const;

  const std::vector<Stretch>& stretches() const { return stretches_; }
  const std::optional<RangeMiss>& miss() const { return miss_; }
  void clearMiss() { miss_.reset(); }

 private:
  std::uint64_t length_;
  std::string path_;
  std::vector<Stretch> stretches_;
  mutable std::optional<RangeMiss> miss_;
};

}  // namespace tags
