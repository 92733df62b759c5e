/*
 * Serves reads of a partly fetched file from sorted stretches of bytes in memory. A reader clips
 * its request to the file's length and asks take for it; if a byte is absent, take notes a miss
 * and the reader throws with its position unmoved. Fetched bytes come in through add, after which
 * the same read can succeed.
 */
#include "tags/ranged_file.hpp"

namespace tags {
namespace {

class RangedReader : public AudioReader {
 public:
  explicit RangedReader(const RangedFile& file) : file_(file) {}

  Bytes read(std::size_t count) override {
    const auto [from, to] = window(count);
    if (from >= to) return {};
    auto bytes = file_.take(from, to);
    if (!bytes) throw NotFetched();
    position_ = to;
    return Bytes(bytes->begin(), bytes->end());
  }

  std::size_t readInto(std::span<std::uint8_t> buffer, std::size_t start) override {
    if (start >= buffer.size()) return 0;
    const auto [from, to] = window(buffer.size() - start);
    if (from >= to) return 0;
    auto bytes = file_.take(from, to);
    if (!bytes) throw NotFetched();
    std::copy(bytes->begin(), bytes->end(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
    position_ = to;
    return bytes->size();
  }

  std::uint64_t position() override { return position_; }
  void setPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t length() override { return file_.length(); }
  void close() override {}

 private:
  // At position 900 of 1000 bytes, a read of 200 gives 900 .. 1000. At the end or beyond, the
  // window is empty and the reader returns nothing without recording a miss.
  std::pair<std::uint64_t, std::uint64_t> window(std::size_t count) const {
    const std::uint64_t length = file_.length();
    if (position_ >= length) return {length, length};
    return {position_, position_ + std::min<std::uint64_t>(count, length - position_)};
  }

  const RangedFile& file_;
  std::uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<AudioReader> RangedFile::open() const { return std::make_unique<RangedReader>(*this); }

void RangedFile::add(std::uint64_t start, Bytes bytes) {
  const std::uint64_t end = start + bytes.size();
  std::vector<Stretch> before, after, merging;
  for (auto& s : stretches_) {
    // The strict comparisons send stretches that merely touch the new bytes to merging: 0 .. 100
    // plus 100 .. 200 becomes one stretch. take relies on this, since it looks for a range within
    // a single stretch.
    if (s.end() < start)
      before.push_back(std::move(s));
    else if (s.start > end)
      after.push_back(std::move(s));
    else
      merging.push_back(std::move(s));
  }
  Stretch merged;
  merged.start = start;
  std::uint64_t mergedEnd = end;
  for (const auto& s : merging) {
    merged.start = std::min(merged.start, s.start);
    mergedEnd = std::max(mergedEnd, s.end());
  }
  merged.bytes.resize(mergedEnd - merged.start);
  for (const auto& s : merging)
    std::copy(s.bytes.begin(), s.bytes.end(),
              merged.bytes.begin() + static_cast<std::ptrdiff_t>(s.start - merged.start));
  // Has to follow the old stretches, or their bytes would cover the new ones.
  std::copy(bytes.begin(), bytes.end(), merged.bytes.begin() + static_cast<std::ptrdiff_t>(start - merged.start));
  stretches_ = std::move(before);
  stretches_.push_back(std::move(merged));
  for (auto& s : after) stretches_.push_back(std::move(s));
}

// With 0 .. 100 and 150 .. 200 present, a query for 50 .. 180 moves `from` to 100 and answers 100,
// where the gap begins.
std::optional<std::uint64_t> RangedFile::firstMissing(std::uint64_t from, std::uint64_t to) const {
  for (const auto& s : stretches_) {
    if (s.end() <= from) continue;
    if (s.start > from) return from;
    if (s.end() >= to) return std::nullopt;
    from = s.end();
  }
  return from < to ? std::optional(from) : std::nullopt;
}

std::optional<std::span<const std::uint8_t>> RangedFile::take(std::uint64_t from, std::uint64_t to) const {
  if (auto missing = firstMissing(from, to)) {
    // The first miss stays until clearMiss, even if a parser catches the exception and reads
    // elsewhere.
    if (!miss_) miss_ = RangeMiss{*missing, to};
    return std::nullopt;
  }
  for (const auto& s : stretches_)
    if (s.start <= from && s.end() >= to)
      return std::span<const std::uint8_t>(s.bytes).subspan(from - s.start, to - from);
  return std::span<const std::uint8_t>();
}

}  // namespace tags
