// Runs a ranged read over arbitrary bytes: the first bytes choose how much each answer holds and where it starts.
#include <algorithm>

#include "tags/ranged_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cap = 1 + data[0] * 257u;
  const int shift = data[1] % 4;  // now and then an answer that starts early
  const tags::Bytes file(data + 2, data + size);
  tags::RangedTagRead read("/fuzz/input");
  for (int guard = 0; guard < 64; ++guard) {
    auto step = read.next();
    if (std::holds_alternative<tags::RangedResult>(step)) break;
    const auto range = std::get<tags::ByteRange>(step);
    tags::RangeAnswer answer;
    answer.start = shift == 3 && range.start > 0 ? range.start - 1 : range.start;
    answer.size = file.size();
    const std::uint64_t end = std::min<std::uint64_t>({range.end, std::uint64_t{file.size()}, answer.start + cap});
    if (answer.start < end)
      answer.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(answer.start),
                          file.begin() + static_cast<std::ptrdiff_t>(end));
    read.receive(std::move(answer));
  }
  return 0;
}
