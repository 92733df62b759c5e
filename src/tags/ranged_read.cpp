/*
 * Drives the tag reader over a file that is fetched piece by piece. After an answer, receive
 * stores the bytes and next runs the reader again from the start; a miss becomes the next range
 * through rangeAfterMiss, and a run without one ends the read. An APE tag spotted in the file's
 * tail is fetched before the reader runs. Once result_ is set, next repeats it and receive ignores
 * further answers.
 */
#include "tags/ranged_read.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "tags/bytes.hpp"
#include "tags/read.hpp"

namespace tags {
namespace {

constexpr std::size_t kBriefLength = 200;

}  // namespace

RangedResult RangedTagRead::fail(std::string text) {
  result_ = RangedResult{std::nullopt, std::move(text)};
  return *result_;
}

std::variant<ByteRange, RangedResult> RangedTagRead::next() {
  if (result_) return *result_;
  if (waiting_ && !received_) return pending_;  // asked twice without an answer: the same range
  if (received_) {
    received_ = false;
    waiting_ = false;
    if (result_) return *result_;
    auto step = runReader();
    if (auto* done = std::get_if<RangedResult>(&step)) {
      result_ = std::move(*done);
      return *result_;
    }
    pending_ = std::get<ByteRange>(step);
  }
  // The limits are tested only after the reader ran, so a read that completes with the last
  // allowed answer still succeeds.
  if (requests_ >= kMaxRequests) return fail("Needs more than 10 requests");
  if (bytes_ >= kMaxRangedBytes) return fail("Needs more than 16 MB");
  if (file_) pending_.knownLength = file_->length();
  waiting_ = true;
  return pending_;
}

void RangedTagRead::receive(RangeAnswer answer, int attempts) {
  if (result_ || !waiting_) return;
  received_ = true;
  requests_ += std::max(1, attempts);
  bytes_ += answer.bytes.size();
  if (answer.failure) {
    fail(*answer.failure);
    return;
  }
  // An earlier start is accepted, as when a server ignores the range and sends the file from 0; a
  // later one would leave the wanted byte missing.
  if (answer.start > pending_.start) {
    fail("The server answered with bytes that were not asked for");
    return;
  }
  // The first accepted answer fixes the length; sizes in later answers are not used. The test
  // below subtracts instead of adding, so a huge start cannot wrap.
  const std::uint64_t length = file_ ? file_->length() : answer.size;
  if (answer.start > length || answer.bytes.size() > length - answer.start) {
    fail("The server's answer runs past the end of the file");
    return;
  }
  if (!file_) file_ = std::make_unique<RangedFile>(answer.size, path_);
  lastEnd_ = answer.start + answer.bytes.size();
  lastCount_ = answer.bytes.size();
  const std::uint64_t start = answer.start;
  auto ape = apeLookAhead(answer);
  file_->add(start, std::move(answer.bytes));
  if (ape) {
    // Fetch the tag before running the reader; next() hands this range out.
    pending_ = *ape;
    received_ = false;
    waiting_ = false;
  }
}

std::variant<ByteRange, RangedResult> RangedTagRead::runReader() {
  file_->clearMiss();
  std::optional<AudioMetadata> metadata;
  std::optional<std::string> error;
  try {
    metadata = readMetadata(*file_, {.getImage = false, .ranged = true});
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The miss is tested first because readMetadata wraps NotFetched in its own exception, and a
  // parser that swallowed it would return incomplete tags.
  if (const auto& miss = file_->miss()) {
    auto range = rangeAfterMiss(*file_, *miss, lastEnd_, lastCount_, bytes_);
    if (auto* text = std::get_if<std::string>(&range)) return RangedResult{std::nullopt, std::move(*text)};
    return std::get<ByteRange>(range);
  }
  if (error) return RangedResult{std::nullopt, "Unreadable: " + briefError(*error)};
  return RangedResult{std::move(metadata), std::nullopt};
}

std::variant<ByteRange, std::string> rangeAfterMiss(const RangedFile& file, const RangeMiss& miss,
                                                    std::uint64_t lastEnd, std::uint64_t lastCount,
                                                    std::uint64_t bytesSoFar) {
  const std::uint64_t length = file.length();
  ByteRange range;
  // The tail window has room for a 32-byte APE footer and a 128-byte ID3v1 tag, so one request
  // covers both.
  if (miss.offset + kTailWindow >= length) {
    range = {length > kTailWindow ? length - kTailWindow : 0, length, length};
  } else {
    const bool sequential = miss.offset + kSequentialWindow >= lastEnd && miss.offset <= lastEnd;
    const std::uint64_t wanted = miss.end > miss.offset ? miss.end - miss.offset : 0;
    if (wanted > kMaxRangedBytes - std::min(kMaxRangedBytes, bytesSoFar)) return std::string("Needs more than 16 MB");
    // After 0 .. 32768, a miss at 32768 doubles the step to 65536 and asks for 32768 .. 98304. A
    // miss at 5000000, far from the last answer, asks for 4991808 .. 5032768. A read longer than
    // the step is requested to its end at once.
    const std::uint64_t step =
        sequential ? std::clamp<std::uint64_t>(2 * lastCount, kFirstRange, kMaxStep) : kFirstRange;
    const std::uint64_t start = sequential ? miss.offset : (miss.offset > kStepBack ? miss.offset - kStepBack : 0);
    range = {start, std::min(length, miss.offset + std::max(step, wanted)), length};
  }
  // Starting at a missing byte makes each request ask for something new; with nothing missing,
  // another one could not help.
  if (auto first = file.firstMissing(range.start, range.end))
    range.start = *first;
  else
    range.start = range.end;
  if (range.start >= range.end) return std::string("Read past the end of the file");
  return range;
}

std::optional<ByteRange> RangedTagRead::apeLookAhead(const RangeAnswer& answer) const {
  const std::uint64_t length = file_->length();
  const std::span<const std::uint8_t> b = answer.bytes;
  if (b.size() > kTailWindow || answer.start + b.size() != length) return std::nullopt;
  std::optional<std::size_t> footer;
  if (b.size() >= 32 && startsWith(b, "APETAGEX", b.size() - 32))
    footer = b.size() - 32;
  else if (b.size() >= 160 && startsWith(b, "TAG", b.size() - 128) && startsWith(b, "APETAGEX", b.size() - 160))
    footer = b.size() - 160;
  if (!footer) return std::nullopt;
  const std::uint32_t size = readLe32(b, *footer + 12);
  const std::uint32_t flags = readLe32(b, *footer + 20);
  if (size < kMinApeTag || size > kMaxApeTag) return std::nullopt;
  const std::int64_t footerAt = static_cast<std::int64_t>(answer.start + *footer);
  // The stored size covers the footer but not the header, which the top flag bit reports. In a
  // file of 1000000 bytes with the footer at 999968, size 5000 puts the start at 995000, or at
  // 994968 with a header.
  std::int64_t start = footerAt + 32 - static_cast<std::int64_t>(size);
  if (flags & 0x80000000u) start -= 32;
  // Signed arithmetic lets an oversized tag show as a negative start. A start inside the answer
  // means the whole tag is already here.
  if (start < 0 || static_cast<std::uint64_t>(start) >= answer.start) return std::nullopt;
  if (!file_->firstMissing(static_cast<std::uint64_t>(start), answer.start)) return std::nullopt;
  return ByteRange{static_cast<std::uint64_t>(start), answer.start, length};
}

std::optional<ContentRange> parseContentRange(std::string_view header) {
  auto digits = [&](std::size_t& at, std::uint64_t& value) {
    const std::size_t from = at;
    value = 0;
    while (at < header.size() && header[at] >= '0' && header[at] <= '9') {
      // Leaves room for one more digit, 9 at most, so the value cannot wrap.
      if (value > (UINT64_MAX - 9) / 10) return false;
      value = value * 10 + static_cast<std::uint64_t>(header[at] - '0');
      ++at;
    }
    return at > from;
  };
  for (std::size_t from = header.find("bytes "); from != std::string_view::npos;
       from = header.find("bytes ", from + 1)) {
    std::size_t at = from + 6;
    ContentRange range;
    if (!digits(at, range.start) || at >= header.size() || header[at] != '-') continue;
    ++at;
    if (!digits(at, range.end) || at >= header.size() || header[at] != '/') continue;
    ++at;
    if (at < header.size() && header[at] == '*') return std::nullopt;
    if (!digits(at, range.total)) continue;
    return range;
  }
  return std::nullopt;
}

std::variant<std::uint64_t, std::string> wantedBytes(const ByteRange& request, std::uint64_t answerStart,
                                                     std::uint64_t remainingBudget) {
  // An answer may start early: for 32768 .. 98304 answered from 0, 98304 bytes are wanted, and the
  // unneeded front counts against the budget too.
  if (answerStart > request.start || answerStart >= request.end)
    return std::string("The server answered with bytes that were not asked for");
  const std::uint64_t wanted = request.end - answerStart;
  if (wanted > remainingBudget) return std::string("Needs more than 16 MB");
  return wanted;
}

std::string briefError(std::string_view text) {
  // Squeezed before cutting, so that runs of white space do not use up the limit.
  std::string out = base::text::squeezeSpaces(text);
  const std::string_view cut = base::text::cutToChars(out, kBriefLength);
  if (cut.size() < out.size()) return std::string(cut) + "...";
  return out;
}

}  // namespace tags
