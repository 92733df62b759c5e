// An artist's genres: how the albums' spellings gather under one genre, what each album carries after a choice (and
// which albums are left alone), the alert for sources that cannot take genres, and the dialog saving into real FLAC
// files of a folder library, read back by mutagen, also when a write fails part of the way.
#include "ui/info/artist_genres.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "kz_core/genre_key.hpp"
#include "support/library_page.hpp"
#include "support/tagged_library.hpp"
#include "ui/fx/buttons.hpp"
#include "view/navigator.hpp"
#include "view/testing/tester.hpp"

namespace ui::info {
namespace {

using namespace std::chrono_literals;
using view::By;

kz::Album albumOf(std::string id, std::vector<std::string> genres) {
  kz::AlbumData data{.id = std::move(id), .title = "T", .artistName = "Ada"};
  data.genres = std::move(genres);
  return kz::Album(std::move(data));
}

TEST(ArtistGenres, SpellingsOfOneGenreGatherUnderItsMostUsedAndCountEachAlbumOnce) {
  const auto present = presentGenres({albumOf("a", {"Hip-Hop", "Rock & Roll"}), albumOf("b", {" hip hop "}),
                                      albumOf("c", {"Hip-Hop", "HIP-HOP"}), albumOf("d", {"!!!", "rock and roll"})});
  std::vector<std::tuple<std::string, std::string, std::size_t>> got;
  for (const auto& [key, genre] : present) got.emplace_back(key, genre.name, genre.albums);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, std::size_t>>{{"hiphop", "Hip-Hop", 3},
                                                                                 {"rockandroll", "Rock & Roll", 2}}));
}

