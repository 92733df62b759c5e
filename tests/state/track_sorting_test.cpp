/*
 * Checks the ordering of track and album lists and the selection of tracks by clicks. Small
 * builders make tracks from an id and a few fields, and idsOf reduces a list to its ids, so that a
 * whole order is compared at once. The sorting tests pin what happens to ties and missing values,
 * and that a list already in order comes back as it is. The selection test is one run of clicks,
 * where each step starts from what the step before left, so its steps cannot be reordered.
 */
#include "state/track_sorting.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace state {
namespace {

// A track without a title takes its id as one, so tracks made from an id alone still differ by
// title.
kz::Track track(const std::string& id, kz::TrackData data = {}) {
  data.id = id;
  if (data.title.empty()) data.title = id;
  return kz::Track(std::move(data));
}

std::vector<std::string> idsOf(const kz::TrackList& tracks) {
  std::vector<std::string> out;
  for (const auto& item : tracks) out.push_back(item->id);
  return out;
}

std::vector<std::string> idsOf(const kz::AlbumList& albums) {
  std::vector<std::string> out;
  for (const auto& item : albums) out.push_back(item->id);
  return out;
}

TEST(TrackSorting, FormatsOrderByTierThenByWhatMattersWithinIt) {
  // Lossy comes first, then lossless, then hi-res. Among the lossy ones the bitrate decides, so
  // 256 at 48000 comes before 320 at 44100, and a track without one leads. Among the lossless ones
  // the rate counts and the bitrate does not: 44100 with 800 comes before 48000 with 700. In
  // hi-res the depth outweighs the rate, which puts flac-24 after ogg-96k.
  const kz::TrackList tracks({
      track("flac-24", {.codec = "flac", .bitrate = 900, .sampleRate = 44100, .bitDepth = 24}),
      track("mp3-320", {.codec = "mp3", .bitrate = 320, .sampleRate = 44100}),
      track("none"),
      track("flac-16-48", {.codec = "FLAC", .bitrate = 700, .sampleRate = 48000, .bitDepth = 16}),
      track("mp3-256-48", {.codec = "mp3", .bitrate = 256, .sampleRate = 48000}),
      track("flac-16-44", {.codec = "flac", .bitrate = 800, .sampleRate = 44100, .bitDepth = 16}),
      track("ogg-96k", {.codec = "vorbis", .bitrate = 192, .sampleRate = 96000}),
  });
  EXPECT_EQ(
      idsOf(sortTracks(tracks, {TrackColumn::format, true})),
      (std::vector<std::string>{"none", "mp3-256-48", "mp3-320", "flac-16-44", "flac-16-48", "ogg-96k", "flac-24"}));
}

TEST(TrackSorting, EqualTracksKeepTheirOrderBothWaysAndComposerlessTracksGoLast) {
  const auto bach = kz::Credit{.role = kz::CreditRole::composer, .name = "Bach"};
  // In lower case on purpose: comparing bytes would put Bach before arne.
  const auto arne = kz::Credit{.role = kz::CreditRole::composer, .name = "arne"};
  const kz::TrackList tracks({
      track("a", {.year = 1990}),
      track("b", {.year = 1980, .contributors = {bach}}),
      track("c", {.year = 1990, .contributors = {arne}}),
      track("d", {.year = 1980}),
  });
  EXPECT_EQ(idsOf(sortTracks(tracks, {TrackColumn::year, true})), (std::vector<std::string>{"b", "d", "a", "c"}));
  // Descending is not the ascending list reversed, which would be c, a, d, b. Only the years turn
  // round; a stays before c and b before d.
  EXPECT_EQ(idsOf(sortTracks(tracks, {TrackColumn::year, false})), (std::vector<std::string>{"a", "c", "b", "d"}));
  EXPECT_EQ(idsOf(sortTracks(tracks, {TrackColumn::composer, true})), (std::vector<std::string>{"c", "b", "a", "d"}));
  // A missing composer ranks after every name, so a and d end the ascending list but lead the
  // descending one, in their own order both times.
  EXPECT_EQ(idsOf(sortTracks(tracks, {TrackColumn::composer, false})), (std::vector<std::string>{"a", "d", "b", "c"}));
  EXPECT_TRUE(sortTracks(tracks, TrackSort::unsorted()).sameAs(tracks));

  // The sliced sort gives the same order, and an ordered list back as it is.
  auto sliced = base::runSync(sortTracksInSlices(tracks, {TrackColumn::composer, true}));
  EXPECT_EQ(idsOf(sliced), (std::vector<std::string>{"c", "b", "a", "d"}));
  EXPECT_TRUE(base::runSync(sortTracksInSlices(sliced, {TrackColumn::composer, true})).sameAs(sliced));

  // A row that only holds a track, to show that sortTracksBy reaches it through the function it is
  // given.
  struct Entry {
    kz::Track track;
  };
  const std::vector<Entry> entries = {{tracks[0]}, {tracks[1]}};
  auto byYear = sortTracksBy<Entry>(entries, {TrackColumn::year, true}, [](const Entry& e) { return e.track; });
  EXPECT_EQ(byYear[0].track->id, "b");
}

TEST(AlbumSorting, MissingValuesGoLastAndTiesRunAscendingWhateverTheDirection) {
  auto album = [](std::string id, std::string artist, std::optional<int> year, std::string title) {
    return kz::Album({.id = std::move(id), .title = std::move(title), .artistName = std::move(artist), .year = year});
  };
  // Two albums tie on 2001, and both an empty year and a year of 0 count as missing. "none" is
  // listed before "zero", so finding them the other way round shows that ties are put in order,
  // here Y before Z, and not left as they came.
  const kz::AlbumList albums({album("none", "A", std::nullopt, "Z"), album("b", "Beth", 2001, "Two"),
                              album("a", "ada", 2001, "One"), album("old", "Cy", 1970, "Old"),
                              album("zero", "A", 0, "Y")});
  EXPECT_EQ(idsOf(sortAlbums(albums, AlbumSort{AlbumColumn::year, false})),
            (std::vector<std::string>{"a", "b", "old", "zero", "none"}));
  EXPECT_EQ(idsOf(sortAlbums(albums, AlbumSort{AlbumColumn::year, true})),
            (std::vector<std::string>{"old", "a", "b", "zero", "none"}));
  EXPECT_TRUE(sortAlbums(albums, std::nullopt).sameAs(albums));
  // By the lower-cased titles; a list already in the order comes back as it is.
  const auto byTitle = sortAlbums(albums, AlbumSort{AlbumColumn::title, true});
  EXPECT_EQ(idsOf(byTitle), (std::vector<std::string>{"old", "a", "b", "zero", "none"}));
  EXPECT_TRUE(sortAlbums(byTitle, AlbumSort{AlbumColumn::title, true}).sameAs(byTitle));
  EXPECT_EQ(idsOf(sortAlbums(byTitle, AlbumSort{AlbumColumn::title, false})),
            (std::vector<std::string>{"none", "zero", "b", "a", "old"}));

  // Sorting by artist first brings the two albums of A together, so five albums make four runs.
  const auto runs = albumsByArtist(sortAlbums(albums, AlbumSort{AlbumColumn::artist, true}));
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(idsOf(runs[0]), (std::vector<std::string>{"zero", "none"}));

  // From the default sort a year starts descending and a title ascending; another click on the
  // same column turns it round.
  EXPECT_EQ(AlbumSort{}.next(AlbumColumn::year), (AlbumSort{AlbumColumn::year, false}));
  EXPECT_EQ(AlbumSort{}.next(AlbumColumn::title), (AlbumSort{AlbumColumn::title, true}));
  EXPECT_EQ((AlbumSort{AlbumColumn::title, true}).next(AlbumColumn::title), (AlbumSort{AlbumColumn::title, false}));
  EXPECT_EQ(albumSortNamed("year"), (AlbumSort{AlbumColumn::year, true}));
  EXPECT_EQ(albumSortNamed("tempo:desc"), std::nullopt);
  EXPECT_EQ(textOf(AlbumSort{AlbumColumn::added, false}), "added:desc");
}

TEST(TrackSelection, PlainToggleAndRangeClicks) {
  const std::vector<kz::Track> list = {track("1"), track("2"), track("3"), track("4"), track("5")};
  TrackSelection selection;
  // The flags are ctrl and shift, in that order. The plain click puts the anchor on 4, and the
  // shift-click on 2 takes 2 to 4 without moving it.
  selection.click(list, list[3], false, false);
  selection.click(list, list[1], false, true);
  EXPECT_EQ(selection.of(list).size(), 3u);
  EXPECT_EQ(selection.anchor(), "4");
  // Ctrl-click toggles one track and moves the anchor; ctrl-shift adds a range to what is there.
  selection.click(list, list[0], true, false);
  EXPECT_EQ(selection.size(), 4u);
  // The ctrl-click left the anchor on 1, so the range runs from 1 to 5; the four tracks already
  // selected are not counted twice.
  selection.click(list, list[4], true, true);
  EXPECT_EQ(selection.size(), 5u);
  // Toggling a track off moves the anchor too, to 3, which the shorter list below does not hold.
  selection.click(list, list[2], true, false);
  EXPECT_FALSE(selection.contains(list[2]));
  // A range whose anchor is not in the list is a plain click.
  selection.click({list[0], list[1]}, list[1], false, true);
  EXPECT_EQ(selection.size(), 1u);
  selection.selectAll(list);
  // selectAll leaves the anchor where the last plain click put it; clear takes it away.
  EXPECT_EQ(selection.anchor(), "2");
  selection.clear();
  EXPECT_EQ(selection.size(), 0u);
  EXPECT_EQ(selection.anchor(), std::nullopt);
}

}  // namespace
}  // namespace state
