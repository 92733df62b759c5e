// Separating a joined artist: the menu entries, the album artists an album gets, the dialog over a real folder
// library whose files take the new artists (a turned-off joined artist leaving its parts off), the separation kept
// on this device and undone, and a server whose second write fails.
#include "ui/editors/separate_artists.hpp"

#include <gtest/gtest.h>

#include "core/combined_backend.hpp"
#include "kz_core/metadata_edit.hpp"
#include "probes.hpp"
#include "state/artist_splits.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_source.hpp"
#include "support/library_page.hpp"
#include "support/tagged_library.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/navigator.hpp"

namespace ui::editors {
namespace {

using namespace std::chrono_literals;
using view::By;

// Reduces the entries to their labels, so that the number of entries and their order can be
// compared in one check.
std::vector<std::string> labelsOf(const std::vector<fx::FxMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.label);
  return out;
}

TEST(NewAlbumArtists, TheNamesTakeTheJoinedArtistsPlace) {
  const kz::Artist joined(kz::ArtistData{.id = "f~r1", .name = "Ann & Bo"});
  const std::vector<std::string> names{"Ann", "Bo"};
  const auto albumOf = [](std::vector<kz::ArtistRef> artists) {
    return kz::Album(kz::AlbumData{.artistName = "x", .artists = std::move(artists)});
  };
  // The joined artist stands alone, so the two names become the whole list.
  EXPECT_EQ(newAlbumArtists(albumOf({{.name = "Ann & Bo"}}), joined, names), names);
  // The match ignores case and outer spaces, as "ann & bo " shows, and the names go in where the
  // joined artist stood, leaving Cy in front.
  EXPECT_EQ(newAlbumArtists(albumOf({{.name = "Cy"}, {.name = "ann & bo "}}), joined, names),
            (std::vector<std::string>{"Cy", "Ann", "Bo"}));
  // Here the id finds the joined artist although the name differs. Bo is already on the album and
  // is not added twice, which leaves Bo, Ann.
  EXPECT_EQ(newAlbumArtists(albumOf({{.name = "Bo"}, {.name = "Other", .id = "f~r1"}}), joined, names),
            (std::vector<std::string>{"Bo", "Ann"}));
  // The joined artist is not among the album's artists, so there is no place to fill: the names
  // replace the whole list, and Cy and Dee drop out.
  EXPECT_EQ(newAlbumArtists(albumOf({{.name = "Cy"}, {.name = "Dee"}}), joined, names), names);

  // With `write` left at its default the separation stays on this device, and the text says what
  // other apps will go on showing.
  SeparationPlan plan{.artist = joined, .sourceName = "Shelf"};
  EXPECT_EQ(
      separationWhere(plan),
      "Shelf cannot change who a song is by, so Kestrune keeps this on this device. Other apps still show Ann & Bo.");
  // Writing to the source without touching files gives the "Saved on" text; the refresh warning
  // adds a second sentence to it.
  plan.write = true;
  plan.refreshWarning = true;
  EXPECT_EQ(separationWhere(plan), "Saved on Shelf. A full metadata refresh there puts the files\u2019 artists back.");
  // Writing to files takes precedence: `refreshWarning` is still set, yet its sentence no longer
  // appears.
  plan.toFiles = true;
  // A single track gets its own wording, "its one track", where two would read "its 2 tracks".
  plan.tracks = kz::TrackList({kz::Track(kz::TrackData{})});
  EXPECT_EQ(separationWhere(plan), "Written to the file of its one track.");
}

class SeparateArtistsTest : public support::LibraryPageTest {
 protected:
  // The menu entries and the dialog find the store of separations through the context, so it is
  // provided around the page, with the toasts' host outside it.
  view::View around(view::View child) override {
    child = view::ProvideService<state::ArtistSplits>{.service = splits_, .child = std::move(child)};
    return fx::UprightToasts{.child = std::move(child)};
  }

