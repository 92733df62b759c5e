// The Radios page over a real folder library: the cards and rows of saved radios with their art, the empty page, the
// order that follows the playlists', the keyboard's and assistive technology's way to start one, a change that
// cannot be saved, and the playing mark of a radio a book set aside.
#include <algorithm>

#include <gtest/gtest.h>

#include "base/sqlite.hpp"
#include "books/book.hpp"
#include "playback/service_fixture.hpp"
#include "shell/play_actions.hpp"
#include "state/saved_radios.hpp"
#include "support/temp_folder.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/radios/radios_screen.hpp"
#include "view/semantics.hpp"

namespace ui::radios {
namespace {

using namespace std::chrono_literals;
using view::By;

class RadiosPageTest : public ::testing::Test, public album::AlbumMusic {
 protected:
  view::View page() {
    if (!radios_) radios_ = base::make<state::SavedRadios>(music_.preferences());
    return view::ProvideService<state::SavedRadios>{.service = radios_, .child = provided(RadiosScreen{})};
  }

  state::SavedRadio radioOf(const kz::Album& album, std::vector<std::string> covers = {}) {
    auto [radio, made] = radios_->keep(
        *music_.appState->library(),
        kz::RadioSeed{.kind = kz::RadioKind::album, .id = album->id, .title = album->title, .thumb = album->thumb});
    EXPECT_TRUE(made);
    if (!covers.empty()) {
      base::runSync(radios_->remove(radio.id));
      radio.covers = std::move(covers);
      base::runSync(radios_->restore(radio));
    }
    return radio;
  }

