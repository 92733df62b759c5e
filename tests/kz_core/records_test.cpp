/*
 * Checks the record types as values: copies share their storage until one of them is changed, and
 * some types narrow equality to a few identifying fields. Changes to a track go through copyWith,
 * which passes the mutable data struct to a callback and returns a handle to the result. Addresses
 * taken through a handle or a list tell sharing from copying, which comparing contents could not.
 * Later tests derive one record from another, such as an album or a radio seed from a track, and
 * check what fills a missing field. The last ones convert enum values to names and back.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/metadata_edit.hpp"
#include "kz_core/playback.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/track.hpp"

using namespace std::chrono_literals;

TEST(Records, CopyWithChangesOnlyTheCopy) {
  const kz::Track original({.id = "t1", .title = "A", .gain = -3.0, .genres = {"Rock"}});
  const kz::Track alias = original;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the point
  // The callback works on fields of its own here, because original is not given up. Fields it
  // leaves alone, such as genres, carry over to the new track.
  const auto louder = original.copyWith([](kz::TrackData& d) {
    d.gain = 1.5;
    d.sampleRate = 48000;
  });
  EXPECT_EQ(original->gain, -3.0);
  EXPECT_EQ(alias->sampleRate, std::nullopt);
  EXPECT_EQ(louder->gain, 1.5);
  EXPECT_EQ(louder->genres, original->genres);
  EXPECT_NE(louder, original);
  EXPECT_EQ(alias, original);
  EXPECT_EQ(&*alias, &*original);  // copies share their fields
  // A default handle equals one built from default data, and it can be dereferenced: it points at
  // an empty record, not at nothing.
  EXPECT_EQ(kz::Track(), kz::Track(kz::TrackData{}));
  EXPECT_EQ(kz::Track()->title, "");
}

// A handle given up changes its fields in place only when nobody else holds them: a copy held elsewhere, or the
// shared empty record, keeps what it had.
TEST(Records, AGivenUpHandleChangesItsFieldsInPlaceOnlyWhenItIsTheirOnlyOne) {
  kz::Track only({.id = "t1", .title = "A"});
  // The raw pointer adds no holder, so the handle stays the only one. After the move, an equal
  // address shows that the fields were reused rather than copied.
  const kz::TrackData* fields = &*only;
  const auto changed = std::move(only).copyWith([](kz::TrackData& d) { d.id = "local:t1"; });
  EXPECT_EQ(&*changed, fields);
  EXPECT_EQ(changed->id, "local:t1");
  EXPECT_EQ(changed->title, "A");

  kz::Track shared({.id = "t2"});
  // This second holder forces copyWith to copy although shared is given up. A change in place
  // would make kept->id read "local:t2".
  const kz::Track kept = shared;
  const auto copy = std::move(shared).copyWith([](kz::TrackData& d) { d.id = "local:t2"; });
  EXPECT_EQ(kept->id, "t2");
  EXPECT_EQ(copy->id, "local:t2");
  EXPECT_NE(&*copy, &*kept);

  // A temporary counts as given up too, but the empty record belongs to more than this handle. If
  // it were changed in place, the next default track would have the title "B".
  const auto fromEmpty = kz::Track().copyWith([](kz::TrackData& d) { d.title = "B"; });
  EXPECT_EQ(fromEmpty->title, "B");
  EXPECT_EQ(kz::Track()->title, "");
}

TEST(Records, AGivenUpListHandsOverItsItemsOnlyWhenItIsTheirOnlyCopy) {
  kz::TrackList only(std::vector<kz::Track>(2, kz::Track({.id = "t"})));
  const kz::Track* first = &only[0];
  auto items = std::move(only).toVector();
  // Equal addresses mean the whole buffer was handed over, with no item copied or moved one by
  // one.
  EXPECT_EQ(items.data(), first);
  EXPECT_TRUE(only.empty());  // NOLINT: given up, and empty as promised

  kz::TrackList shared(std::vector<kz::Track>{kz::Track({.id = "a"}), kz::Track({.id = "b"})});
  const kz::TrackList kept = shared;
  // With kept still holding the items, the vector has to be a copy, so replacing its first element
  // must not show through kept.
  auto copied = std::move(shared).toVector();
  copied[0] = kz::Track({.id = "c"});
  // Stops the test here on a wrong size, since the next line indexes the list.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->id, "a");
  EXPECT_TRUE(std::move(kz::TrackList()).toVector().empty());
}

TEST(Records, ListsShareTheirItems) {
  const kz::TrackList list(std::vector<kz::Track>(3, kz::Track({.id = "t"})));
  const kz::TrackList copy = list;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the point
  EXPECT_TRUE(copy.sameAs(list));
  EXPECT_EQ(&copy[0], &list[0]);
  EXPECT_EQ(kz::TrackList(), kz::TrackList(std::vector<kz::Track>{}));
  EXPECT_TRUE(kz::TrackList().empty());
  // The two iterators come from separate temporary lists, so they must be equal across empty lists
  // and not just within one.
  EXPECT_EQ(kz::TrackList().begin(), kz::TrackList().end());
}

// The list of artists wins when there is one. Otherwise the whole artist line becomes a single
// credit, which keeps the artist id if the album artist is missing or equal to the line.
TEST(Records, TrackCredits) {
  struct Case {
    kz::TrackData track;
    std::vector<kz::ArtistRef> credits;
  };
  const std::vector<Case> cases = {
      {{.artistName = "A & B", .artists = {{"A", "r1"}, {"B", "r2"}}}, {{"A", "r1"}, {"B", "r2"}}},
      {{.artistName = "A", .artistId = "r1", .albumArtist = "A"}, {{"A", "r1"}}},
      {{.artistName = "A", .artistId = "r1"}, {{"A", "r1"}}},
      // The id belongs to the album artist, not to this line.
      {{.artistName = "A feat. B", .artistId = "r1", .albumArtist = "A"}, {{"A feat. B", std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(kz::Track(c.track).credits(), c.credits) << c.track.artistName;
}

TEST(Records, ContributorsAndComposer) {
  using kz::CreditRole;
  // Clara is listed twice as composer on purpose: contributorsAs keeps the repeat and returns 3
  // entries, while composer() names each person once, in order of first appearance.
  const kz::Track track({.contributors = {{CreditRole::composer, "Clara"},
                                          {CreditRole::performer, "Bo", std::nullopt, "cello"},
                                          {CreditRole::composer, "Robert"},
                                          {CreditRole::composer, "Clara"}}});
  EXPECT_EQ(track.contributorsAs(CreditRole::composer).size(), 3u);
  EXPECT_EQ(track.contributorsAs(CreditRole::performer)[0].instrument, "cello");
  EXPECT_TRUE(track.contributorsAs(CreditRole::mixer).empty());
  EXPECT_EQ(track.composer(), "Clara, Robert");
  // No composer gives nullopt, not an empty string.
  EXPECT_EQ(kz::Track().composer(), std::nullopt);
  // A title of nothing but spaces counts as missing and gets the placeholder.
  EXPECT_EQ(kz::Track({.albumTitle = "  "}).albumName(), "Unknown album");
  EXPECT_EQ(kz::Track({.albumTitle = "Blue"}).albumName(), "Blue");
}

TEST(Records, AlbumOfTrack) {
  // The artist line and the album artists differ, so the test can tell which of them each album
  // field is taken from. The album's artists come from albumArtists even though its name line
  // falls back to "Bo".
  const kz::Track track({.id = "t1",
                         .artistName = "Bo",
                         .artistId = "r2",
                         .albumTitle = "Blue",
                         .albumId = "b1",
                         .albumArtists = {{"Ana", "r1"}},
                         .library = {"l1", "M"},
                         .thumb = "c",
                         .year = 1990,
                         .genres = {"Jazz"}});
  const auto album = kz::Album::ofTrack(track);
  EXPECT_EQ(album->id, "b1");
  // The track has no sort title for its album, so the plain title serves.
  EXPECT_EQ(album->sortTitle, "Blue");
  EXPECT_EQ(album->artistName, "Bo");  // no album artist: the artist line
  EXPECT_EQ(album->artists, track->albumArtists);
  // The track's genres are not carried over to the album.
  EXPECT_TRUE(album->genres.empty());
  EXPECT_FALSE(album->compilation);
  EXPECT_EQ(album->year, 1990);
  // Once the track names an album artist, that name replaces the artist line.
  EXPECT_EQ(kz::Album::ofTrack(track.copyWith([](auto& d) { d.albumArtist = "Ana"; }))->artistName, "Ana");
  EXPECT_EQ(kz::Album({.artistName = "X", .artistId = "r"}).credits(), (std::vector<kz::ArtistRef>{{"X", "r"}}));
}

TEST(Records, RadioSeeds) {
  const auto ofTrack = kz::RadioSeed::track(kz::Track(
      {.id = "t1", .title = "T", .artistName = "Bo", .artistId = "r2", .albumId = "b1", .albumArtist = "Ana"}));
  // The album artist is preferred to the track's own artist line, "Bo".
  EXPECT_EQ(ofTrack.artistName, "Ana");
  EXPECT_EQ(ofTrack.albumId, "b1");

  // The blank title is replaced when the seed is made, so the seed holds the placeholder itself.
  const auto ofAlbum = kz::RadioSeed::album(kz::Album({.id = "b1", .title = " ", .genres = {"Pop"}}));
  EXPECT_EQ(ofAlbum.title, "Unknown album");
  EXPECT_EQ(ofAlbum.albumId, "b1");
  EXPECT_EQ(ofAlbum.genres, std::vector<std::string>{"Pop"});

  const auto ofArtist = kz::RadioSeed::artist(kz::Artist({.id = "r1", .name = "Ana", .thumb = "p"}));
  EXPECT_EQ(ofArtist.artistId, "r1");
  EXPECT_EQ(ofArtist.artistName, "Ana");
  EXPECT_TRUE(ofArtist.genres.empty());

  // A genre has no separate id: its name serves as the id and as the only entry in genres.
  const auto ofGenre = kz::RadioSeed::genre("Jazz");
  EXPECT_EQ(ofGenre.id, "Jazz");
  EXPECT_EQ(ofGenre.genres, std::vector<std::string>{"Jazz"});

  auto renamed = ofGenre;
  // The title is only for show and takes no part in comparing seeds.
  renamed.title = "Other";
  EXPECT_EQ(renamed, ofGenre);  // the same radio
}

TEST(Records, LibrariesAreEqualByTheirIds) {
  EXPECT_EQ((kz::Library{"s~1", "Music"}), (kz::Library{"s~1", "My music"}));
  std::unordered_set<kz::Library> set = {{"s~1", "Music"}, {"s~1", "Again"}, {"f~l2", "Folder"}};
  // The hash has to agree with equality by id: if it included the name, the two "s~1" entries
  // could both stay in the set.
  EXPECT_EQ(set.size(), 2u);
}

TEST(Records, MetadataEditsKeepTheOrderOfTheirChanges) {
  using kz::MetadataField;
  kz::MetadataEdit edit{.kind = kz::ItemKind::album, .ids = {"b1"}, .libraryId = "l1", .genresBefore = {"Jazz"}};
  // The type is spelled out so that the value is stored as the intended alternative of the
  // variant.
  edit.changes.insert_or_assign(MetadataField::year, std::int64_t(1999));
  edit.changes.insert_or_assign(MetadataField::genres, std::vector<std::string>{"Bop"});
  edit.changes.insert_or_assign(MetadataField::label, std::monostate());  // clears the label
  auto reordered = edit;
  // Erasing the year and adding it again moves it to the end: year, genres, label becomes genres,
  // label, year. The entries are the same, yet the edits differ.
  reordered.changes.erase(MetadataField::year);
  reordered.changes.insert_or_assign(MetadataField::year, std::int64_t(1999));
  EXPECT_NE(reordered, edit);
  EXPECT_EQ(kz::MetadataEdit(edit), edit);
  // A null pointer means the edit does not touch the field, while a pointer to monostate means it
  // clears the field. Callers need to keep the two apart.
  ASSERT_NE(edit.changes.get(MetadataField::label), nullptr);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*edit.changes.get(MetadataField::label)));
  EXPECT_EQ(edit.changes.get(MetadataField::title), nullptr);
  EXPECT_EQ(kz::nameOf(MetadataField::albumArtist), "albumArtist");
  EXPECT_EQ(kz::enumNamed<MetadataField>("rating"), MetadataField::rating);
  // Adding or removing a field changes this count, so it has to be updated along with the enum.
  EXPECT_EQ(kz::allOf<MetadataField>().size(), 26u);
}

namespace {

// Takes each listed value to its name and back. Two values with the same name would fail, since
// that name can read back as only one of them.
template <class E>
void expectNamesRoundTrip() {
  for (auto value : kz::allOf<E>()) {
    EXPECT_FALSE(kz::nameOf(value).empty());
    EXPECT_EQ(kz::enumNamed<E>(kz::nameOf(value)), value) << kz::nameOf(value);
  }
  // An unknown name gives nullopt rather than some default value.
  EXPECT_EQ(kz::enumNamed<E>("no such name"), std::nullopt);
}

}  // namespace

TEST(Records, EveryEnumReadsBackByName) {
  expectNamesRoundTrip<kz::CreditRole>();
  expectNamesRoundTrip<kz::RadioKind>();
  expectNamesRoundTrip<kz::ItemKind>();
  expectNamesRoundTrip<kz::MetadataField>();
  expectNamesRoundTrip<kz::PlaybackState>();
  expectNamesRoundTrip<kz::StreamQuality>();
  expectNamesRoundTrip<kz::StreamCodec>();
  expectNamesRoundTrip<kz::LyricsSource>();
  EXPECT_EQ(kz::bitrateOf(kz::StreamQuality::high), 320);
  EXPECT_EQ(kz::bitrateOf(kz::StreamQuality::medium), 192);
  EXPECT_EQ(kz::bitrateOf(kz::StreamQuality::low), 128);
  // The original quality has no bitrate of its own, which is reported as nullopt and not as 0.
  EXPECT_EQ(kz::bitrateOf(kz::StreamQuality::original), std::nullopt);
}
