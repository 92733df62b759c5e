// "Found in…" over a real folder library and its playlists store: the playlists holding an album's or a track's
// items with their counts, a row opening the playlist's page, and a load of the playlists that fails.
#include "ui/editors/found_in.hpp"

#include <gtest/gtest.h>

#include "core/combined_backend.hpp"
#include "probes.hpp"
#include "state/playlists_store.hpp"
#include "support/fake_source.hpp"
#include "support/library_page.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/shell/screens.hpp"
#include "view/navigator.hpp"
#include "view/text.hpp"

namespace ui::editors {
namespace {

using namespace std::chrono_literals;
using view::By;

class FoundInTest : public support::LibraryPageTest {
 protected:
  // Supplies the services the dialog looks up from its context: the playlists store it reads, and
  // the screens it opens a playlist with. Toasts go outermost, around both.
  view::View around(view::View child) override {
    auto screens = std::make_shared<shell::Screens>();
    // Writes its arguments out as text, so a test can read from the page which playlist was opened
    // and how many tracks were highlighted, as in "Page of Only red with 1".
    screens->playlistPage = [](view::Context&, kz::Playlist playlist, std::optional<std::set<std::string>> highlight) {
      return view::View(
          view::Text{"Page of " + playlist->title + (highlight ? " with " + std::to_string(highlight->size()) : ""),
                     theme::builtInTheme().body});
    };
    child = view::ProvideService<shell::Screens>{.service = screens, .child = std::move(child)};
    child = view::ProvideService<state::PlaylistsStore>{.service = store_, .child = std::move(child)};
    return fx::UprightToasts{.child = std::move(child)};
  }

  // The dialog is opened from a button below the navigator, so its context can reach the navigator
  // that the playlist's page is opened on.
  view::View opener(std::function<void(view::Context&)> open) {
    return provided(view::Navigator{
        .initial = {.builder = [open](view::Context&) -> view::View { return Opener{.open = open}; }}, .root = true});
  }

  // Built from the preferences of the base class's `music_`, which exists by then because base
  // classes are constructed before members.
  std::shared_ptr<state::PlaylistsStore> store_ = base::make<state::PlaylistsStore>(music_.preferences());
};

TEST_F(FoundInTest, ListsThePlaylistsHoldingAnAlbumOrATrackAndOpensOne) {
  music_.addFolder("music", {{"Blue", "Ada"}, {"Red", "Bo"}});
  auto library = music_.appState->library();
  auto tracks = base::runSync(library->tracks(std::nullopt)).toVector();
  // Puts Blue at 0 and Red at 1, whatever order the library returns them in.
  std::sort(tracks.begin(), tracks.end(), [](auto& a, auto& b) { return a->title < b->title; });
  const auto& blue = tracks[0];
  const auto& red = tracks[1];
  // Three entries, two of them Blue: the album is therefore counted as 2 of 3, while the size of
  // the playlist is 3.
  base::runSync(store_->create(library, "Twice", std::nullopt, {blue->id, blue->id, red->id}), 30s);
  base::runSync(store_->create(library, "Only red", std::nullopt, {red->id}), 30s);
  base::runSync(store_->create(library, "Empty", std::nullopt, {}), 30s);

  {
    // Asks by album: the album's id is given and the set of track ids stays empty.
    view::Tester t(opener([&](view::Context& c) { base::spawn(showFoundIn(c, *blue->albumId, "Blue", {}, {})); }),
                   {.size = {900, 700}});
    t.pump();
    t.tap(By::text("Open"));
    // A row can appear while other playlists are still being looked through, so the wait also asks
    // for the progress text to be gone. Otherwise the checks for absent playlists could pass too
    // early.
    ASSERT_TRUE(shows(t, [&] {
      return t.exists(By::text("Twice")) && !t.exists(By::textContaining("looked through"));
    })) << ::testing::PrintToString(t.texts());
    // An album's track that stands twice counts twice.
    EXPECT_TRUE(t.exists(By::text("2 of its 3 tracks")));
    t.settle();
    EXPECT_FALSE(t.exists(By::text("Only red")));
    EXPECT_FALSE(t.exists(By::text("Empty")));
    t.tap(By::text("Twice"));
    t.settle();
    // The exact text shows that no highlight was passed: with one, the page would add "with" and a
    // number.
    ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Page of Twice")); })) << ::testing::PrintToString(t.texts());
  }
  // For a track: its playlists with their sizes, and the page highlights it.
  view::Tester t(
      opener([&](view::Context& c) { base::spawn(showFoundIn(c, std::nullopt, red->title, {}, {red->id})); }),
      {.size = {900, 700}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Only red")); })) << ::testing::PrintToString(t.texts());
  // For a track the rows show the size of the whole playlist and not the number of hits: 1 for
  // "Only red", 3 for "Twice", though Red stands there once.
  EXPECT_TRUE(t.exists(By::text("1 tracks")));
  EXPECT_TRUE(t.exists(By::text("3 tracks")));
  t.tap(By::text("Only red"));
  t.settle();
  // The one id the dialog was asked about is passed on as the highlight.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Page of Only red with 1")); }));
}

/// A server whose playlists cannot be read.
class NoPlaylists : public support::FakeSource {
 public:
  NoPlaylists() : FakeSource({}, "shelf", "s") {}
  // There is no co_await or co_return in this body, so it is no coroutine: the exception leaves
  // the call itself, before a task exists to carry it.
  base::Task<kz::PlaylistList> playlists() override { throw std::runtime_error("Shelf did not answer."); }
};

TEST_F(FoundInTest, AFailedLoadEndsTheSpinnerWithItsText) {
  music_.addFolder("empty", {});
  auto library = music_.appState->library();
  // Without the folder library the failing server is the sole source, so no other playlists can
  // hide the failure.
  library->setSources(nullptr, {{"s", std::make_shared<NoPlaylists>()}});
  const kz::Track loose(kz::TrackData{.id = "s~t1", .title = "Loose"});
  view::Tester t(opener([&](view::Context& c) { base::spawn(showFoundIn(c, std::nullopt, "Loose", {}, {loose->id})); }),
                 {.size = {900, 700}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("Could not load the playlists: ")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::textContaining("Shelf did not answer.")));
  // The error text must replace the loading state, so both the spinner's label and the spinner
  // itself have to be gone.
  EXPECT_FALSE(t.exists(By::text("Loading playlists")));
  EXPECT_FALSE(t.exists(By::type<fx::FxSpinner>()));
}

}  // namespace
}  // namespace ui::editors
