// Who took part in a track (its rows of credits), and an artist's tracks gathered from the albums it is credited on,
// over a real folder library of tagged files.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/tagged_library.hpp"
#include "ui/credits/artist_music.hpp"
#include "ui/credits/track_credits.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::credits {
namespace {

using namespace std::chrono_literals;
using kz::CreditRole;
using view::By;

// Flattens the credit rows into one string, so a single comparison covers captions, the order of
// rows and entries, and instruments. Each row reads "Caption: name name;", with "/instrument"
// after a name that has one. A track without rows gives an empty string.
std::string rowsText(const kz::Track& track) {
  std::string out;
  for (const auto& row : creditRows(track)) {
    out += row.caption + ":";
    for (const auto& entry : row.entries)
      out += " " + entry.who.name + (entry.instrument ? "/" + *entry.instrument : "");
    out += ";";
  }
  return out;
}

TEST(CreditRowsTest, ArtistsThenEachRoleOnceInDisplayOrder) {
  const auto track = [](std::vector<kz::ArtistRef> artists, std::vector<kz::Credit> credits) {
    return kz::Track(kz::TrackData{.id = "l~1", .artists = std::move(artists), .contributors = std::move(credits)});
  };
  // The same person in the same role twice, differing only in instrument: that difference is what
  // keeps the two apart from a plain duplicate below.
  const kz::Credit violin{CreditRole::performer, "Ann", std::nullopt, "violin"};
  const kz::Credit viola{CreditRole::performer, "Ann", std::nullopt, "viola"};
  const kz::Credit composer{CreditRole::composer, "Cy", std::nullopt, std::nullopt};
  EXPECT_EQ(rowsText(track({{"Ada"}}, {})), "Artist: Ada;");
  // The blank artist is dropped and two names remain, so the caption is plural. The violin credit
  // goes in twice and comes out once, while the viola credit stays because its instrument differs.
  // The composer is given after a performer but its row comes before.
  EXPECT_EQ(rowsText(track({{"Ada"}, {" "}, {"Bo"}}, {violin, composer, violin, viola})),
            "Artists: Ada Bo;Composer: Cy;Performer: Ann/violin Ann/viola;");
  EXPECT_EQ(rowsText(track({}, {})), "");
  // A composer alone still leaves the credits in doubt. A performer beside it, or a work even
  // without any contributor, settles that they are there.
  EXPECT_TRUE(mayLackCredits(track({}, {composer})));
  EXPECT_FALSE(mayLackCredits(track({}, {composer, violin})));
  EXPECT_FALSE(mayLackCredits(kz::Track(kz::TrackData{.work = "Quartet"})));
  // The work counts like a credit: one composer plus one work makes 2.
  EXPECT_EQ(creditCount(kz::Track(kz::TrackData{.contributors = {composer}, .work = "Quartet"})), 2u);
}

TEST(CreditRowsTest, TheDialogShowsTheWorkAndEveryRowAsPlainNamesForAnOpenedFile) {
  const auto track = kz::Track(kz::TrackData{
      .id = "o~1",
      .title = "Allegro con brio, a title long enough to need its second line in a dialog this narrow",
      .artists = {{"Wiener Philharmoniker"}, {"佐藤 健太郎"}},
      .contributors = {{CreditRole::conductor, "Carlos Kleiber"}, {CreditRole::performer, "Ann", {}, "violin"}},
      .work = "Symphony No. 5",
      .movementName = "Allegro con brio",
      .movementNumber = 1});
  // No app::AppState is provided around the dialog here, unlike in the test that reads a track
  // again, so the dialog has to manage with the track it is given.
  view::Tester t(fx::UprightToasts{.child = TrackCreditsDialog{.track = track}}, {.size = {800, 600}});
  t.pump();
  // Captions are shown in capitals, an instrument goes in brackets after its name, and movement
  // number 1 becomes the Roman numeral in "I. Allegro con brio" behind the work's title.
  for (const auto* text : {"ARTISTS", "CONDUCTOR", "PERFORMER", "Carlos Kleiber", "Ann (violin)",
                           "Symphony No. 5 \u00B7 I. Allegro con brio", "Close"})
    EXPECT_TRUE(t.exists(By::textContaining(text))) << text << ::testing::PrintToString(t.texts());
  t.savePng("credits-dialog.png");
}

TEST(ArtistMusicTest, AnArtistKnownOnlyByCreditsGetsTheTracksThatNameIt) {
  support::FolderLibrary music;
  const auto tags = [](std::string title, std::string composer) {
    return std::vector<std::pair<std::string, std::string>>{{"title", std::move(title)},
                                                            {"album", "Quartets"},
                                                            {"album_artist", "Ensemble Nord"},
                                                            {"artist", "Ensemble Nord"},
                                                            {"composer", std::move(composer)}};
  };
  // Both files share album and artist and differ only in composer. Cy Moll is neither artist nor
  // album artist, so only the composer tag of "First" leads to him.
  support::addTagged(music, "music", {{"q", tags("First", "Cy Moll")}, {"q", tags("Second", "Di Vale")}}, 1);
  auto library = music.appState->library();
  std::optional<kz::Artist> cy;
  for (const auto& artist : base::runSync(library->composers(std::nullopt), 30s))
    if (artist->name == "Cy Moll") cy = artist;
  ASSERT_TRUE(cy);
  const auto albums = base::runSync(albumsCreditedTo(library, *cy), 30s);
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0]->title, "Quartets");
  // The credited album holds two tracks, but only the one naming Cy Moll may come back: the
  // album's tracks have to be filtered one by one, not handed over whole.
  const auto tracks = base::runSync(tracksOfArtist(library, *cy), 30s);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]->title, "First");
}

TEST(CreditRowsTest, ATrackKeptWithItsComposersOnlyShowsItsFullCreditsOnceReadAgain) {
  support::FolderLibrary music;
  support::addTagged(music, "music",
                     {{"q",
                       {{"title", "First"},
                        {"album", "Quartets"},
                        {"artist", "Ensemble Nord"},
                        {"composer", "Cy Moll"},
                        {"performer", "Carlos Kleiber (piano)"},
                        {"work", "Quartet No. 1"}}}},
                     1);
  auto library = music.appState->library();
  const auto full = base::runSync(library->tracks(std::nullopt), 30s)[0];
  // The full track must carry more than its composer, or stripping the copy below would leave
  // nothing for the dialog to read back.
  ASSERT_GE(creditCount(full), 2u);
  // As a saved queue keeps it: the composer only.
  const auto kept = full.copyWith([](kz::TrackData& d) {
    // This edits the copy's data and leaves the full track alone. The id is not touched, so the
    // copy still names the same track of the library.
    std::erase_if(d.contributors, [](const kz::Credit& c) { return c.role != CreditRole::composer; });
    d.work.reset();
  });
  view::Tester t(
      view::ProvideService<app::AppState>{.service = music.appState, .child = TrackCreditsDialog{.track = kept}},
      {.size = {800, 600}});
  // The work was taken out of the kept copy, so its title can only show once the track has been
  // read again. Each check pumps a frame, because the new text has to be built before it can be
  // found.
  ASSERT_TRUE(base::runUntil(
      [&] {
        t.pump();
        return t.exists(By::textContaining("Quartet No. 1"));
      },
      30s))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Cy Moll")));
  EXPECT_TRUE(t.exists(By::text("Carlos Kleiber (piano)")));
}

}  // namespace
}  // namespace ui::credits
