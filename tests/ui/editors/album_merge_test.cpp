// Same-titled albums over a real folder library: which albums are offered, the notice's words, and a merge through
// the notice that writes the album artist into every file (read back by mutagen).
#include "ui/editors/album_merge.hpp"

#include <gtest/gtest.h>

#include "core/combined_backend.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_source.hpp"
#include "support/library_page.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/navigator.hpp"

namespace ui::editors {
namespace {

using namespace std::chrono_literals;
using view::By;

// The id is derived from the artist, so albums by different artists get different ids.
// Initialisers run in order, which is why the id can still read the artist before artistName moves
// it away.
kz::Album album(std::string artist, std::optional<int> year = {}, std::optional<int> tracks = {}) {
  return kz::Album(kz::AlbumData{
      .id = "f~" + artist, .title = "Blue", .artistName = std::move(artist), .year = year, .trackCount = tracks});
}

TEST(SameTitledLine, NamesTheOtherAlbumsAndTheirArtists) {
  struct Case {
    std::vector<std::string> artists;
    std::string line;
  };
  // Blank artists count as albums but are not named, and names are trimmed. An artist is named
  // once however many albums it has. Up to four names are all listed; with more, three are named
  // and the rest counted: A, B, A, C, D, E are 6 albums by 5 artists, so "A, B, C and 2 others".
  for (const auto& c :
       std::vector<Case>{{{"Ann"}, "1 more album called Blue, by Ann"},
                         {{"Ann", " Bo "}, "2 more albums called Blue, by Ann and Bo"},
                         {{"", "  "}, "2 more albums called Blue"},
                         {{"A", "B", "A", "C", "D", "E"}, "6 more albums called Blue, by A, B, C and 2 others"},
                         {{"A", "B", "C", "D"}, "4 more albums called Blue, by A, B, C and D"}}) {
    std::vector<kz::Album> others;
    for (const auto& name : c.artists) others.push_back(album(name));
    // The first album lends only its title to the line. Its own artist, Zed, is not named and it
    // is not part of the count, which covers the others alone.
    EXPECT_EQ(sameTitledLine(album("Zed"), others), c.line);
  }
  // A title of nothing but spaces is treated as missing and replaced by "Unknown album".
  EXPECT_EQ(sameTitledLine(kz::Album(kz::AlbumData{.title = " "}), {album("Ann")}),
            "1 more album called Unknown album, by Ann");
  EXPECT_EQ(describedAlbum(album(" ", 1994, 1)), "No artist \u00B7 1994 \u00B7 1 track");
  EXPECT_EQ(describedAlbum(album("Ann", std::nullopt, 12)), "Ann \u00B7 12 tracks");
}

class AlbumMergeTest : public support::LibraryPageTest {
 protected:
  // A failed merge is reported in a toast, so the page needs a toast host around it for the merge
  // test to see one.
  view::View around(view::View child) override { return fx::UprightToasts{.child = std::move(child)}; }

  // Finds an album by its exact title and artist, so "Blue" and "BLUE" are told apart here
  // although the merge treats them as the same title. If none matches, the test is marked as
  // failed and an empty album returned, since a fatal assertion cannot be used in a function that
  // returns a value.
  kz::Album named(const std::string& title, const std::string& artist) {
    for (const auto& each : base::runSync(music_.appState->library()->albums(std::nullopt)))
      if (each->title == title && each->artistName == artist) return each;
    ADD_FAILURE() << "no album " << title << " by " << artist;
    return kz::Album(kz::AlbumData{});
  }
};

TEST_F(AlbumMergeTest, OnlyAlbumsOfTheSameLibraryAndTitleAreOfferedAndMergingWritesTheFiles) {
  // For Ada's "Blue" only Bo's album should be offered: its title differs in case alone. "Blue
  // Hours" merely begins the same way, and Fay's "Blue" lies in another folder library.
  music_.addFolder(
      "music",
      {{"Blue", "Ada"}, {"BLUE", "Bo"}, {"Blue Hours", "Cy"}, {"Unknown Album", "Dee"}, {"unknown album", "Eve"}});
  music_.addFolder("other", {{"Blue", "Fay"}});
  auto library = music_.appState->library();
  const auto blue = named("Blue", "Ada");
  const auto others = base::runSync(sameTitledAlbums(library, blue), 30s);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0]->artistName, "Bo");
  // Dee's and Eve's titles match when case is ignored, yet nothing is offered: "Unknown Album"
  // stands for a missing title, so sharing it does not make two albums the same.
  EXPECT_TRUE(base::runSync(sameTitledAlbums(library, named("Unknown Album", "Dee")), 30s).empty());

