// The settings window over real settings in a preferences store and a real application state over a folder:
// search and going to a hit, changes that take effect, count and reset, the Modified filter, coming back where the
// last window was left, and the rows' controls.
#include "ui/settings/settings_window.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "cast/test_speaker.hpp"
#include "playback/player_service.hpp"
#include "state/turned_off.hpp"
#include "support/folder_library.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace settings {
namespace {

using view::By;
using view::View;

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forgetSettingsPlace();
    library_.open();
    turnedOff_ = base::make<state::TurnedOff>(library_.preferences());
  }

  View window(SettingsOpening opening = {}) {
    return services([opening](view::Context&) { return View(SettingsDialog{.opening = opening}); });
  }

  /// The services and the window's root navigator, with the page `first` makes at the bottom.
  View services(std::function<View(view::Context&)> first) {
    auto settings = library_.settings;
    auto app = library_.appState;
    auto off = turnedOff_;
    return view::ProvideService<app::AppState>{
        .service = app,
        .child = view::ProvideService<state::AppSettings>{
            .service = settings,
            .child = view::ProvideService<state::TurnedOff>{
                .service = off,
                .child =
                    view::Overlay{.child = view::Navigator{.initial = {.builder = std::move(first)}, .root = true}}}}};
  }

  static void settle(view::Tester& t) { t.advance(base::Duration(400), base::Duration(100)); }

  /// The top of a text on screen.
  static double topOf(view::Tester& t, const std::string& text) { return t.rectOf(By::text(text)).y; }

  /// Whether a subsection of the page list is the selected one.
  static bool selected(view::Tester& t, const std::string& group) {
    for (auto* element : t.all(By::label(group)))
      if (element->semantics() && element->semantics()->selected == std::optional<bool>(true)) return true;
    return false;
  }

  support::FolderLibrary library_;
  std::shared_ptr<state::TurnedOff> turnedOff_;
};

TEST_F(SettingsWindowTest, SearchRanksTitleHitsFirstAndEnterGoesToTheRow) {
  view::Tester t(window(), {.size = {1440, 900}});
  settle(t);
  t.enterText(By::label("Search settings"), "  QUEUE   clear ");
  settle(t);
  // The results replace the page list, best first.
  ASSERT_TRUE(t.exists(By::textContaining("Clear the queue when playing")));
  const auto results = t.all(By::textContaining("Playback · Queue"));
  ASSERT_FALSE(results.empty());
  EXPECT_FALSE(t.exists(By::label("Audio")));

  EXPECT_TRUE(t.key("Return"));
  settle(t);
  // The hit's page is open, the query cleared and the page list back; the row is in view.
  EXPECT_TRUE(
      t.exists(By::text("What playing does to the queue, where tracks and books pick up again, where your "
                        "listens are sent, and lyrics.")));
  EXPECT_TRUE(t.exists(By::label("Audio")));
  const auto row = t.rectOf(By::text("Clear the queue when playing"));
  EXPECT_GT(row.y, 0);
  EXPECT_LT(row.bottom(), 900);

  // A query of spaces only is no query; one that matches nothing says so, and Enter then does nothing.
  t.enterText(By::label("Search settings"), "zzzz");
  settle(t);
  EXPECT_TRUE(t.exists(By::text("No setting matches \u201Czzzz\u201D")));
  t.key("Return");
  settle(t);
  EXPECT_TRUE(t.exists(By::text("No setting matches \u201Czzzz\u201D")));
}