  std::shared_ptr<state::SavedRadios> radios_;
};

TEST_F(RadiosPageTest, WithoutRadiosThePageSaysHowToMakeOne) {
  addAlbum("one", {{{"title", "Only"}, {"album", "Any"}, {"artist", "Ada"}}});
  view::Tester t(page(), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No radios yet")); })) << ::testing::PrintToString(t.texts());
}

TEST_F(RadiosPageTest, SavedRadiosShowAsCardsAndRowsByName) {
  const auto blue = addAlbum("blue", {{{"title", "B1"}, {"album", "Blue Hour"}, {"artist", "Ada"}}}, "blue");
  const auto red = addAlbum("red", {{{"title", "R1"}, {"album", "Red Sky"}, {"artist", "Ada"}}}, "red");
  const auto green = addAlbum("green", {{{"title", "G1"}, {"album", "緑の丘"}, {"artist", "Ada"}}}, "green");
  view::Tester t(page(), {.size = {1440, 900}});
  radioOf(red, {*red->thumb, *blue->thumb, *green->thumb});
  radioOf(blue);
  auto longNamed = radioOf(green);
  base::runSync(radios_->rename(longNamed.id, "緑の丘 and everything that sounds a little like it, on and on"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Red Sky radio")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("3")));
  EXPECT_EQ(t.all(By::text("Album radio")).size(), 3u);
  // By name ignoring case while the playlists keep no order of their own.
  EXPECT_LT(t.rectOf(By::text("Blue Hour radio")).x, t.rectOf(By::text("Red Sky radio")).x);
  // Each card's art is as wide as the card's title, selected or not: the selection's ring lies outside it.
  t.tap(By::text("Blue Hour radio"));
  t.settle();
  for (const auto* name : {"Blue Hour radio", "Red Sky radio"}) {
    const auto title = t.rectOf(By::text(name));
    const auto arts = t.all(By::type<RadioArt>());
    const auto art = std::find_if(arts.begin(), arts.end(), [&](const view::Element* e) {
      return e->globalRect().x < title.right() && title.x < e->globalRect().right();
    });
    ASSERT_NE(art, arts.end()) << name;
    EXPECT_DOUBLE_EQ((*art)->globalRect().x, title.x) << name;
    EXPECT_DOUBLE_EQ((*art)->globalRect().width, title.width) << name;
  }
  t.savePng("radios-grid-1440.png");
  t.resize({800, 600});
  t.settle();
  t.savePng("radios-grid-800.png");

  // The list remembers itself and shows the same radios as rows.
  t.tap(By::label("List"));
  ASSERT_TRUE(
      shows(t, [&] { return t.rectOf(By::text("Blue Hour radio")).y < t.rectOf(By::text("Red Sky radio")).y; }));
  EXPECT_FALSE(music_.settings->gridFor("radios", true));
  t.settle();
  t.savePng("radios-list-800.png");

  // A click selects; deleting from the menu takes the radio out.
  t.tap(By::text("Red Sky radio"));
  t.secondaryTap(By::text("Red Sky radio"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Delete")); }));
  t.tap(By::text("Delete"));
  ASSERT_TRUE(shows(t, [&] { return !t.exists(By::text("Red Sky radio")); }));
  EXPECT_EQ(radios_->all().size(), 2u);
}

/// The play actions' side of the screens: what they say (a radio that is still starting when the test ends may
/// still say something), and a name dialog that answers at once.
class Prompts final : public ::shell::PlayScreens {
 public:
  ::shell::PlayPrompts bind(view::Context&) override {
    return {.say = [said = said](std::string text, base::Duration) { said->push_back(std::move(text)); },
            .promptForName = [](std::string, std::string, std::string) { return typed(); }};
  }
  std::shared_ptr<std::vector<std::string>> said = std::make_shared<std::vector<std::string>>();

 private:
  static base::Task<std::optional<std::string>> typed() { co_return "Night drive"; }
};

/// The page over a real player (which plays into no device), with a toast host and the play actions' prompts.
class RadiosPlayTest : public playback::ServiceTest {
 protected:
  view::View page(std::shared_ptr<base::Preferences> preferences) {
    radios_ = base::make<state::SavedRadios>(std::move(preferences));
    return view::ProvideService<playback::PlayerService>{
        .service = service_,
        .child = view::ProvideService<::shell::PlayScreens>{
            .service = prompts_,
            .child = view::ProvideService<state::SavedRadios>{
                .service = radios_, .child = music_.provided(fx::UprightToasts{.child = RadiosScreen{}})}}};
  }

  state::SavedRadio radioOf(const kz::Album& album) {
    return radios_
        ->keep(
            *music_.music_.appState->library(),
            kz::RadioSeed{.kind = kz::RadioKind::album, .id = album->id, .title = album->title, .thumb = album->thumb})
        .first;
  }

  /// Tabs to the stop assistive technology reads as `label`; false when the cycle has no such stop.
  static bool tabTo(view::Tester& t, const std::string& label) {
    for (int i = 0; i < 40; ++i) {
      t.key("Tab");
      t.pump();
      if (const auto* focused = t.focusedSemantics(); focused && focused->label == label) return true;
    }
    return false;
  }

  album::AlbumMusic music_;
  std::shared_ptr<Prompts> prompts_ = std::make_shared<Prompts>();
  std::shared_ptr<state::SavedRadios> radios_;
};

TEST_F(RadiosPlayTest, TheKeyboardAndAssistiveTechnologyStartARadioAndReachItsMenu) {
  const auto blue = music_.addAlbum("blue", {{{"title", "B1"}, {"album", "Blue Hour"}, {"artist", "Ada"}}}, "blue");
  const auto red = music_.addAlbum("red", {{{"title", "R1"}, {"album", "Red Sky"}, {"artist", "Ada"}}}, "red");
  view::Tester t(page(music_.music_.preferences()), {.size = {1200, 800}});
  radioOf(blue);
  radioOf(red);
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Red Sky radio")); }));

  struct Case {
    const char* how;
    bool grid;
    std::function<void(view::Tester&, const std::string& label)> press;
  };
  const Case cases[] = {
      {"Enter on a card", true, [](view::Tester& t, const std::string&) { t.key("Return"); }},
      {"Space on a row", false, [](view::Tester& t, const std::string&) { t.key("space"); }},
      {"assistive press on a card", true,
       [](view::Tester& t, const std::string& label) { t.activate(By::label(label)); }},
      {"assistive press on a row", false,
       [](view::Tester& t, const std::string& label) { t.activate(By::label(label)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (t.exists(By::label(c.grid ? "Grid" : "List"))) t.tap(By::label(c.grid ? "Grid" : "List"));
    t.settle();
    for (const auto* name : {"Blue Hour radio", "Red Sky radio"}) {
      const std::string label = std::string(name) + ", Album radio";
      prompts_->said->clear();
      ASSERT_TRUE(tabTo(t, label)) << ::testing::PrintToString(t.tabCycle());
      c.press(t, label);
      ASSERT_TRUE(music_.shows(t, [&] { return !prompts_->said->empty(); }));
      EXPECT_EQ(prompts_->said->front(), "Starting " + std::string(name) + "…");
    }
  }
  // The player took the last one started, and its card shows it playing.
  ASSERT_TRUE(music_.shows(t, [&] { return service_->contextLabel() == "Red Sky radio"; }));
  t.tap(By::label("Grid"));
  t.advance(400ms);
  t.savePng("radios-live-card.png");

  // The menu key opens the focused radio's menu, as on an album card.
  ASSERT_TRUE(tabTo(t, "Blue Hour radio, Album radio"));
  t.key("Menu");
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Rename")));
  EXPECT_TRUE(t.exists(By::text("Unpin from sidebar")));
  t.key("Escape");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Rename")));
}

TEST_F(RadiosPlayTest, ARadioSetAsideForABookLosesItsPlayingMark) {
  const auto blue = music_.addAlbum("blue", {{{"title", "B1"}, {"album", "Blue Hour"}, {"artist", "Ada"}}}, "blue");
  const auto tale = music_.addAlbum("tale", {{{"title", "T1"}, {"album", "The Tale"}, {"artist", "Bo"}}}, "olive");
  view::Tester t(page(music_.music_.preferences()), {.size = {1200, 800}});
  radioOf(blue);
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Blue Hour radio")); }));
  const auto bars =
      By::matching([](const view::Element& e) { return e.view().as<fx::NowPlayingBars>() != nullptr; }, "playing bars");
  t.activate(By::label("Blue Hour radio, Album radio"));
  ASSERT_TRUE(music_.shows(t, [&] { return service_->contextLabel() == "Blue Hour radio" && t.exists(bars); }));

  // The book takes the player and the radio waits in the music queue it set aside: no view of it says it plays,
  // as a card or as a row.
  auto library = music_.music_.appState->library();
  const auto tracks = base::runSync(library->tracksForAlbum(tale->id));
  const auto book = books::Book::ofAlbum(tale, std::vector<kz::Track>(tracks.begin(), tracks.end()));
  ASSERT_TRUE(playback::await(service_->playBook(library, book, {}, {})));
  ASSERT_TRUE(music_.shows(t, [&] { return service_->playsBook() && !t.exists(bars); }));
  t.tap(By::label("List"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Blue Hour radio")));
  EXPECT_FALSE(t.exists(bars));
}

TEST_F(RadiosPlayTest, ARenameThatCannotBeSavedSaysSo) {
  support::TempFolder home;
  const auto file = home.path() / "preferences.db";
  auto preferences = base::runSync(base::Preferences::open(file));
  const auto blue = music_.addAlbum("blue", {{{"title", "B1"}, {"album", "Blue Hour"}, {"artist", "Ada"}}}, "blue");
  view::Tester t(page(preferences), {.size = {1200, 800}});
  radioOf(blue);
  base::runSync(preferences->flush());
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::text("Blue Hour radio")); }));
  // Another writer holds the file, so the store's write gives up once its wait for it runs out.
  auto other = base::Database::open(file);
  other.exec("BEGIN IMMEDIATE");

  t.secondaryTap(By::text("Blue Hour radio"));
  t.settle();
  t.tap(By::text("Rename"));
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::textContaining("Could not rename \"Blue Hour radio\": ")); }))
      << ::testing::PrintToString(t.texts());
  other.exec("ROLLBACK");
  // The new name holds for this run.
  EXPECT_TRUE(t.exists(By::text("Night drive")));
  t.settle();
  t.savePng("radios-rename-failed.png");
}

}  // namespace
}  // namespace ui::radios