  // Stays empty until onMerged delivers the id of the merged album, which the wait below takes as
  // success. It is declared before the tester because the view's callback writes to it by
  // reference.
  std::optional<std::string> merged;
  view::Tester t(provided(view::Navigator{.initial = {.builder = [&](view::Context&) -> view::View {
                                            return SameTitledAlbums{.album = blue,
                                                                    .others = others,
                                                                    .onMerged = [&](std::string id) { merged = id; }};
                                          }},
                                          .root = true}),
                 {.size = {900, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("1 more album called Blue, by Bo")); }));
  // Taken before the dialog opens and compared twice: cancelling must leave the revision as it is,
  // and the real merge must raise it.
  const auto revision = music_.appState->revision();
  t.tap(By::text("Merge into one"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Merge into one album?")); }));
  t.settle();
  // Ada and Bo differ, so the album artist becomes Various Artists. The title to be written is
  // that of the album the notice belongs to, "Blue", not Bo's "BLUE".
  EXPECT_TRUE(
      t.exists(By::text("The 2 albums called Blue become one. This writes Various Artists as the album artist, "
                        "and Blue as the album, into the tags of every one of their tracks.")));
  EXPECT_TRUE(t.exists(By::textContaining("\u00B7 Ada")));
  EXPECT_TRUE(t.exists(By::textContaining("\u00B7 Bo")));
  t.tap(By::text("Cancel"));
  t.settle();
  EXPECT_EQ(music_.appState->revision(), revision);

  t.tap(By::text("Merge into one"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Merge")); }));
  t.settle();
  t.tap(By::text("Merge"));
  t.settle();
  // A failed merge says so in a toast, which goes again while the clock moves on: it is caught while it shows.
  std::optional<std::string> failure;
  // The wait ends on either outcome, so a failed merge stops the test at once with the toast's own
  // words instead of running into the time limit.
  ASSERT_TRUE(shows(t, [&] {
    t.advance(500ms);
    for (const auto& text : t.texts())
      if (text.starts_with("Merge failed")) failure = text;
    return merged.has_value() || failure.has_value();
  })) << ::testing::PrintToString(t.texts());
  ASSERT_FALSE(failure.has_value()) << *failure;
  EXPECT_GT(music_.appState->revision(), revision);
  for (const auto& each : {blue, others[0]}) {
    const auto tracks = base::runSync(library->tracksForAlbum(each->id), 30s);
    // The tag is read from the file on disk by mutagen, not through the library, so an answer the
    // library merely remembers cannot satisfy it. Python's print ends its output with a line
    // break, hence the one in the expected text.
    for (const auto& track : tracks)
      EXPECT_EQ(fixtures::mutagen(*track->file, "print(mutagen.File(path, easy=True)['albumartist'][0])"),
                "Various Artists\n");
  }
  // The merged album is asked for by the id that onMerged gave. The check is repeated until both
  // tracks, Ada's and Bo's, are found under that one id.
  ASSERT_TRUE(shows(t, [&] {
    const auto tracks = base::runSync(library->tracksForAlbum(*merged), 30s);
    return tracks.size() == 2;
  }));
}

/// A source that cannot merge albums, counting the merges asked of it all the same.
class UnmergingSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  // The count goes up before the call is passed on, so an attempt is recorded whatever the base
  // class then does with it.
  base::Task<kz::AlbumMerge> mergeAlbums(std::string albumId, std::vector<std::string> otherIds) override {
    ++merges;
    return FakeSource::mergeAlbums(std::move(albumId), std::move(otherIds));
  }
  int merges = 0;
};

/// Each album of the library with the ids of its tracks, for telling whether anything was merged.
std::vector<std::string> albumsAndTracks(const std::shared_ptr<core::CombinedBackend>& library,
                                         const std::vector<std::string>& ids) {
  // Each album gives one line, followed by an indented line per track. The lines stay in the order
  // the library returns them, and two snapshots are compared as they are, so a moved track or a
  // changed title or artist shows up as a difference.
  std::vector<std::string> out;
  for (const auto& each : base::runSync(library->albums(std::nullopt), 30s)) {
    out.push_back(each->id + " " + each->title + " by " + each->artistName);
    for (const auto& track : base::runSync(library->tracksForAlbum(each->id), 30s)) out.push_back("  " + track->id);
  }
  // These albums are asked for directly by id, so their tracks are part of the snapshot even when
  // the library's album list does not include them.
  for (const auto& id : ids) {
    out.push_back(id);
    for (const auto& track : base::runSync(library->tracksForAlbum(id), 30s)) out.push_back("  " + track->id);
  }
  return out;
}

TEST_F(AlbumMergeTest, ASourceThatCannotMergeSaysSoAndMergesNothing) {
  music_.addFolder("music", {{"Blue", "Ada"}});
  auto library = music_.appState->library();
  const auto source = std::make_shared<UnmergingSource>(
      std::vector<kz::Track>{kz::Track(kz::TrackData{.id = "t1", .title = "One", .albumId = "a1"}),
                             kz::Track(kz::TrackData{.id = "t2", .title = "Two", .albumId = "a2"})},
      "shelf", "s");
  // The local library stays in place and the source joins it under the key "s". That key is the
  // prefix of the album ids below: "s~a1" is album "a1" of this source.
  library->setSources(library->local(), {{"s", source}});
  const auto mine = kz::Album(kz::AlbumData{.id = "s~a1", .title = "Blue"});
  const auto theirs = kz::Album(kz::AlbumData{.id = "s~a2", .title = "blue"});
  const auto before = albumsAndTracks(library, {mine->id, theirs->id});
  // Guards against comparing two empty snapshots later: Ada's album and its track make 2 lines,
  // and the two source albums with one track each make 4 more, 6 in all.
  ASSERT_EQ(before.size(), 6U) << ::testing::PrintToString(before);
  bool merged = false;
  view::Tester t(provided(view::Navigator{.initial = {.builder = [&](view::Context&) -> view::View {
                                            return SameTitledAlbums{.album = mine,
                                                                    .others = {theirs},
                                                                    .onMerged = [&](std::string) { merged = true; }};
                                          }},
                                          .root = true}),
                 {.size = {900, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Merge into one")); }));
  t.tap(By::text("Merge into one"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Merging not available")); }));
  EXPECT_TRUE(t.exists(By::textContaining("Fake does not support merging albums through its API.")));
  t.tap(By::text("OK"));
  // Settling inside the check lets the dialog finish closing before its text is looked for again.
  ASSERT_TRUE(shows(t, [&] {
    t.settle();
    return !t.exists(By::text("Merging not available"));
  }));
  EXPECT_FALSE(merged);
  // The refusal has to come before the source is asked at all. An attempt that the source itself
  // turned down would also leave the snapshot unchanged, but would be counted here.
  EXPECT_EQ(source->merges, 0);
  EXPECT_EQ(albumsAndTracks(library, {mine->id, theirs->id}), before);
  // The notice stays on the page after the refusal, since the albums are still separate.
  EXPECT_TRUE(t.exists(By::text("Merge into one")));
}

}  // namespace
}  // namespace ui::editors