TEST_F(SettingsWindowTest, LaunchAtStartupAsksEachTimeWhetherThisCopyIsInstalled) {
  bool installed = false;
  SettingsOpening opening;
  opening.facts.trayStarted = true;
  opening.facts.installedNow = [&installed] { return installed; };
  view::Tester t(window(opening), {.size = {1440, 900}});
  settle(t);
  t.enterText(By::label("Search settings"), "autostart");
  settle(t);
  ASSERT_TRUE(t.exists(By::textContaining("Launch at startup")));
  t.key("Return");
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Only an installed copy of Kestrune can start with your computer.")));
  t.tap(By::label("Launch at startup"));
  settle(t);
  EXPECT_FALSE(library_.settings->launchAtLogin());

  // Installed since the page was built: the next drawing asks again and lifts the block.
  installed = true;
  base::runSync(library_.settings->setMinimiseToTray(true));
  settle(t);
  EXPECT_FALSE(t.exists(By::text("Only an installed copy of Kestrune can start with your computer.")));
  t.tap(By::label("Launch at startup"));
  settle(t);
  EXPECT_TRUE(library_.settings->launchAtLogin());
  EXPECT_TRUE(t.exists(By::text("Starts hidden in the system tray, ready to play.")));
  base::runSync(library_.settings->setMinimiseToTray(false));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Starts minimised to the taskbar.")));
}

TEST_F(SettingsWindowTest, DeletingFilesIsAllowedFromTheLibraryPage) {
  view::Tester t(window(), {.size = {1440, 900}});
  settle(t);
  t.enterText(By::label("Search settings"), "trash");
  settle(t);
  ASSERT_TRUE(t.exists(By::textContaining("Allow deleting files")));
  t.key("Return");
  settle(t);
  EXPECT_TRUE(t.exists(By::text("What the app may do to the files themselves.")));
  EXPECT_FALSE(library_.settings->deleteFilesOn());
  t.tap(By::label("Allow deleting files"));
  settle(t);
  EXPECT_TRUE(library_.settings->deleteFilesOn());
}

TEST_F(SettingsWindowTest, EscapeClearsTheQueryFirstAndThenClosesTheWindow) {
  view::Context* page = nullptr;
  view::Tester t(services([&page](view::Context& c) {
                   page = &c;
                   return View(view::Text{"the page"});
                 }),
                 {.size = {1440, 900}});
  t.pump();
  ASSERT_NE(page, nullptr);
  auto closed = showSettingsDialog(*page, {});
  settle(t);
  ASSERT_TRUE(t.exists(By::label("Search settings")));
  EXPECT_TRUE(t.key("f", {.control = true}));
  t.type("queue");
  settle(t);
  ASSERT_TRUE(t.exists(By::label("Clear the search")));
  t.key("Escape");
  settle(t);
  EXPECT_FALSE(t.exists(By::label("Clear the search")));
  EXPECT_TRUE(t.exists(By::label("Audio")));
  EXPECT_FALSE(closed.ready());
  // The clear button empties the field and leaves the typing in it.
  t.type("lyrics");
  settle(t);
  t.tap(By::label("Clear the search"));
  settle(t);
  t.type("zzqx");
  settle(t);
  EXPECT_TRUE(t.exists(By::text("No setting matches \u201Czzqx\u201D")));
  t.key("Escape");
  settle(t);
  t.key("Escape");
  settle(t);
  EXPECT_TRUE(closed.ready());
  EXPECT_FALSE(t.exists(By::label("Search settings")));
}

