/*
 * Checks the cache of albums, tracks and composers that is shared by everyone who asks for the
 * same source and generation number. The fake source logs its calls, so the number of logged calls
 * shows whether a request was answered from the cache or loaded again. A selection is a set of
 * library ids, or nullopt for no restriction.
 */
#include "state/library_listings.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "support/sources/fake_source.hpp"

namespace state {
namespace {

// Counts calls logged as the bare operation or as the operation followed by a space and arguments.
// Requiring the space keeps a longer operation name with the same beginning out of the count.
std::size_t callsOf(const support::FakeSource& source, const std::string& operation) {
  return static_cast<std::size_t>(std::count_if(source.calls.begin(), source.calls.end(), [&](const std::string& call) {
    return call == operation || call.starts_with(operation + " ");
  }));
}

TEST(LibraryListings, OneLoadPerSelectionUntilTheGenerationMoves) {
  auto source =
      base::make<support::FakeSource>("folders", "Folders", std::vector<kz::Library>{{"l1", "A"}, {"l2", "B"}});
  source->albumList = {source->album("b1", "First", "Ada")};
  auto listings = LibraryListings::of(source, 1);

  // The same selection in any order of ids starts one load.
  auto first = listings->albums(std::set<std::string>{"l2", "l1"});
  // Asked through a new call of of() and before the first result is awaited, so both the listings
  // and the load must be shared.
  auto second = LibraryListings::of(source, 1)->albums(std::set<std::string>{"l1", "l2"});
  EXPECT_EQ(base::runSync(std::move(first)).size(), 1u);
  base::runSync(std::move(second));
  EXPECT_EQ(callsOf(*source, "albums"), 1u);
  EXPECT_EQ(LibraryListings::of(source, 1), listings);
  // No restriction is a selection of its own: it loads again although the set above already named
  // both libraries.
  base::runSync(listings->albums(std::nullopt));
  EXPECT_EQ(callsOf(*source, "albums"), 2u);
  // Another generation gets listings of its own, which start empty.
  base::runSync(LibraryListings::of(source, 2)->albums(std::nullopt));
  EXPECT_EQ(callsOf(*source, "albums"), 3u);

  // A failed load is not kept: the next request loads again.
  source->failure = std::make_exception_ptr(std::runtime_error("down"));
  EXPECT_ANY_THROW(base::runSync(listings->tracks(std::nullopt)));
  source->failure = nullptr;
  base::runSync(listings->tracks(std::nullopt));
  base::runSync(listings->tracks(std::nullopt));
  // The failed request and the one after it reached the source; the last was answered from the
  // cache.
  EXPECT_EQ(callsOf(*source, "tracks"), 2u);
}

TEST(LibraryListings, KeepsATrackListOnlyWhileAScreenHoldsIt) {
  base::TestClock clock;
  auto source = base::make<support::FakeSource>("folders", "Folders", std::vector<kz::Library>{{"l1", "A"}});
  source->trackList = {source->track("t1", "One"), source->track("t2", "Two")};
  source->albumList = {source->album("b1", "First", "Ada")};
  auto listings = LibraryListings::of(source, 1);

  auto shown = base::runSync(listings->tracks(std::nullopt));
  base::runSync(listings->albums(std::nullopt));
  clock.advance(3 * LibraryListings::kHeldCheck);
  // sameAs tells the kept list from a newly loaded one with equal content.
  EXPECT_TRUE(base::runSync(listings->tracks(std::nullopt)).sameAs(shown)) << "held by a screen, so kept";
  EXPECT_EQ(callsOf(*source, "tracks"), 1u);

  // The screen lets go: at the next look the listings do too, and the next screen loads again. Albums stay kept.
  shown = kz::TrackList();
  // One check interval is enough once nobody outside holds the list.
  clock.advance(LibraryListings::kHeldCheck);
  EXPECT_EQ(base::runSync(listings->tracks(std::nullopt)).size(), 2u);
  EXPECT_EQ(callsOf(*source, "tracks"), 2u);
  base::runSync(listings->albums(std::nullopt));
  EXPECT_EQ(callsOf(*source, "albums"), 1u);
}

TEST(LibraryListings, OnlyBookLibrariesHaveNoComposersWithoutAsking) {
  auto source =
      base::make<support::FakeSource>("folders", "Folders", std::vector<kz::Library>{{"books", "B"}, {"music", "M"}});
  auto listings = LibraryListings::of(source, 1);
  // The second argument names the book libraries. The selection holds nothing else, so the answer
  // is empty without a call.
  EXPECT_TRUE(base::runSync(listings->musicComposers(std::set<std::string>{"books"}, {"books"})).empty());
  EXPECT_EQ(callsOf(*source, "composers"), 0u);
  base::runSync(listings->musicComposers(std::nullopt, {"books"}));
  EXPECT_EQ(callsOf(*source, "composers"), 1u);
  // Without a restriction the book library is left out, and only "music" is asked for.
  EXPECT_EQ(source->calls.back(), "composers music");
}

}  // namespace
}  // namespace state
