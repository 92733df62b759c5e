/*
 * Puts fake sources behind one combined library and checks what each source is asked and what
 * comes back. Ids carry a tag up to the first tilde: going in, the tag picks the source and is cut
 * off, and coming out it is put back. Answers from several sources are merged, sorted and overlaid
 * with kept values, artist splits and new names. Edits take the opposite way, to the owning source
 * or into the tag store. The tests read the fakes' logs of calls and edits, so they also prove
 * that a source was left alone.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_errors.hpp"
#include "core/combined_ids.hpp"
#include "core/made_up_artists.hpp"
#include "net/http_error.hpp"
#include "support/outcomes.hpp"
#include "support/sources/fake_source.hpp"
#include "support/sources/memory_tag_store.hpp"

using support::failureOf;
using support::FakeSource;
using support::idsOf;
using F = kz::MetadataField;

namespace {

/// Two servers and the local folders behind one combined library.
struct Library {
  // The second argument is the name that failure messages show, as in "Can't reach Den". The first
  // is the source id, under which the tag store and the photo store file things, so neither
  // depends on the tag.
  std::shared_ptr<FakeSource> first = base::make<FakeSource>("jellyfin:one", "Den");
  std::shared_ptr<FakeSource> second = base::make<FakeSource>("plex:two", "Attic");
  std::shared_ptr<FakeSource> folders = base::make<FakeSource>("local", "Folders");
  std::shared_ptr<FakeSource> opened = base::make<FakeSource>("opened", "Opened");
  // Handing over the opened source here is what gives the tag "o" an owner. A combined library
  // made without it answers such ids with "No connected source".
  std::shared_ptr<core::CombinedBackend> combined = core::CombinedBackend::make(opened);
  std::vector<std::shared_ptr<kz::MusicBackend>> unreachable;

  Library() {
    // The tags "s" and "s2" are chosen here, while the folders get "f". The order of the servers
    // matters: it decides the joined source id, who comes first among equal titles, and where an
    // empty playlist is made.
    combined->setSources(folders, {{"s", first}, {"s2", second}});
    // The callback holds a pointer to this object, so a Library has to stay where it was built. A
    // copy would share the combined library but leave the reports going to the first object's
    // list.
    combined->setOnUnreachable([this](std::shared_ptr<kz::MusicBackend> source) { unreachable.push_back(source); });
  }
};

}  // namespace

TEST(CombinedIds, TagsRawIdsAndMadeUpArtists) {
  struct Case {
    std::string id;
    std::optional<std::string> tag;
    std::string raw;
  };
  // Only the first tilde divides, so "s2~a~b" gives the tag "s2" and the raw id "a~b". With
  // nothing before the tilde, or with no tilde, there is no tag and the id stays whole.
  for (const auto& c : std::vector<Case>{
           {"s2~a~b", "s2", "a~b"}, {"~x", std::nullopt, "~x"}, {"x", std::nullopt, "x"}, {"f~t1", "f", "t1"}}) {
    EXPECT_EQ(core::ids::tagOf(c.id), c.tag) << c.id;
    EXPECT_EQ(core::ids::untag(c.id), c.raw) << c.id;
  }
  // The tag moves from the library id to the front, and the name is trimmed and lower-cased. So
  // "s2~7" with " Alpha Beta " becomes the tag "s2", library "7" and key "alpha beta", and
  // spellings that differ only in case or outer spaces share one id.
  EXPECT_EQ(core::ids::madeUpArtistId("s2~7", " Alpha Beta "), "s2~@split:7:alpha beta");
  // An untagged library id still yields the leading tilde, which the table above reads as no tag
  // at all.
  EXPECT_EQ(core::ids::madeUpArtistId("7", "X"), "~@split:7:x");
  // The library id ends at the first colon after the marker and the rest is the name key, so a
  // name may hold colons itself. Without that second colon the id is no made-up artist, as the
  // "s~@split:12" case shows.
  auto parts = core::ids::madeUpParts("s~@split:12:a:b");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->libraryId, "12");
  EXPECT_EQ(parts->nameKey, "a:b");
  EXPECT_FALSE(core::ids::madeUpParts("s~@split:12"));
  EXPECT_TRUE(core::ids::isMadeUpArtist("@split:12:x"));
  EXPECT_EQ(core::ids::andList({}), "");
  EXPECT_EQ(core::ids::andList({"a"}), "a");
  EXPECT_EQ(core::ids::andList({"a", "b"}), "a and b");
  EXPECT_EQ(core::ids::andList({"a", "b", "c"}), "a, b and c");
}

TEST(CombinedRouting, IdsGoToTheirOwnerAndUnknownOnesFailPlainly) {
  Library library;
  auto track = library.first->track("t1", "Song");
  library.first->trackList = {track};
  EXPECT_EQ(library.combined->streamUri(kz::Track({.id = "s~t1"}), kz::StreamQuality::original, std::nullopt),
            "jellyfin:one:t1");
  // Pictures follow the same tags as items, but an id without an owner gives no address here,
  // where a page such as album() fails with a message.
  EXPECT_EQ(library.combined->imageUri("s2~c9", 300), "plex:two:image:c9");
  EXPECT_EQ(library.combined->imageUri("x", 300), std::nullopt);
  EXPECT_EQ(library.combined->ownerOf("~x"), nullptr);

  auto plain = core::CombinedBackend::make();
  EXPECT_EQ(failureOf(plain->album("o~/music/a.flac")), "No connected source for o~/music/a.flac");
  EXPECT_EQ(failureOf(library.combined->album("x")), "No connected source for x");
  // The tag "s" does have an owner, yet the id is refused before that owner is asked, because a
  // made-up artist exists only in the combined library. An optional extra such as a background
  // comes back empty and does not fail.
  EXPECT_EQ(failureOf(library.combined->album("s~@split:l1:z")),
            "s~@split:l1:z is an artist made up from a split, which no source has");
  EXPECT_EQ(base::runSync(library.combined->findBackground("s~@split:l1:z")), std::nullopt);
  EXPECT_TRUE(library.first->calls.empty()) << "a made-up artist asks nobody";
  EXPECT_EQ(base::runSync(library.combined->bookPlace({})), std::nullopt);

  // The servers come in the order they were set, then the folders. The opened files are left out
  // of the joined id, although sourceIds() below does list them under "o".
  EXPECT_EQ(library.combined->sourceId(), "jellyfin:one+plex:two+local");
  EXPECT_EQ(library.combined->displayName(), "Den");
  EXPECT_EQ(library.combined->nameOf("f"), "your folders");
  EXPECT_EQ(library.combined->nameOf("s2"), "Attic");
  // An unknown tag still gets a wording that fits into a sentence, so a message can be built for a
  // source that is not connected.
  EXPECT_EQ(library.combined->nameOf("s9"), "a server");
  auto ids = library.combined->sourceIds();
  EXPECT_EQ(ids.at("o"), "opened");
  EXPECT_EQ(ids.size(), 4u);

  // Each id inside the track takes the tag, the album's and the library's as well as its own. One
  // left raw would find no owner when it is later used to open the album.
  auto opened = core::CombinedBackend::plainTrack(
      kz::Track({.id = "/music/a.flac", .albumId = "/music", .library = {"opened", "Opened files"}}), "o");
  EXPECT_EQ(opened->id, "o~/music/a.flac");
  EXPECT_EQ(opened->albumId, "o~/music");
  EXPECT_EQ(opened->library.id, "o~opened");

  // The player finds each track's own source through the library it plays from.
  const auto* sources = library.combined->combinedSources();
  ASSERT_TRUE(sources);
  EXPECT_EQ(sources->ownerOf("s2~t1"), library.second);
  EXPECT_EQ(sources->taggedSourceIds(),
            (std::vector<std::pair<std::string, std::string>>{
                {"s", "jellyfin:one"}, {"s2", "plex:two"}, {"f", "local"}, {"o", "opened"}}));
}

namespace {

// A store that builds an address from whatever file name it is given, without checking it. A bad
// name that yields no address was therefore turned down by the combined library before it got
// here.
class Photos : public core::ArtistPhotoStore {
 public:
  std::optional<std::string> nameOf(const std::string&, const std::string&) const override { return std::nullopt; }
  std::string uriOf(const std::string& sourceId, const std::string& fileName) const override {
    return "file:///photos/" + sourceId + "/" + fileName;
  }
  base::Task<> set(std::string, std::string, kz::Bytes) override { co_return; }
  base::Task<> remove(std::string, std::string) override { co_return; }
  base::Task<> move(std::string, std::string, std::string) override { co_return; }
};

}  // namespace

TEST(CombinedRouting, APhotoIdNamesOnlyAPlainFileInThePhotoFolder) {
  Library library;
  EXPECT_EQ(library.combined->imageUri("s~@photo:ab12.jpg", 300), std::nullopt) << "no photo store";
  library.combined->setArtistPhotos(base::make<Photos>());
  // The store is asked by source id, "jellyfin:one", and not by the tag "s".
  EXPECT_EQ(library.combined->imageUri("s~@photo:ab12.jpg", 300), "file:///photos/jellyfin:one/ab12.jpg");
  // These names hold a slash or a backslash, are the parent folder, or are empty. Any of them
  // could point outside the photo folder or at no file, so only a bare file name passes.
  for (const auto* bad : {"s~@photo:../../x", "s~@photo:a/b.jpg", "s~@photo:..", "s~@photo:", "s~@photo:a\\b"})
    EXPECT_EQ(library.combined->imageUri(bad, 300), std::nullopt) << bad;
  EXPECT_TRUE(library.first->calls.empty());
}

TEST(CombinedListings, AFailingServerLeavesTheRestListedSortedAndIsReported) {
  Library library;
  library.first->albumList = {library.first->album("b1", "Zebra"), library.first->album("b2", "apple")};
  library.second->albumList = {library.second->album("b1", "Mango")};
  // The failure wins over the album list set above, so Mango never shows. A network error is the
  // kind that counts as unreachable, which is why this source lands in the list checked below.
  library.second->failure = std::make_exception_ptr(net::HttpError(net::HttpErrorKind::Network, "gone"));
  library.folders->albumList = {library.folders->album("b7", "Banana")};
  auto albums = base::runSync(library.combined->albums(std::nullopt));
  // Sorting ignores letter case across the sources: apple, Banana, Zebra. By plain character codes
  // "apple" would come last, since small letters follow capitals.
  EXPECT_EQ(idsOf(albums), (std::vector<std::string>{"s~b2", "f~b7", "s~b1"}));
  ASSERT_EQ(library.unreachable.size(), 1u);
  EXPECT_EQ(library.unreachable[0], library.second);
  EXPECT_EQ(albums[0]->library.id, "s~l1");
}

TEST(CombinedListings, AnArtistWithNoSortNameOfItsOwnFilesWithoutALeadingTheWhicheverSourceHoldsIt) {
  Library library;
  library.folders->artistList = {
      library.folders->artist("a1", "The Lanterns").copyWith([](kz::ArtistData& d) { d.sortName = "Lanterns"; }),
      library.folders->artist("a2", "Kaori Sato")};
  library.first->artistList = {library.first->artist("a1", "The Lanterns"),
                               library.first->artist("a2", "Sam Okafor Quartet"), library.first->artist("a3", "Theo"),
                               library.first->artist("a4", "The")};
  // A sort name a source does give is kept as it is.
  library.second->artistList = {
      library.second->artist("a1", "The Zeros").copyWith([](kz::ArtistData& d) { d.sortName = "Aardvark"; })};
  const auto artists = base::runSync(library.combined->artists(std::nullopt));
  // The sort names run Aardvark, Kaori Sato, Lanterns, Lanterns, Sam Okafor Quartet, The, Theo.
  // "The Lanterns" loses its article, but "The" alone has nothing left without it and "Theo" only
  // begins with the same letters. The two Lanterns tie, so the server's comes before the folders'.
  EXPECT_EQ(idsOf(artists), (std::vector<std::string>{"s2~a1", "f~a2", "s~a1", "f~a1", "s~a2", "s~a4", "s~a3"}));
  // Only the sort name is derived; the shown name keeps its article.
  EXPECT_EQ(artists[2]->sortName, "Lanterns");
  EXPECT_EQ(artists[2]->name, "The Lanterns");
}

TEST(CombinedListings, WhenEverySourceFailsTheFirstFailureShows) {
  Library library;
  library.first->failure = std::make_exception_ptr(base::TimeoutError());
  library.second->failure = std::make_exception_ptr(std::runtime_error("broken answer"));
  library.folders->failure = std::make_exception_ptr(std::runtime_error("disk"));
  // With no source left to list, the listing fails instead of coming back empty. The timeout is
  // put into words with the server's name, and the two later failures do not show.
  EXPECT_EQ(failureOf(library.combined->albums(std::nullopt)), "Can't reach Den");
}

TEST(CombinedListings, LibraryChoicesDecideWhoIsAsked) {
  Library library;
  library.combined->setOfflineNames({{"s3", "Cellar"}});
  // The tag has both an offline name and a signed-out mark. The name gives the message its
  // "Cellar", and the mark makes it say that the person is signed out.
  library.combined->setSignedOutTags({"s3"});
  // The filter names only a library of that absent server, so no connected source has anything to
  // add and none is asked.
  EXPECT_EQ(failureOf(library.combined->albums(std::set<std::string>{"s3~l1"})), "Signed out of Cellar");
  EXPECT_TRUE(library.first->calls.empty() && library.folders->calls.empty());

  // Libraries that are switched off win over the filter: asking for "s~l1" by name gives an empty
  // list, not a failure.
  library.combined->setLibrariesOff({"s~l1", "s2~l1", "f~l1"});
  EXPECT_TRUE(base::runSync(library.combined->albums(std::set<std::string>{"s~l1"})).empty());
  EXPECT_TRUE(base::runSync(library.combined->albums(std::nullopt)).empty());
  EXPECT_TRUE(library.first->calls.empty()) << "a source whose libraries are all off is not asked";
  // Playlists are still listed with every library off, because the library choice does not reach
  // them. Their picture id is tagged as well, or imageUri could not find its owner later.
  library.first->playlistList = {kz::Playlist({.id = "p1", .title = "Mix", .thumb = "c1"})};
  auto playlists = base::runSync(library.combined->playlists());
  ASSERT_EQ(playlists.size(), 1u);
  EXPECT_EQ(playlists[0]->id, "s~p1");
  EXPECT_EQ(playlists[0]->thumb, "s~c1");
  EXPECT_TRUE(library.combined->libraries().empty());
}

TEST(CombinedListings, GenresMergeIgnoringCaseAndRecentAlbumsTakeTurns) {
  Library library;
  library.first->genreList = {{"Jazz", {{"l1", "Music"}}}};
  library.second->genreList = {{"jazz", {{"l1", "Music"}}}, {"Blues", {}}};
  auto genres = base::runSync(library.combined->genres(std::nullopt));
  ASSERT_EQ(genres.size(), 2u);
  // "Jazz" and "jazz" become one genre under the spelling of the source that comes first, and its
  // libraries are joined in source order. Blues names no library and is listed all the same.
  EXPECT_EQ(genres[0].name, "Blues");
  EXPECT_EQ(genres[1].name, "Jazz");
  ASSERT_EQ(genres[1].libraries.size(), 2u);
  EXPECT_EQ(genres[1].libraries[1].id, "s2~l1");

  // All these albums share the title "A", so the order expected below can come only from the
  // sources taking turns.
  auto albums = [](FakeSource& source, int n) {
    for (int i = 0; i < n; ++i) source.albumList.push_back(source.album("b" + std::to_string(i), "A"));
  };
  albums(*library.first, 3);
  albums(*library.second, 1);
  albums(*library.folders, 4);
  // The first round takes b0 from each of the three sources. In the second the Attic has run out
  // and is passed over, so s~b1 and f~b1 fill the last two of the five places.
  auto recent = base::runSync(library.combined->recentlyPlayed(std::nullopt, 5));
  EXPECT_EQ(idsOf(recent), (std::vector<std::string>{"s~b0", "s2~b0", "f~b0", "s~b1", "f~b1"}));
}

TEST(CombinedListings, RandomTracksAreSharedBySizeAndTracksByIdGroupByOwner) {
  Library library;
  for (int i = 0; i < 90; ++i) library.first->trackList.push_back(library.first->track("t" + std::to_string(i), "x"));
  for (int i = 0; i < 10; ++i)
    library.folders->trackList.push_back(library.folders->track("t" + std::to_string(i), "y"));
  // Each source is asked for its share of the 100 tracks: 10 * 90 / 100 = 9 from the server and 10
  // * 10 / 100 = 1 from the folders. Equal shares would make the small source's tracks turn up far
  // too often.
  auto random = base::runSync(library.combined->randomTracks(std::nullopt, 10));
  EXPECT_EQ(random.size(), 10u);
  EXPECT_EQ(library.first->calls.back(), "randomTracks 9");
  EXPECT_EQ(library.folders->calls.back(), "randomTracks 1");

  // The logs start afresh, so the comparisons below cover every call that tracksById makes.
  library.first->calls.clear();
  library.folders->calls.clear();
  // Each owner gets one call with all its ids. "t4" has no tag and "s9" no source, so both drop
  // out without a failure. The answer is grouped by source, which is why t3 comes before f~t2
  // although it was asked for after it.
  auto found = base::runSync(library.combined->tracksById({"s~t1", "f~t2", "s~t3", "t4", "s9~t5"}));
  EXPECT_EQ(library.first->calls, (std::vector<std::string>{"tracksById t1,t3"}));
  EXPECT_EQ(library.folders->calls, (std::vector<std::string>{"tracksById t2"}));
  EXPECT_EQ(idsOf(found), (std::vector<std::string>{"s~t1", "s~t3", "f~t2"}));
}

TEST(CombinedKept, KeptValuesLayOverAnswersFieldByField) {
  Library library;
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  library.second->albumList = {library.second->album("b1", "Old", "Someone")};
  library.second->trackList = {library.second->track("t1", "Intro", "b1"), library.second->track("t2", "Outro", "b1")};
  // Kept values are filed by source id, kind and raw id. Using the tagged "s2~b1" here would keep
  // a value that no lookup finds.
  store->keep("plex:two", kz::ItemKind::album, "b1", F::albumArtist, std::vector<std::string>{"Ann Other"});
  store->keep("plex:two", kz::ItemKind::album, "b1", F::title, std::string("New"));
  // The next two values are of no use for their fields, and they end differently: a blank title is
  // passed over, while a year that cannot be read clears the field.
  store->keep("plex:two", kz::ItemKind::track, "t1", F::title, std::string("   "));
  store->keep("plex:two", kz::ItemKind::track, "t1", F::year, std::string("soon"));
  store->keep("plex:two", kz::ItemKind::track, "t2", F::artist, std::vector<std::string>{"Solo"});
  store->keep("plex:two", kz::ItemKind::track, "t2", F::discNumber, std::int64_t(2));
  // The key matches the opened file asked for at the end, so the overlay would find this title if
  // it looked there.
  store->keep("opened", kz::ItemKind::track, "/a.flac", F::title, std::string("Never"));

  auto album = base::runSync(library.combined->album("s2~b1"));
  ASSERT_TRUE(album);
  EXPECT_EQ((*album)->artistName, "Ann Other");
  EXPECT_EQ((*album)->title, "New");
  // The sort title follows the kept title. Otherwise the album would show as "New" but be filed
  // under "Old".
  EXPECT_EQ((*album)->sortTitle, "New");

  auto tracks = base::runSync(library.combined->tracksForAlbum("s2~b1"));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0]->title, "Intro") << "a blank kept title leaves the source's";
  EXPECT_EQ(tracks[0]->year, std::nullopt) << "a kept year that is no number empties the year";
  EXPECT_EQ(tracks[0]->albumArtist, "Ann Other") << "the album's kept album artist reaches its tracks";
  EXPECT_EQ(tracks[0]->albumTitle, "New");
  EXPECT_EQ(tracks[1]->artistName, "Solo");
  // A kept artist replaces the artist line and leaves the list of single artists empty, so no
  // linked artist contradicts the new line.
  EXPECT_TRUE(tracks[1]->artists.empty());
  EXPECT_EQ(tracks[1]->discNumber, 2);

  library.opened->trackList = {library.opened->track("/a.flac", "Opened")};
  auto opened = base::runSync(library.combined->tracksById({"o~/a.flac"}));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]->title, "Opened") << "opened files never take kept values";
}

TEST(CombinedListings, EveryItemTakesKeptValuesSplitsAndAliasesAndSortsByTitleKeepingSourceOrder) {
  Library library;
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  // Long enough to be laid in several parts; equal titles must keep the order of their sources.
  std::vector<kz::Track> many;
  for (int i = 0; i < 40'000; ++i)
    many.push_back(library.first->track("t" + std::to_string(i), "Song " + std::to_string(i % 7), "b1"));
  library.first->trackList = many;
  library.second->trackList = {library.second->track("x1", "Zulu").copyWith([](kz::TrackData& d) {
    d.artistName = "A & B";
    d.artistId = "a1";
  })};
  library.folders->trackList = {library.folders->track("f1", "Song 3"), library.folders->track("f2", "apple")};
  store->keep("jellyfin:one", kz::ItemKind::track, "t5", F::title, std::string("Aardvark"));
  store->keep("jellyfin:one", kz::ItemKind::album, "b1", F::title, std::string("Kept Album"));
  // A made-up artist's new name is kept as a title under its id without the tag. It can take
  // effect only after the split below has produced the part "B", so the split has to be applied
  // before the names are looked up.
  store->keep("plex:two", kz::ItemKind::artist, "@split:l1:b", F::title, std::string("Bea"));
  library.combined->setSplits(
      {{"s2~a1", kz::ArtistSplit{"s2~a1", "A & B", "s2~l1", {{"A", std::nullopt}, {"B", std::nullopt}}}}});

  auto tracks = base::runSync(library.combined->tracks(std::nullopt), std::chrono::seconds(60));
  // 40,000 from the first server, one from the second and two from the folders.
  ASSERT_EQ(tracks.size(), 40'003u);
  EXPECT_EQ(tracks[0]->id, "s~t5") << "a kept title sorts the track";
  EXPECT_EQ(tracks[0]->title, "Aardvark");
  EXPECT_EQ(tracks[1]->id, "f~f2") << "letter case does not sort";
  EXPECT_EQ(tracks[2]->albumTitle, "Kept Album") << "the album's kept title reaches every track";
  EXPECT_EQ(tracks[2]->library.id, "s~l1");
  // The album's tracks that were made combined together carry one shared copy of its tagged id.
  const auto withId = [&](const std::string& id) {
    return *std::find_if(tracks.begin(), tracks.end(), [&](const kz::Track& t) { return t->id == id; });
  };
  EXPECT_EQ(withId("s~t1")->albumId, "s~b1");
  // Equal text would not be enough here: sharesWith checks that both tracks point to the same
  // stored id, which saves a copy for each track of a large album.
  EXPECT_TRUE(withId("s~t1")->albumId.sharesWith(withId("s~t2")->albumId));
  const auto& last = tracks[tracks.size() - 1];
  EXPECT_EQ(last->id, "s2~x1");
  ASSERT_EQ(last->artists.size(), 2u);
  EXPECT_EQ(last->artists[1].name, "Bea") << "split, then shown under the part's new name";
  // Within each title the servers come first in their own order, then the folders.
  std::string previousTitle;
  int previous = -1;
  bool ordered = true;
  // The walk starts after Aardvark and apple and stops before Zulu, so it sees only the "Song"
  // titles. The bound also keeps tracks[i + 1] inside the list.
  for (std::size_t i = 2; i + 1 < tracks.size(); ++i) {
    const auto& id = tracks[i]->id;
    // A new title has to sort after the one before it, and plain comparison is enough because the
    // titles differ only in one digit. The track numbers then start over: "Song 3" runs 3, 10, 17,
    // and "Song 5" starts at 12, since t5 now sorts as Aardvark.
    if (tracks[i]->title != previousTitle) {
      ordered = ordered && tracks[i]->title > previousTitle;
      previousTitle = tracks[i]->title;
      previous = -1;
    }
    if (id == "f~f1") {
      EXPECT_EQ(tracks[i + 1]->title, "Song 4") << "the folders' track comes after the server's of its title";
      continue;
    }
    // Only ids of the form "s~t" and a number may reach stoi, which throws on anything else. The
    // three characters cut off are the tag, the tilde and the "t".
    if (!id.starts_with("s~t")) continue;
    const int number = std::stoi(id.substr(3));
    ordered = ordered && number > previous;
    previous = number;
  }
  // One flag gathers the outcome of the whole walk, so a wrong order is reported once and not for
  // thousands of tracks.
  EXPECT_TRUE(ordered);

  library.first->albumList = {library.first->album("b1", "Old")};
  library.second->albumList = {library.second->album("b2", "Beta")};
  library.folders->albumList = {library.folders->album("b3", "alpha")};
  EXPECT_EQ(idsOf(base::runSync(library.combined->albums(std::nullopt))),
            (std::vector<std::string>{"f~b3", "s2~b2", "s~b1"}))
      << "albums sort under their kept titles too";
}

TEST(CombinedKept, TracksOfAnAlbumSortAgainOnlyWhenKeptNumbersMovedThem) {
  Library library;
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  auto numbered = [&](std::string id, int index) {
    return library.first->track(id, id, "b1").copyWith([&](kz::TrackData& d) { d.index = index; });
  };
  library.first->trackList = {numbered("a", 2), numbered("b", 1), numbered("c", 3)};
  // This makes the store hold something, so the first check shows that kept values for other items
  // do not set off a sort either.
  store->keep("other", kz::ItemKind::track, "x", F::title, std::string("unrelated"));
  // The track numbers are 2, 1, 3, so sorting by them would put "b" first. The order a server
  // gives may be deliberate and is left alone.
  EXPECT_EQ(idsOf(base::runSync(library.combined->tracksForAlbum("s~b1"))),
            (std::vector<std::string>{"s~a", "s~b", "s~c"}))
      << "the server's order stays while nothing moved";
  // Disc 2 moves "b" behind the others, and now the album is sorted by disc and then by number: a
  // with 2, c with 3, then b.
  store->keep("jellyfin:one", kz::ItemKind::track, "b", F::discNumber, std::int64_t(2));
  EXPECT_EQ(idsOf(base::runSync(library.combined->tracksForAlbum("s~b1"))),
            (std::vector<std::string>{"s~a", "s~c", "s~b"}));
}

TEST(CombinedWrites, AnEditGoesToItsOwnerAndWhatItCannotStoreIsKept) {
  Library library;
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  // The source takes only the title, so the edit below has to be divided: the title goes to the
  // server and the album artist into the tag store.
  library.second->editable[kz::ItemKind::album] = {F::title};
  library.second->albumList = {library.second->album("b1", "Old", "Someone")};
  kz::MetadataChanges changes;
  changes.insert_or_assign(F::title, std::string("Fresh"));
  changes.insert_or_assign(F::albumArtist, std::vector<std::string>{"Ann Other"});
  base::runSync(
      library.combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::album, {"s2~b1"}, "s2~l1", changes, {}}));
  ASSERT_EQ(library.second->edits.size(), 1u);
  const auto& sent = library.second->edits[0];
  // Both the item ids and the library id lose their tag on the way, since the source knows only
  // its own ids.
  EXPECT_EQ(sent.ids, (std::vector<std::string>{"b1"}));
  EXPECT_EQ(sent.libraryId, "l1");
  EXPECT_EQ(sent.changes.size(), 1u);
  EXPECT_TRUE(sent.changes.contains(F::title));
  auto kept = store->kept("plex:two", kz::ItemKind::album, "b1");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->has(F::albumArtist));
  // A field the source has stored must not be kept too, or the kept copy would go on hiding later
  // changes made on the server.
  EXPECT_FALSE(kept->has(F::title));
  auto albums = base::runSync(library.combined->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0]->artistName, "Ann Other") << "the kept album artist moves the album";

  kz::MetadataChanges title;
  title.insert_or_assign(F::title, std::string("Renamed"));
  // Kept values are never laid over opened files, so a field held back for the store would be lost
  // from view. The edit is passed on undivided, although this test sets no editable fields for
  // that source.
  base::runSync(
      library.combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::track, {"o~/a.flac"}, "o~l", title, {}}));
  ASSERT_EQ(library.opened->edits.size(), 1u) << "an opened file's edit goes whole to its source";
  EXPECT_TRUE(library.opened->edits[0].changes.contains(F::title));
}

TEST(CombinedWrites, MergesRatingsAndPicturesStayWithinWhatCanKeepThem) {
  Library library;
  // The owners are compared before anything is sent, so a refused merge has changed nothing in
  // either place.
  EXPECT_EQ(failureOf(library.combined->mergeAlbums("f~b1", {"s~b2"})),
            "Albums merge in one place: these come from your folders and Den.");
  EXPECT_TRUE(library.folders->calls.empty());
  auto merged = base::runSync(library.combined->mergeAlbums("s~b1", {"s~b2"}));
  EXPECT_EQ(merged.albumId, "s~b1");
  EXPECT_EQ(library.first->calls.back(), "mergeAlbums b1 b2");

  // No source has a made-up artist and there is no tag store yet, so the rating has nowhere to go.
  // That has to fail, or the person would believe it was saved.
  EXPECT_EQ(failureOf(library.combined->setRating("s~@split:l1:zed", 8)),
            "Nothing can keep a rating for s~@split:l1:zed");
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  EXPECT_EQ(base::runSync(library.combined->setRating("s~@split:l1:zed", 8)), 8);
  EXPECT_TRUE(store->kept("jellyfin:one", kz::ItemKind::artist, "@split:l1:zed")->has(F::rating));
  // A rating of 0 takes the kept rating away. It was the only field kept for this artist, so the
  // whole entry goes with it.
  base::runSync(library.combined->setRating("s~@split:l1:zed", 0));
  EXPECT_FALSE(store->kept("jellyfin:one", kz::ItemKind::artist, "@split:l1:zed"));
  // An item that a source does have is rated there, even though a tag store is now set.
  EXPECT_EQ(base::runSync(library.combined->setRating("s2~t1", 6)), 6);
  EXPECT_EQ(library.second->calls.back(), "setRating t1");
}

TEST(CombinedSplits, SplittingAnArtistGivesItsParts) {
  Library library;
  library.first->artistList = {library.first->artist("a1", "A & B"), library.first->artist("a2", "Cee")};
  library.first->trackList = {library.first->track("t1", "Song").copyWith([](kz::TrackData& d) {
    d.artistName = "A & B";
    d.artistId = "a1";
  })};
  // The split's name ends in a space and still fits the artist "A & B", so outer spaces do not
  // count when the two are compared.
  library.combined->setSplits(
      {{"s~a1", kz::ArtistSplit{"s~a1", "A & B ", "s~l1", {{"A", std::nullopt}, {"B", std::nullopt}}}}});
  auto artists = base::runSync(library.combined->artists(std::nullopt));
  std::vector<std::string> names;
  for (const auto& artist : artists) names.push_back(artist->name);
  // The parts take the place of the artist that was split, and Cee, whom no split names, stays as
  // it is.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Cee"}));
  EXPECT_EQ(artists[0]->id, "s~@split:l1:a");
  auto tracks = base::runSync(library.combined->tracks(std::nullopt));
  ASSERT_EQ(tracks[0]->artists.size(), 2u);
  EXPECT_EQ(tracks[0]->artists[1].id, "s~@split:l1:b");
  // The search takes the tagged library and ignores letter case, so "b" finds the part "B". The
  // part exists only through the split, as the source lists no such artist.
  auto named = base::runSync(library.combined->artistNamed("b", kz::Library{"s~l1", "Music"}));
  ASSERT_TRUE(named);
  EXPECT_EQ((*named)->id, "s~@split:l1:b");
  // The source cannot answer for a made-up id, so the page is filled from the artist the split
  // came from: t1 is credited to a1 and therefore shows under B.
  auto pageTracks = base::runSync(library.combined->tracksForArtist("s~@split:l1:b"));
  EXPECT_EQ(idsOf(pageTracks), (std::vector<std::string>{"s~t1"})) << "a part shows what the split artist has";
}

TEST(CombinedPlaylists, APlaylistHoldsTracksOfOneSource) {
  Library library;
  EXPECT_EQ(failureOf(library.combined->createPlaylistIn("Mix", {"f~t1", "s~t2"}, std::nullopt)),
            "A playlist holds tracks from one place: these come from your folders and Den.");
  // Without tracks there is no owner to go by, and no home was named, so a default has to be
  // chosen.
  auto made = base::runSync(library.combined->createPlaylistIn("Empty", {}, std::nullopt));
  EXPECT_EQ(made->id, "s~p1") << "made on the first server";
  // The tracks outweigh the home asked for: "f" is named, but s2~t1 lives in the Attic, and a
  // playlist elsewhere could not hold it.
  auto onServer = base::runSync(library.combined->createPlaylistIn("Two", {"s2~t1"}, std::string("f")));
  EXPECT_EQ(onServer->id, "s2~p1");
  EXPECT_EQ(library.second->calls.back(), "createPlaylist Two t1");

  // One track from elsewhere refuses the whole request. The two that would fit are not added
  // either, so the playlist is never left half filled.
  EXPECT_EQ(failureOf(library.combined->addToPlaylist("s~p1", {"s~t1", "s~t2", "f~t3"})),
            "A playlist holds tracks from one place: this one is in Den, and some of these are elsewhere.");
  EXPECT_TRUE(library.first->added.empty());
  library.first->playlistEntries["p1"] = {{"e1", library.first->track("t1", "Song")}};
  auto entries = base::runSync(library.combined->playlistItems("s~p1"));
  ASSERT_EQ(entries.size(), 1u);
  // The entry's id is tagged like the track's. It tells entries apart within the playlist, so it
  // is a separate id from the track's own.
  EXPECT_EQ(entries[0].playlistItemID, "s~e1");
  EXPECT_EQ(entries[0].track->id, "s~t1");
  // The opened files are no home for a playlist, so "o" is missing here although it is a source.
  EXPECT_EQ(library.combined->playlistHomes(), (std::vector<std::string>{"s", "s2", "f"}));
}

TEST(CombinedWrites, AnAlbumFollowsItsTracksToTheirNewArtists) {
  Library library;
  library.combined->setTagStore(base::make<support::MemoryTagStore>());
  library.first->editable[kz::ItemKind::track] = {F::artist};
  // This lets the album's change go to the server as an edit of its own, so the log below shows
  // it. A field the source cannot store would end up in the tag store.
  library.first->editable[kz::ItemKind::album] = {F::albumArtist};
  library.first->albumList = {library.first->album("b1", "Duo", "Old Name")};
  auto by = [&](std::string id) {
    return library.first->track(id, id, "b1").copyWith([](kz::TrackData& d) { d.artistName = "Old Name"; });
  };
  library.first->trackList = {by("t1"), by("t2")};
  kz::MetadataChanges changes;
  changes.insert_or_assign(F::artist, std::vector<std::string>{"A", " B "});
  base::runSync(
      library.combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::track, {"s~t1", "s~t2"}, "s~l1", changes, {}}));
  // Both tracks of b1 get the new artists, so no track is left under "Old Name". The tracks' edit
  // is sent first, and a second one brings the album artist into line.
  ASSERT_EQ(library.first->edits.size(), 2u);
  EXPECT_EQ(library.first->edits[1].kind, kz::ItemKind::album);
  EXPECT_EQ(library.first->edits[1].ids, (std::vector<std::string>{"b1"}));
  EXPECT_TRUE(library.first->edits[1].changes.contains(F::albumArtist));

  // With the log emptied, the count below stands for the second update alone.
  library.first->edits.clear();
  base::runSync(library.combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::track, {"s~t1"}, "s~l1", changes, {}}));
  EXPECT_EQ(library.first->edits.size(), 1u) << "an album whose other tracks keep the old artists stays";
}

TEST(CombinedWrites, RenamingAMadeUpArtistRewritesItsTracksAndMovesIt) {
  Library library;
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  library.first->editable[kz::ItemKind::track] = {F::artist};
  library.first->artistList = {library.first->artist("a1", "Zed & Bo")};
  library.first->trackList = {library.first->track("t1", "Song").copyWith([](kz::TrackData& d) {
    d.artistName = "Zed & Bo";
    d.artistId = "a1";
    d.artists = {{"Zed & Bo", "a1"}};
  })};
  library.combined->setSplits(
      {{"s~a1", kz::ArtistSplit{"s~a1", "Zed & Bo", "s~l1", {{"Zed", std::nullopt}, {"Bo", std::nullopt}}}}});
  std::vector<std::string> moved;
  library.combined->setOnArtistMoved([&](std::string from, std::string to, std::string name, bool existed) {
    moved = {from, to, name, existed ? "existed" : "new"};
  });
  base::runSync(library.combined->artists(std::nullopt));
  // A summary kept under the old id shows whether the rename carries along what else is known
  // about the artist.
  store->keep("jellyfin:one", kz::ItemKind::artist, "@split:l1:zed", F::summary, std::string("bio"));
  kz::MetadataChanges title;
  title.insert_or_assign(F::title, std::string("Zedd"));
  base::runSync(
      library.combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::artist, {"s~@split:l1:zed"}, "s~l1", title, {}}));
  // The source has no artist "Zed" to rename, so the new name is written into the tracks that
  // credit the part. The whole artist list is sent, with Zedd in Zed's place and Bo kept, because
  // the field is replaced as one value.
  ASSERT_EQ(library.first->edits.size(), 1u);
  const auto* artist = library.first->edits[0].changes.get(F::artist);
  ASSERT_TRUE(artist);
  EXPECT_EQ(std::get<std::vector<std::string>>(*artist), (std::vector<std::string>{"Zedd", "Bo"}));
  // A made-up id is built from the name, so a new name means a new id: "zed" becomes "zedd".
  // Whoever stores the old id needs this call to follow it. "new" says that no artist stood under
  // the new name before.
  EXPECT_EQ(moved, (std::vector<std::string>{"s~@split:l1:zed", "s~@split:l1:zedd", "Zedd", "new"}));
  // The kept fields move rather than being copied. Left under the old id, they would come back if
  // an artist of that name were split off again.
  EXPECT_TRUE(store->kept("jellyfin:one", kz::ItemKind::artist, "@split:l1:zedd")->has(F::summary));
  EXPECT_FALSE(store->kept("jellyfin:one", kz::ItemKind::artist, "@split:l1:zed"));
}

TEST(CombinedSplits, ARenamedMadeUpArtistShowsUnderItsNewNameWhereItStandsAsAWholeName) {
  Library library;
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  store->keep("jellyfin:one", kz::ItemKind::artist, "@split:l1:beta", F::title, std::string("Bea"));
  // This name belongs to the folders, while the track below comes from the first server. Both ids
  // read "@split:l1:alpha" once the tag is gone, so only the source id keeps them apart, and Alpha
  // stays Alpha.
  store->keep("local", kz::ItemKind::artist, "@split:l1:alpha", F::title, std::string("Not an alias"));
  // Replaces the server's only track with one that carries the given artist line, then reads it
  // back through the combined library. The three listed artists stay the same, so the results
  // differ only by the line.
  auto line = [&](std::string artistLine) {
    library.first->trackList = {library.first->track("t1", "Song").copyWith([&](kz::TrackData& d) {
      d.artistName = artistLine;
      d.artists = {{"Alpha", std::nullopt}, {"Beta", std::nullopt}, {"Gamma", std::nullopt}};
    })};
    return base::runSync(library.combined->tracksById({"s~t1"}))[0];
  };
  auto track = line("Alpha feat. Beta & Gamma");
  EXPECT_EQ(track->artistName, "Alpha feat. Bea & Gamma");
  EXPECT_EQ(track->artists[1].name, "Bea");
  // "Betamax" begins with "Beta" but is a longer name, so a plain search and replace would wrongly
  // turn it into "Beamax".
  EXPECT_EQ(line("Betamax, Alphabet")->artistName, "Betamax, Alphabet");
  // Letter case does not matter when a name is looked for, and an "x" between spaces ends a name
  // as "&" and "feat." do.
  EXPECT_EQ(core::lineShown("beta x Gamma", {{"Beta", "Bea"}}), "Bea x Gamma");
}

TEST(CombinedKept, KeptFieldsAndMoodsAreReportedAsThePersonSeesThem) {
  Library library;
  auto store = base::make<support::MemoryTagStore>();
  library.combined->setTagStore(store);
  store->keep("jellyfin:one", kz::ItemKind::album, "b1", F::title, std::string("Renamed"));
  store->keep("jellyfin:one", kz::ItemKind::track, "t1", F::moods, std::vector<std::string>{"Calm"});
  store->keep("local", kz::ItemKind::track, "t2", F::moods, std::vector<std::string>{"calm", "Bright"});
  // The album's kept title counts as the track's album field, since that is where it shows on a
  // track. This works only because the album id is passed along; the store has nothing but the
  // moods under t1.
  EXPECT_EQ(library.combined->keptFields("s~t1", kz::ItemKind::track, std::string("s~b1")),
            (std::set<kz::MetadataField>{F::album, F::moods}));
  EXPECT_TRUE(library.combined->keptFields("o~t1", kz::ItemKind::track, std::nullopt).empty());
  // Moods of all sources form one list that ignores letter case. The folders' "calm" adds nothing
  // to "Calm", whose spelling came first, and "Bright" is appended.
  EXPECT_EQ(library.combined->keptMoods(), (std::vector<std::string>{"Calm", "Bright"}));
}

TEST(CombinedRouting, APageOfAServerThatCantBeReachedReportsIt) {
  // Whichever page finds the server gone has it checked, not only the listings, and names it as a listing does; a
  // broken answer is no reason to.
  struct Ask {
    const char* what;
    // The lambdas below all have different types, so std::function is what lets them stand in one
    // list.
    std::function<std::string(core::CombinedBackend&)> run;
  };
  const std::vector<Ask> asks = {
      {"album", [](auto& c) { return failureOf(c.album("s2~b1")); }},
      {"tracks of an album", [](auto& c) { return failureOf(c.tracksForAlbum("s2~b1")); }},
      {"tracks of a playlist", [](auto& c) { return failureOf(c.playlistItems("s2~p1")); }},
      {"albums of an artist", [](auto& c) { return failureOf(c.albumsForArtist("s2~ar1")); }},
      {"tracks of an artist", [](auto& c) { return failureOf(c.tracksForArtist("s2~ar1")); }},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.what);
    // Each page gets its own library, so the list of reports starts empty and a count of one
    // belongs to this page alone.
    Library library;
    library.second->failure = std::make_exception_ptr(net::HttpError(net::HttpErrorKind::Network, "gone"));
    EXPECT_EQ(ask.run(*library.combined), "Can't reach Attic");
    ASSERT_EQ(library.unreachable.size(), 1u);
    EXPECT_EQ(library.unreachable[0], library.second);
    // This failure came with an answer, so the server was there. Its message passes through
    // unchanged, and the count stays at the one report from the network error above.
    library.second->failure = std::make_exception_ptr(std::runtime_error("broken answer"));
    EXPECT_EQ(ask.run(*library.combined), "broken answer");
    EXPECT_EQ(library.unreachable.size(), 1u);
  }
}