TEST_F(SettingsWindowTest, ChangesTakeEffectAreCountedAndResetWithTwoPresses) {
  auto& settings = *library_.settings;
  view::Tester t(window({.page = SettingsPage::playback}), {.size = {1440, 900}});
  settle(t);
  EXPECT_FALSE(t.exists(By::text("1 changed")));
  t.tap(By::label("Keep the queue open"));
  settle(t);
  EXPECT_TRUE(settings.queuePinned());
  EXPECT_TRUE(t.exists(By::text("1 changed")));
  EXPECT_TRUE(t.exists(By::text("Modified · 1")));
  EXPECT_TRUE(t.exists(By::label("Playback, 1 changed")));
  EXPECT_TRUE(t.exists(By::label("Reset Keep the queue open to default")));

  // The setting lives in the store: a fresh read of it after a restart keeps it.
  auto again = base::make<state::AppSettings>();
  base::runSync(again->load(library_.preferences()), std::chrono::seconds(10));
  EXPECT_TRUE(again->queuePinned());

  // Looking lyrics up online says that it uses the internet, and its switch stops the lookups.
  EXPECT_TRUE(t.exists(By::text("Uses the internet")));
  t.tap(By::label("Find lyrics online"));
  settle(t);
  EXPECT_FALSE(settings.findLyricsOnline());
  EXPECT_TRUE(t.exists(By::text("2 changed")));
  t.tap(By::label("Reset Find lyrics online to default"));
  settle(t);
  EXPECT_TRUE(settings.findLyricsOnline());

  // The first press only arms; a press after 3 s arms again; a second press within 3 s resets. The longer label
  // moves nothing: the pill keeps its width, and the rows stay under the pointer.
  const auto pill = t.rectOf(By::key("settings.changed"));
  const auto row = t.rectOf(By::label("Keep the queue open"));
  t.tap(By::text("Reset all"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Click again to reset")));
  EXPECT_EQ(t.rectOf(By::key("settings.changed")), pill);
  EXPECT_EQ(t.rectOf(By::label("Keep the queue open")), row);
  EXPECT_TRUE(settings.queuePinned());
  t.advance(base::Duration(3100), base::Duration(500));
  EXPECT_TRUE(t.exists(By::text("Reset all")));
  t.tap(By::text("Reset all"));
  settle(t);
  t.tap(By::text("Click again to reset"));
  settle(t);
  EXPECT_FALSE(settings.queuePinned());
  EXPECT_FALSE(t.exists(By::text("1 changed")));
}

TEST_F(SettingsWindowTest, TheModifiedFilterShowsOnlyChangedRows) {
  base::runSync(library_.settings->setClearQueueOnPlay(true), std::chrono::seconds(5));
  view::Tester t(window({.page = SettingsPage::playback}), {.size = {1440, 900}});
  settle(t);
  t.tap(By::text("Modified · 1"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Clear the queue when playing")));
  EXPECT_FALSE(t.exists(By::text("Keep the queue open")));
  // A page with nothing changed says so, and Show all turns the filter off.
  t.tap(By::label("Audio"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Nothing changed on this page.")));
  t.tap(By::text("Show all"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Level loudness between tracks")));
}

TEST_F(SettingsWindowTest, AWindowOpenedBareComesBackWhereTheLastWasLeft) {
  double headerTop = 0;
  {
    view::Tester t(window(), {.size = {1440, 900}});
    settle(t);
    t.tap(By::label("Window"));
    settle(t);
    t.scroll(By::text("Opens on"), 300);
    settle(t);
    headerTop = topOf(t, "Opens on");
    t.enterText(By::label("Search settings"), "grid");
    settle(t);
  }
  {
    view::Tester t(window(), {.size = {1440, 900}});
    settle(t);
    EXPECT_TRUE(t.exists(By::text("No setting matches \u201Cgrid\u201D")) ||
                t.exists(By::textContaining("Window · Default views")));
    EXPECT_NEAR(topOf(t, "Opens on"), headerTop, 1);
  }
  {
    // Opened at a page, it restores nothing.
    view::Tester t(window({.page = SettingsPage::audio}), {.size = {1440, 900}});
    settle(t);
    EXPECT_TRUE(t.exists(By::text("Level loudness between tracks")));
    EXPECT_FALSE(t.exists(By::textContaining("Window · Default views")));
  }
}

TEST_F(SettingsWindowTest, ADialogClosedAndOpenedAgainComesBackToItsPlace) {
  view::Context* page = nullptr;
  view::Tester t(services([&page](view::Context& c) {
                   page = &c;
                   return View(view::Text{"the page"});
                 }),
                 {.size = {1440, 900}});
  t.pump();
  auto first = showSettingsDialog(*page, {});
  settle(t);
  t.tap(By::label("Window"));
  settle(t);
  t.scroll(By::text("Opens on"), 600);
  settle(t);
  const double headerTop = topOf(t, "Opens on");
  ASSERT_TRUE(selected(t, "Nav"));
  t.key("Escape");
  settle(t);
  ASSERT_TRUE(first.ready());
  auto second = showSettingsDialog(*page, {});
  settle(t);
  EXPECT_NEAR(topOf(t, "Opens on"), headerTop, 1);
  EXPECT_TRUE(selected(t, "Nav"));
  EXPECT_FALSE(selected(t, "Opening"));
}

TEST_F(SettingsWindowTest, TheSubsectionsFollowTheScrollAndTakeTheReaderThere) {
  view::Tester t(window({.page = SettingsPage::window}), {.size = {1440, 900}});
  settle(t);
  EXPECT_TRUE(selected(t, "Opening"));
  t.scrollAt({800, 450}, 5000);
  settle(t);
  EXPECT_TRUE(selected(t, "Startup"));
  EXPECT_FALSE(selected(t, "Opening"));
  // A subsection scrolls its group's head to the top of the page and becomes the one selected.
  // The navigation column comes first: its "Home" is the subsection.
  t.tapAt(t.all(By::text("Home")).front()->globalRect().center());
  settle(t);
  EXPECT_TRUE(selected(t, "Home"));
  // Its head stands at the top of the page's panel, under the window's header.
  const double head =
      t.rectOf(By::text("What Home shows, top to bottom. With everything off, Home leaves the sidebar.")).y;
  EXPECT_GT(head, 76);
  EXPECT_LT(head, 150);
}

TEST_F(SettingsWindowTest, ASubsectionNearTheEndStaysTheOneSelectedOnceItsGlideEnds) {
  // The page cannot scroll far enough for the next-to-last group's head to reach the top: the glide ends at the
  // page's end, where the reader's own scroll would select the last group.
  view::Tester t(window({.page = SettingsPage::playback}), {.size = {1440, 640}});
  settle(t);
  t.tapAt(t.all(By::text("Resume")).front()->globalRect().center());
  // The glide's last frame comes a frame or two after its time is up.
  settle(t);
  EXPECT_TRUE(selected(t, "Resume"));
  EXPECT_FALSE(selected(t, "Lyrics"));
  // Scrolling on from there is the reader's again.
  t.scrollAt({800, 450}, -300);
  settle(t);
  t.scrollAt({800, 450}, 5000);
  settle(t);
  EXPECT_TRUE(selected(t, "Lyrics"));
}

TEST_F(SettingsWindowTest, OpeningAtARowShowsItsPageAndAPartOpensItsCompoundRow) {
  view::Tester t(window({.page = SettingsPage::sources, .row = "nav.order"}), {.size = {1440, 900}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Drag a page by its handle to move it.")));
  // Moving a page in the sidebar list stores the order; the compound row then counts and resets as a whole.
  t.act(By::matching(
            [](const view::Element& e) {
              const auto* s = e.semantics();
              return s && s->role == view::Role::listItem && s->label == "Home";
            },
            "the Home row"),
        "Move down");
  settle(t);
  const auto order = library_.settings->navOrder();
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[1], state::NavSection::home);
  t.activate(By::label("Show Radios in the sidebar"));
  settle(t);
  EXPECT_FALSE(library_.settings->navShows(state::NavSection::radios));
  EXPECT_TRUE(t.exists(By::text("2 changed")));
  t.tap(By::label("Reset Pages to default"));
  settle(t);
  EXPECT_EQ(library_.settings->navOrder().front(), state::NavSection::home);
  EXPECT_TRUE(library_.settings->navShows(state::NavSection::radios));

  // Dragging Home by its grip two rows down puts it third in the sidebar's order.
  const auto text = t.rectOf(By::text("Only while Home has a section on."));
  const view::Point grip{text.x - 6 - 14, text.y};
  t.moveTo(grip);
  t.press(grip);
  for (double dy = 10; dy <= 120; dy += 10) t.moveTo({grip.x, grip.y + dy});
  t.advance(base::Duration(250));
  t.release({grip.x, grip.y + 120});
  settle(t);
  EXPECT_EQ(library_.settings->navOrder()[2], state::NavSection::home);
}

TEST_F(SettingsWindowTest, RowsFollowBlocksChoicesAndNumbers) {
  auto& settings = *library_.settings;
  view::Tester t(window({.page = SettingsPage::audio}), {.size = {1440, 900}});
  settle(t);
  // A cast dims loudness levelling with its reason, until it ends.
  settings.setCastingTo("Kitchen");
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Not used on a speaker.")));
  settings.setCastingTo(std::nullopt);
  settle(t);
  EXPECT_FALSE(t.exists(By::text("Not used on a speaker.")));

  // The target is typed with either minus sign and snapped to the step; it is stored as the pre-amplification.
  t.tap(By::label("Target loudness"));
  t.key("a", {.control = true});
  t.type("\u221214.26");
  t.key("Return");
  settle(t);
  EXPECT_DOUBLE_EQ(settings.loudness().preampDb, 3.5);  // −14.5 LUFS
  EXPECT_TRUE(t.exists(By::label("Reset Target loudness to default")));
  t.tap(By::label("Lower Target loudness"));
  settle(t);
  EXPECT_DOUBLE_EQ(settings.loudness().preampDb, 3.0);

  // With no server the codec is a fact, and the connection says so.
  EXPECT_TRUE(t.exists(By::text("Nothing · folders play their files as they are")));
  EXPECT_TRUE(t.exists(By::text("Not connected")));

  // A segmented choice writes at once and shows the chosen option's description.
  t.tap(By::label("Album"));
  settle(t);
  EXPECT_TRUE(settings.loudness().byAlbum);
  EXPECT_TRUE(t.exists(By::text("Each album turned up or down as one, so a quiet song stays quiet.")));

  // With levelling off its rows are dimmed and take no press.
  t.tap(By::label("Level loudness between tracks"));
  settle(t);
  EXPECT_FALSE(settings.loudness().on);
  t.tap(By::label("Track"));
  settle(t);
  EXPECT_TRUE(settings.loudness().byAlbum);
}

TEST_F(SettingsWindowTest, SourcesAreManagedOnTheirPageAndCtrlFGoesToTheSearch) {
  view::Tester t(window(), {.size = {1440, 900}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Add server")));
  EXPECT_TRUE(t.exists(By::text("Add folder")));
  EXPECT_TRUE(t.key("f", {.control = true}));
  t.type("bitrate");
  settle(t);
  EXPECT_TRUE(t.exists(By::textContaining("Library · Format tags")));
}

TEST_F(SettingsWindowTest, ADropDownMarksTheCurrentAndTheDefaultOption) {
  base::runSync(library_.settings->setStartView(state::StartView::albums), std::chrono::seconds(5));
  view::Tester t(window({.page = SettingsPage::window}), {.size = {1440, 900}});
  settle(t);
  t.tap(By::label("Opens on: Albums"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Home  · default")));
  // The menu lies over the page: its entry is the last "Tracks" drawn.
  t.tapAt(t.all(By::text("Tracks")).back()->globalRect().center());
  settle(t);
  EXPECT_EQ(library_.settings->startView(), state::StartView::tracks);
  // A player bar button's switch, near the foot of the page, hides it from the bar.
  t.scrollAt({800, 450}, 2400);
  settle(t);
  t.tap(By::label("Full screen"));
  settle(t);
  EXPECT_FALSE(library_.settings->playbarShows(state::PlaybarButton::fullscreen));
  // Home with every section off opens on Albums, and the row says so.
  for (auto section : library_.settings->homeOrder())
    base::runSync(library_.settings->setHomeShown(section, false), std::chrono::seconds(5));
  base::runSync(library_.settings->setStartView(state::StartView::home), std::chrono::seconds(5));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Home has nothing turned on, so Kestrune opens on Albums.")));
}

TEST_F(SettingsWindowTest, TheFormatSampleTakesARecentTrackOfTheLibrary) {
  {
    // Without music the made-up track shows.
    view::Tester t(window({.page = SettingsPage::library}), {.size = {1440, 900}});
    settle(t);
    EXPECT_TRUE(t.exists(By::text("Low Orbit")));
    EXPECT_TRUE(t.exists(By::text("Glass Harbour · Night Ferries")));
  }
  library_.addFolder("music", {{.album = "Blue Hours", .artist = "Ada Lane"}});
  view::Tester t(window({.page = SettingsPage::library}), {.size = {1440, 900}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!t.exists(By::text("Song of Blue Hours")) && std::chrono::steady_clock::now() < deadline) {
    (void)base::runUntil([] { return false; }, base::Duration(20));
    settle(t);
  }
  EXPECT_TRUE(t.exists(By::text("Song of Blue Hours")));
  EXPECT_TRUE(t.exists(By::text("Ada Lane · Blue Hours")));
}

TEST_F(SettingsWindowTest, ATurnedOffItemIsTurnedOnFromTheList) {
  turnedOff_->useSources({{"l", "local"}});
  turnedOff_->set({{.kind = kz::ItemKind::album, .id = "l~a1", .name = "Interludes", .detail = "Ada Lane"}}, true);
  ASSERT_EQ(turnedOff_->items().size(), 1u);
  view::Tester t(window({.row = "library.turnedOff"}), {.size = {1440, 900}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Interludes")));
  EXPECT_TRUE(t.exists(By::text("Album · Ada Lane")));
  t.tap(By::text("Turn on"));
  settle(t);
  EXPECT_TRUE(turnedOff_->items().empty());
  EXPECT_TRUE(t.exists(By::text("Nothing is turned off.")));
}

TEST_F(SettingsWindowTest, ABlockedRowOffersTheWayOut) {
  base::runSync(library_.settings->setShowFormat(false), std::chrono::seconds(5));
  view::Tester t(window({.row = "playbar.format"}), {.size = {1440, 900}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Needs format tags, which are off in Library.")));
  // While blocked the switch takes no press; the link lifts the block.
  t.tap(By::label("Format tag"));
  settle(t);
  EXPECT_TRUE(library_.settings->playbarFormat());
  t.tap(By::text("Turn them on"));
  settle(t);
  EXPECT_TRUE(library_.settings->showFormat());
  EXPECT_FALSE(t.exists(By::text("Needs format tags, which are off in Library.")));
}

TEST_F(SettingsWindowTest, TheSpeakersButtonsRowShowsWhereTheProgramCasts) {
  {
    view::Tester t(window({.row = "playbar.shuffle"}), {.size = {1440, 900}});
    settle(t);
    EXPECT_TRUE(t.exists(By::label("Lyrics")));
    EXPECT_FALSE(t.exists(By::label("Speakers")));
  }
  const auto controller =
      base::make<cast::CastController>(std::make_shared<cast::testing::TestPlayback>(), base::Preferences::inMemory(),
                                       cast::CastNotices{}, cast::CastController::Families{});
  view::Tester t(
      view::ProvideService<cast::CastController>{.service = controller, .child = window({.row = "playbar.speakers"})},
      {.size = {1440, 900}});
  settle(t);
  ASSERT_TRUE(t.exists(By::label("Speakers")));
  t.tap(By::label("Speakers"));
  settle(t);
  EXPECT_FALSE(library_.settings->playbarShows(state::PlaybarButton::speakers));
  controller->dispose();
}

}  // namespace
}  // namespace settings