  // Reads the library anew on each call, so it can be polled until a rebuild has brought in an
  // artist. Gives nothing if no name matches exactly.
  std::optional<kz::Artist> artistNamed(const std::string& name) {
    for (const auto& each : base::runSync(music_.appState->library()->artists(std::nullopt)))
      if (each->name == name) return each;
    return std::nullopt;
  }

  // Builds a page that asks for the artist's menu entries and returns them. The entries exist once
  // `pump` has built the page, and their callback stores the new names in `separated_`. The key
  // changes with each call, "round 1" and then "round 2", so a later call gets a fresh page that
  // reads the current state and not the one kept from before.
  std::vector<fx::FxMenuEntry> entriesFor(view::Tester& t, const kz::Artist& artist) {
    std::vector<fx::FxMenuEntry> entries;
    t.setRoot(provided(view::View(view::Navigator{.initial = {.builder = [&, artist](view::Context&) -> view::View {
                                                    return Probe{.use = [&, artist](view::Context& c) {
                                                      entries = separateArtistEntries(
                                                          c, artist, [this](std::vector<std::string> names) {
                                                            separated_ = names;
                                                          });
                                                    }};
                                                  }},
                                                  .root = true})
                           .keyed("round " + std::to_string(++rounds_))));
    t.pump();
    return entries;
  }