TEST(ArtistGenres, AnAlbumKeepsWhatTheUserLeftAloneAndIsWrittenOnlyWhenItsGenresChange) {
  struct Case {
    std::string name;
    std::vector<std::string> stored;
    GenreChoice choice;
    std::optional<std::vector<std::string>> after;
  };
  const std::vector<Case> cases{
      {"taking off removes every spelling",
       {"Hip-Hop", "Rock", "hip hop"},
       {.takenOff = {"hiphop"}},
       std::vector<std::string>{"Rock"}},
      {"an album without the genre is left alone", {"Rock"}, {.takenOff = {"hiphop"}}, std::nullopt},
      {"two spellings of a kept genre stay", {"Jazz", "jazz"}, {.takenOff = {"rock"}}, std::nullopt},
      {"a written album keeps the first spelling of each genre",
       {"Jazz", "jazz"},
       {.added = {{"rock", "Rock"}}},
       std::vector<std::string>{"Jazz", "Rock"}},
      {"an added genre the album has adds nothing", {"ROCK"}, {.added = {{"rock", "Rock"}}}, std::nullopt},
      {"genres without letters all stay",
       {"!!!", "Rock", "???"},
       {.takenOff = {"rock"}},
       std::vector<std::string>{"!!!", "???"}},
      {"genres without letters are no change", {"!!!", "???"}, {.added = {}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(genresAfter(albumOf("x", c.stored), c.choice), c.after) << c.name;
}

TEST(ArtistGenres, TheAlertNamesTheSourcesThatCannotTakeGenres) {
  EXPECT_EQ(notEditableText({"Plex"}),
            "Plex cannot change genres through its API. Edit the tags in the files and rescan.");
  EXPECT_EQ(notEditableText({"Plex", "Emby"}),
            "Plex and Emby cannot change genres through their APIs. Edit the tags in the files and rescan.");
}

/// A button that opens the dialog for the albums and keeps its answer.
struct Opener {
  std::vector<kz::Album> albums;
  std::optional<bool>* answer;
  std::shared_ptr<view::StateBase> createState() const;
};

class OpenerState final : public view::State<Opener> {
 protected:
  view::View build(view::Context&) override {
    return fx::FxPill{.label = "Open", .onTap = [this] { base::spawn(open()); }};
  }

 private:
  base::Task<> open() {
    auto* answer = view().answer;
    *answer = co_await showArtistGenres(context(), view().albums, "Ada", {"Blues", "Bossa", "Rock"});
  }
};

std::shared_ptr<view::StateBase> Opener::createState() const { return base::make<OpenerState>(); }

class ArtistGenresDialogTest : public support::LibraryPageTest {
 protected:
  /// Four albums by Ada, one track each: "One" Rock, "Two" rock, "Three" Jazz, "Four" Blues.
  std::vector<kz::Album> addAlbums() {
    support::addTagged(music_, "music",
                       {{"One", {{"title", "a"}, {"album", "One"}, {"artist", "Ada"}, {"genre", "Rock"}}},
                        {"Two", {{"title", "b"}, {"album", "Two"}, {"artist", "Ada"}, {"genre", "rock"}}},
                        {"Three", {{"title", "c"}, {"album", "Three"}, {"artist", "Ada"}, {"genre", "Jazz"}}},
                        {"Four", {{"title", "d"}, {"album", "Four"}, {"artist", "Ada"}, {"genre", "Blues"}}}},
                       4);
    std::vector<kz::Album> out;
    for (const auto* title : {"One", "Two", "Three", "Four"})
      for (const auto& album : base::runSync(music_.appState->library()->albums(std::nullopt)))
        if (album->title == title) out.push_back(album);
    EXPECT_EQ(out.size(), 4u);
    return out;
  }

  std::filesystem::path trackFile(const std::string& album) {
    for (const auto& entry : std::filesystem::directory_iterator(music_.folder() / "music" / album))
      if (entry.path().extension() == ".flac") return entry.path();
    ADD_FAILURE() << album;
    return {};
  }

  std::string genres(const std::string& album) {
    return fixtures::mutagen(trackFile(album),
                             "import mutagen\nf = mutagen.File(path)\nprint('|'.join(f.get('genre') or []), end='')");
  }

  static std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  view::View dialogOver(std::vector<kz::Album> albums) {
    view::View opener = Opener{.albums = std::move(albums), .answer = &answer_};
    return provided(view::Navigator{.initial = {.builder = [opener](view::Context&) { return opener; }}, .root = true});
  }

  /// Takes Jazz off every album and adds Blues to every album.
  void choose(view::Tester& t) {
    t.tap(By::label("Take off every album").within(By::key("jazz")));
    t.enterText(By::label("Add a genre to every album"), "blues");
    t.key("Return");
    t.pump();
  }

  /// Until the dialog has closed and answered: the writes run on the real loop, the closing fade on the test clock.
  bool closes(view::Tester& t) {
    for (int i = 0; i < 600 && !answer_; ++i) {
      base::runUntil([] { return false; }, 50ms);
      t.advance(50ms);
    }
    return answer_.has_value();
  }

  std::optional<bool> answer_;
};

TEST_F(ArtistGenresDialogTest, SavingWritesOnlyTheAlbumsWhoseGenresChange) {
  const auto albums = addAlbums();
  const auto four = bytesOf(trackFile("Four"));
  const auto fourTime = std::filesystem::last_write_time(trackFile("Four"));
  view::Tester t(dialogOver(albums), {.size = {1000, 800}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Genres for Ada")); }));
  EXPECT_TRUE(t.exists(By::text("Changes apply to all 4 of their albums. Each album keeps its other genres.")));
  EXPECT_TRUE(t.exists(By::text("2/4")));  // Rock, on two albums in two spellings
  choose(t);
  // Blues is on one album: adding it puts it on the others, spelled as there, so its count is every album.
  EXPECT_EQ(t.count(By::text("4/4")), 1u);
  EXPECT_TRUE(t.exists(By::label("Keep")));
  t.tap(By::text("Save"));
  ASSERT_TRUE(closes(t));
  EXPECT_EQ(answer_, true);
  EXPECT_EQ(genres("One"), "Rock|Blues");
  EXPECT_EQ(genres("Two"), "rock|Blues");
  EXPECT_EQ(genres("Three"), "Blues");
  EXPECT_EQ(bytesOf(trackFile("Four")), four);
  EXPECT_EQ(std::filesystem::last_write_time(trackFile("Four")), fourTime);
  // The lists follow the files.
  EXPECT_TRUE(base::runUntil(
      [&] {
        for (const auto& album : base::runSync(music_.appState->library()->albums(std::nullopt)))
          if (album->title == "Three") return album->genres == std::vector<std::string>{"Blues"};
        return false;
      },
      30s));
}

TEST_F(ArtistGenresDialogTest, OneAlbumIsTheirAlbumAndItsChipsCountNothing) {
  const auto albums = addAlbums();
  view::Tester t(dialogOver({albums[0]}), {.size = {1000, 800}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Genres for Ada")); }));
  EXPECT_TRUE(t.exists(By::text("Changes apply to their album. Each album keeps its other genres.")));
  EXPECT_TRUE(t.exists(By::text("Rock")));
  EXPECT_FALSE(t.exists(By::text("1/1")));
  // Only punctuation adds nothing, and nothing changed leaves Save off.
  t.enterText(By::label("Add a genre to every album"), "?!");
  t.key("Return");
  t.tap(By::text("Save"));
  t.pump();
  EXPECT_FALSE(answer_.has_value());
}

TEST_F(ArtistGenresDialogTest, AFailedWriteStaysOpenWithItsErrorAndTheAlbumsWrittenShowTheirGenres) {
  const auto albums = addAlbums();
  view::Tester t(dialogOver(albums), {.size = {1000, 800}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Genres for Ada")); }));
  choose(t);
  std::filesystem::remove(trackFile("Two"));  // the second album's write cannot land
  const int revision = music_.appState->revision();
  t.tap(By::text("Save"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("Save failed: ")); }));
  // The screens hear of the album written before the failure, as of any edit.
  EXPECT_GT(music_.appState->revision(), revision);
  EXPECT_FALSE(answer_.has_value());
  EXPECT_TRUE(t.exists(By::text("Save")));
  EXPECT_EQ(genres("One"), "Rock|Blues");
  EXPECT_EQ(genres("Three"), "Jazz");
  EXPECT_TRUE(base::runUntil(
      [&] {
        for (const auto& album : base::runSync(music_.appState->library()->albums(std::nullopt)))
          if (album->title == "One") return album->genres == std::vector<std::string>{"Rock", "Blues"};
        return false;
      },
      30s));
  t.tap(By::text("Cancel"));
  ASSERT_TRUE(closes(t));
  EXPECT_EQ(answer_, false);
}

}  // namespace
}  // namespace ui::info
