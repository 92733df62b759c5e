/*
 * Drives readListing with a fake section that serves numbered items, so a missing, repeated or
 * misplaced item shows up as a wrong number. The fake records each range asked for and how many
 * reads overlap, and the tests compare both with the expected paging. Its settings make it hide
 * the total, answer short or fail at one start.
 */
#include "backends/plex/listing_pages.hpp"

#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"

using backends::plex::Page;
using backends::plex::PageRange;
using backends::plex::readListing;

namespace {

/// A section of `total` numbered items that may answer a range shorter than asked; records what was asked.
struct FakeSection {
  std::int64_t total = 0;
  bool sayTotal = true;
  /// The most items one answer holds.
  std::int64_t maxAnswer = 1'000'000;
  std::optional<std::int64_t> failingStart;
  std::vector<PageRange> asked;
  std::size_t inFlight = 0;
  std::size_t mostInFlight = 0;

  // The section is passed by value so that the coroutine frame keeps it alive across the yield.
  static base::Task<Page<std::int64_t>> read(std::shared_ptr<FakeSection> self, PageRange range) {
    self->asked.push_back(range);
    // Counted before the yield, so overlapping reads are seen together, and counted down before
    // the possible throw, so a failed read does not stay in the count.
    self->mostInFlight = std::max(self->mostInFlight, ++self->inFlight);
    co_await base::yieldToLoop();
    --self->inFlight;
    // An empty failingStart equals no start, so by default no read fails.
    if (self->failingStart == range.start) throw std::runtime_error("page failed");
    Page<std::int64_t> page;
    // A range starting at or past the total gives an end no greater than its start, and so an
    // empty page.
    const auto end = std::min({range.start + range.size, range.start + self->maxAnswer, self->total});
    for (auto i = range.start; i < end; ++i) page.values.push_back(i);
    if (self->sayTotal) page.total = self->total;
    co_return page;
  }
};

backends::plex::PageReader<std::int64_t> readerOf(const std::shared_ptr<FakeSection>& section) {
  return [section](PageRange range) { return FakeSection::read(section, range); };
}

std::shared_ptr<FakeSection> sectionOf(FakeSection fields) { return std::make_shared<FakeSection>(std::move(fields)); }

std::vector<std::int64_t> upTo(std::int64_t n) {
  std::vector<std::int64_t> out(static_cast<std::size_t>(n));
  std::iota(out.begin(), out.end(), 0);
  return out;
}

}  // namespace

TEST(ListingPagesTest, SpreadsTheRestOverTheReadersAndJoinsInServerOrder) {
  auto section = sectionOf({.total = 20'000});
  auto values = base::runSync(readListing(readerOf(section)));
  EXPECT_EQ(values, upTo(20'000));
  std::set<std::int64_t> starts;
  for (const auto& range : section->asked) starts.insert(range.start);
  // The first request takes 2000 items and learns the total, and the rest goes in steps of 2500:
  // 2000, 4500 and so on to 19,500, where 500 items remain.
  EXPECT_EQ(starts, (std::set<std::int64_t>{0, 2000, 4500, 7000, 9500, 12'000, 14'500, 17'000, 19'500}));
  EXPECT_EQ(section->asked.back().size, 500);
  EXPECT_LE(section->mostInFlight, 4u);
}

TEST(ListingPagesTest, ShortListingsNeedOneRequest) {
  // A total of 2000 is met exactly by the first page. Without a stated total the listing ends
  // after that page, so 5000 items give only 2000.
  for (auto [total, sayTotal] : {std::pair{2000, true}, std::pair{150, true}, std::pair{5000, false}}) {
    auto section = sectionOf({.total = total, .sayTotal = sayTotal});
    auto values = base::runSync(readListing(readerOf(section)));
    EXPECT_EQ(section->asked.size(), 1u) << total;
    EXPECT_EQ(values, upTo(std::min<std::int64_t>(total, 2000))) << total;
  }
}

TEST(ListingPagesTest, AsksAgainForTheRestOfAShortAnswer) {
  // The range of 2500 from 2000 brings only 2000 items, up to 3999, so the missing 500 are asked
  // for from 4000. A single reader keeps the order of requests fixed.
  auto section = sectionOf({.total = 4500, .maxAnswer = 2000});
  auto values = base::runSync(readListing(readerOf(section), 1));
  EXPECT_EQ(values, upTo(4500));
  EXPECT_EQ(section->asked, (std::vector<PageRange>{{0, 2000}, {2000, 2500}, {4000, 500}}));

  auto shrunk = sectionOf({.total = 3000});
  auto read = [shrunk](PageRange range) -> base::Task<Page<std::int64_t>> {
    // The section shrinks after the first page, so the next range comes back empty. The listing
    // must then end with the 2000 items it has instead of asking again.
    if (range.start > 0) shrunk->total = 2000;
    return FakeSection::read(shrunk, range);
  };
  EXPECT_EQ(base::runSync(readListing<std::int64_t>(read, 1)), upTo(2000));
}

TEST(ListingPagesTest, HandsEveryPageOverOnce) {
  auto section = sectionOf({.total = 9000});
  auto seen = std::make_shared<std::vector<std::int64_t>>();
  backends::plex::PageSink<std::int64_t> sink = [seen](std::vector<std::int64_t> values) {
    seen->insert(seen->end(), values.begin(), values.end());
    return base::yieldToLoop();
  };
  // With a sink the pages go there and the returned list stays empty. Pages may arrive out of
  // order, so the values are sorted before comparing; a page handed over twice would still show as
  // duplicates.
  EXPECT_TRUE(base::runSync(readListing(readerOf(section), 4, sink)).empty());
  std::sort(seen->begin(), seen->end());
  EXPECT_EQ(*seen, upTo(9000));
}

TEST(ListingPagesTest, AFailingPageFailsTheListingAfterTheOthersFinish) {
  auto section = sectionOf({.total = 20'000, .failingStart = 4500});
  EXPECT_THROW(base::runSync(readListing(readerOf(section))), std::runtime_error);
  // All nine ranges are still asked for and none is left in flight when the exception reaches the
  // caller.
  EXPECT_EQ(section->asked.size(), 9u);
  EXPECT_EQ(section->inFlight, 0u);
}
