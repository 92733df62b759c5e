/*
 * Splits the unread rest of a listing into ranges for several readers.
 */
#include "backends/plex/listing_pages.hpp"

namespace backends::plex {

std::vector<PageRange> laterRanges(std::int64_t received, std::int64_t total, int readers) {
  const std::int64_t spread = std::max(readers, 1);
  // With 2000 of 9000 received and 4 readers, each range is (7000 + 3) / 4 = 1750 long.
  const auto chunk = std::clamp<std::int64_t>((total - received + spread - 1) / spread, 1, kMaxPageSize);
  std::vector<PageRange> out;
  for (auto start = received; start < total; start += chunk) out.push_back({start, std::min(chunk, total - start)});
  return out;
}

}  // namespace backends::plex