  // Shared between the page and the test, so a test can check directly what the dialog stored.
  std::shared_ptr<state::ArtistSplits> splits_ = base::make<state::ArtistSplits>(music_.preferences());
  // Stays empty until a separation has succeeded, which makes it both the signal to wait for and
  // the sign that a failed one did not report success.
  std::optional<std::vector<std::string>> separated_;
  int rounds_ = 0;
};

TEST_F(SeparateArtistsTest, AFolderArtistIsWrittenIntoTheFilesAndItsTurnedOffStateMovesToTheParts) {
  // Track artist and album artist both carry the joined name, so the separation has to change two
  // lists in the file.
  const auto tags = [](std::string title) {
    return std::vector<std::pair<std::string, std::string>>{
        {"title", std::move(title)}, {"album", "Duets"}, {"album_artist", "Ann & Bo"}, {"artist", "Ann & Bo"}};
  };
  support::addTagged(music_, "music", {{"d", tags("One")}, {"d", tags("Two")}}, 1);
  const auto joined = artistNamed("Ann & Bo");
  ASSERT_TRUE(joined);
  // Turned off before the separation, under the joined artist's own id and library, so that there
  // is a state to hand over to Ann and Bo.
  turnedOff()->set(
      {{.kind = kz::ItemKind::artist, .id = (*joined)->id, .name = "Ann & Bo", .library = (*joined)->library.id}},
      true);
  view::Tester t(view::Box{}, {.size = {900, 600}});
  auto entries = entriesFor(t, *joined);
  ASSERT_EQ(labelsOf(entries), std::vector<std::string>{"Separate artists\u2026"});
  entries[0].onTap();
  // The library is made of files, so the dialog announces writing to them and counts the joined
  // artist's two tracks.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Written to the files of its 2 tracks.")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Ann")));
  EXPECT_TRUE(t.exists(By::text("Bo")));
  t.settle();
  // Read before the write, so that a higher value afterwards shows the lists were told to reload.
  const auto revision = music_.appState->revision();
  t.tap(By::text("Separate"));
  // The folder's rebuild after the write runs on the library's own timers.
  ASSERT_TRUE(shows(t, [&] {
    // Each poll moves the clock by half a second; without that the timers behind the rebuild would
    // not run and the wait could not end.
    t.advance(500ms);
    return separated_.has_value();
  })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(*separated_, (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_GT(music_.appState->revision(), revision);
  // Each file takes both lists of names; its display lines, which name the same artists, stay.
  for (const auto& track : base::runSync(music_.appState->library()->tracks(std::nullopt))) {
    // Prints the track artists and then the album artists, names joined by a bar and the two lists
    // by a space, so a finished file reads "Ann|Bo Ann|Bo" and a line break.
    const std::string read = "f = mutagen.File(path); print('|'.join(f['ARTISTS']), '|'.join(f['ALBUMARTISTS']))";
    EXPECT_TRUE(shows(t, [&] {
      t.advance(50ms);
      return fixtures::mutagen(*track->file, read) == "Ann|Bo Ann|Bo\n";
    })) << fixtures::mutagen(*track->file, "print(mutagen.File(path).pprint())");
  }
  // The joined artist is on again and each part is off.
  EXPECT_FALSE(turnedOff()->isOff(kz::ItemKind::artist, (*joined)->id));
  // The parts enter the library with its rebuild; waiting for both keeps the lookups below from
  // dereferencing an empty result.
  ASSERT_TRUE(shows(t, [&] { return artistNamed("Ann") && artistNamed("Bo"); }));
  EXPECT_TRUE(turnedOff()->isOff(kz::ItemKind::artist, (*artistNamed("Ann"))->id));
  EXPECT_TRUE(turnedOff()->isOff(kz::ItemKind::artist, (*artistNamed("Bo"))->id));
}

/// A server that cannot store artists, or that stores them and refuses its second write.
class ArtistServer : public support::FakeSource {
 public:
  explicit ArtistServer(bool edits) : FakeSource({}, "shelf", "s"), edits_(edits) {}
  std::string displayName() const override { return "Shelf"; }
  std::vector<kz::Library> libraries() const override { return {{"s~lib", "Music"}}; }
  // An empty set means the server cannot store artists, which makes the dialog keep the separation
  // on this device. Otherwise albums offer their album artist and other kinds their artist.
  std::set<kz::MetadataField> editableFields(kz::ItemKind kind) const override {
    if (!edits_) return {};
    return {kind == kz::ItemKind::album ? kz::MetadataField::albumArtist : kz::MetadataField::artist};
  }
  // The two albums need different lists after the separation: Ann, Bo for the first and Cy, Ann,
  // Bo for the second. One edit cannot cover both, so there are two writes and the second can
  // fail.
  base::Task<kz::AlbumList> albumsForArtist(std::string) override {
    co_return kz::AlbumList(
        {kz::Album(kz::AlbumData{.id = "a1", .artistName = "Ann & Bo", .library = {"lib", "Music"}}),
         kz::Album(kz::AlbumData{.id = "a2",
                                 .artistName = "Cy",
                                 .artists = {{.name = "Cy"}, {.name = "Ann & Bo"}},
                                 .library = {"lib", "Music"}})});
  }
  // No tracks, so the writes the test counts are those for the albums.
  base::Task<kz::TrackList> tracksForArtist(std::string) override { co_return kz::TrackList(); }
  base::Task<std::optional<kz::Artist>> artistNamed(std::string, kz::Library) override { co_return std::nullopt; }
  // The edit is stored before the refusal, so `edits` counts attempts: after the failure it holds
  // two, of which the first went through.
  base::Task<> updateMetadata(kz::MetadataEdit edit) override {
    edits.push_back(edit);
    if (edits.size() == 2) throw std::runtime_error("Shelf refused the edit.");
    co_return;
  }
  std::vector<kz::MetadataEdit> edits;

 private:
  bool edits_;
};

TEST_F(SeparateArtistsTest, AFailedWriteKeepsTheDialogOpenAndTheListsFollowWhatWasWritten) {
  music_.addFolder("empty", {});
  auto server = std::make_shared<ArtistServer>(true);
  auto library = music_.appState->library();
  library->setSources(library->local(), {{"s", server}});
  // The artist carries the prefixed ids "s~r1" and "s~lib", as the library hands them out, while
  // the server's own albums use plain ones.
  const kz::Artist joined(kz::ArtistData{.id = "s~r1", .name = "Ann & Bo", .library = {"s~lib", "Music"}});
  view::Tester t(view::Box{}, {.size = {900, 600}});
  auto entries = entriesFor(t, joined);
  ASSERT_FALSE(entries.empty());
  entries[0].onTap();
  // The exact text also shows that no warning about a metadata refresh was added for this server.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Saved on Shelf.")); })) << ::testing::PrintToString(t.texts());
  const auto revision = music_.appState->revision();
  t.tap(By::text("Separate"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("Could not separate: ")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Could not separate: Shelf refused the edit.")));
  ASSERT_EQ(server->edits.size(), 2u);
  // The edits arrive in the order of the albums and with the server's plain ids; the refused one
  // is the second.
  EXPECT_EQ(server->edits[0].ids, std::vector<std::string>{"a1"});
  EXPECT_EQ(server->edits[1].ids, std::vector<std::string>{"a2"});
  // The first group stays written, and the lists hear of it.
  EXPECT_GT(music_.appState->revision(), revision);
  // The callback did not run, as the separation is not complete, and the button is still there for
  // another attempt.
  EXPECT_FALSE(separated_);
  EXPECT_TRUE(t.exists(By::text("Separate")));
}

// Follows a separation through its whole life on a server that stores no artists: offered, kept in
// `splits_`, shown as undoable, and undone.
TEST_F(SeparateArtistsTest, ASeparationKeptOnThisDeviceIsUndoneFromTheMenu) {
  music_.addFolder("empty", {});
  auto server = std::make_shared<ArtistServer>(false);
  auto library = music_.appState->library();
  library->setSources(library->local(), {{"s", server}});
  // Joined by a slash here, not an ampersand, and still expected to fall into Ann and Bo.
  const kz::Artist joined(kz::ArtistData{.id = "s~r1", .name = "Ann / Bo", .library = {"s~lib", "Music"}});
  view::Tester t(view::Box{}, {.size = {900, 600}});
  EXPECT_TRUE(splits_->all().empty());
  auto entries = entriesFor(t, joined);
  ASSERT_EQ(labelsOf(entries), std::vector<std::string>{"Separate artists\u2026"});
  entries[0].onTap();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("so Kestrune keeps this on this device")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text(
      "Shelf cannot change who a song is by, so Kestrune keeps this on this device. Other apps still show Ann / Bo.")));
  t.tap(By::text("Separate"));
  // The callback comes after the tap, so the wait moves the clock a little on each poll until the
  // names arrive.
  ASSERT_TRUE(shows(t, [&] {
    t.advance(50ms);
    return separated_.has_value();
  }));
  // Nothing may reach the server: it offers no field that could be edited.
  EXPECT_TRUE(server->edits.empty());
  // The separation is stored under the artist's prefixed id, which is also how it is looked up and
  // removed.
  ASSERT_TRUE(splits_->isSplit("s~r1"));
  const auto split = splits_->all().at("s~r1");
  ASSERT_EQ(split.names.size(), 2u);
  // Just the name is set on each part, which fits a server that finds no artist of its own called
  // Ann or Bo.
  EXPECT_EQ(split.names[0], (kz::SplitName{.name = "Ann"}));
  EXPECT_EQ(split.names[1], (kz::SplitName{.name = "Bo"}));

  // The entries have to be built again, since the earlier ones were made before the artist was
  // separated.
  entries = entriesFor(t, joined);
  ASSERT_EQ(labelsOf(entries), std::vector<std::string>{"Undo separation"});
  // Undo opens no dialog and needs no waiting: the separation is gone as soon as the tap returns.
  entries[0].onTap();
  EXPECT_FALSE(splits_->isSplit("s~r1"));
  // With nothing stored the menu is back at its first state, so the artist can be separated once
  // more.
  EXPECT_TRUE(labelsOf(entriesFor(t, joined)) == std::vector<std::string>{"Separate artists\u2026"});
}

}  // namespace
}  // namespace ui::editors
