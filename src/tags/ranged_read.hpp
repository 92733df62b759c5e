// Reading the tags of a remote file by byte ranges within a budget of requests and bytes. The caller owns the HTTP
// side: it asks `next()` what to fetch, fetches that range and hands the answer to `receive()`, until `next()`
// gives the result. Nothing here blocks or waits; the tag reader runs inside `next()`, on the caller's thread.
//
//   RangedTagRead read(path);
//   while (auto* range = std::get_if<ByteRange>(&(step = read.next()))) {
//     // GET with "Range: bytes=start-(end-1)"; for a 206, parseContentRange gives the answer's start and size, and
//     // wantedBytes(range, start, read.remainingBudget()) how much of the body to keep (or the failure text).
//     read.receive(answer, attempts);
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tags/audio_metadata.hpp"
#include "tags/ranged_file.hpp"

namespace tags {

inline constexpr std::uint64_t kFirstRange = 32768;
inline constexpr int kMaxRequests = 10;
inline constexpr std::uint64_t kMaxRangedBytes = 16u << 20;
inline constexpr std::uint64_t kTailWindow = 160;
inline constexpr std::uint64_t kStepBack = 8192;
inline constexpr std::uint64_t kSequentialWindow = 16384;
inline constexpr std::uint64_t kMaxStep = 1u << 20;
inline constexpr std::uint64_t kMinApeTag = 32, kMaxApeTag = 65536;

/// One range to fetch: offsets start .. end (end excluded; the Range header's last byte is end - 1).
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<std::uint64_t> knownLength;  // the file's length once an answer told it
  bool operator==(const ByteRange&) const = default;
};

/// One answer of the server, as the HTTP side made it of the response.
struct RangeAnswer {
  std::uint64_t start = 0;  // file offset of the first byte
  Bytes bytes;
  std::uint64_t size = 0;  // the whole file's length
  std::optional<std::string> failure;
  int status = 206;
};

/// What a ranged read ends with: the tags, or a failure text.
struct RangedResult {
  std::optional<AudioMetadata> metadata;
  std::optional<std::string> failure;
};

class RangedTagRead {
 public:
  /// `path` names the file in the reader's errors (the address's path).
  explicit RangedTagRead(std::string path) : path_(std::move(path)) {}

  /// The next range to fetch, or the result when the read is over.
  std::variant<ByteRange, RangedResult> next();
  /// The answer to the range `next()` gave; `attempts` is how many requests it took (a retry counts one more).
  /// An answer with a failure text ends the read with that text; so does one that starts beyond the requested
  /// start or runs past the file's length.
  void receive(RangeAnswer answer, int attempts = 1);

  /// How many more body bytes the budget allows; the HTTP side stops reading a body at this count.
  std::uint64_t remainingBudget() const { return kMaxRangedBytes - std::min(kMaxRangedBytes, bytes_); }
  int requests() const { return requests_; }
  const RangedFile* file() const { return file_.get(); }

 private:
  std::variant<ByteRange, RangedResult> runReader();
  std::optional<ByteRange> apeLookAhead(const RangeAnswer& answer) const;
  RangedResult fail(std::string text);

  std::string path_;
  std::unique_ptr<RangedFile> file_;
  ByteRange pending_{0, kFirstRange, std::nullopt};
  bool waiting_ = false;  // `pending_` was handed out and not yet answered
  bool received_ = false;
  std::optional<RangedResult> result_;
  int requests_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t lastEnd_ = 0;
  std::uint64_t lastCount_ = 0;
};

/// The range to fetch after the reader missed bytes: the tail for a miss near the end; doubling steps from the
/// miss when it follows the last answer (`lastEnd`, `lastCount` bytes); else a window from 8 KiB before it. Bytes
/// already present at its start are left out. A failure text when no byte of it is missing or the budget is short.
std::variant<ByteRange, std::string> rangeAfterMiss(const RangedFile& file, const RangeMiss& miss,
                                                    std::uint64_t lastEnd, std::uint64_t lastCount,
                                                    std::uint64_t bytesSoFar);

/// The Content-Range header of a 206 answer: the first "bytes A-B/T" in it; none without one or with T "*".
struct ContentRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive, as written
  std::uint64_t total = 0;
};
std::optional<ContentRange> parseContentRange(std::string_view header);

/// How many body bytes of an answer that starts at `answerStart` the request start .. end wants, or a failure text
/// when the answer cannot serve it: a start beyond the requested one, or a count beyond the remaining budget.
std::variant<std::uint64_t, std::string> wantedBytes(const ByteRange& request, std::uint64_t answerStart,
                                                     std::uint64_t remainingBudget);

/// An error text made brief: white space runs as one space, trimmed, at most 200 characters then "...".
std::string briefError(std::string_view text);

}  // namespace tags
