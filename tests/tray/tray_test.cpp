// The tray over a real player service: its tooltip and menu for nothing, a track and a book, which settings bring
// the icon up, hiding the main window into the tray, clicks and double clicks, and the menu kept while a track plays.
// The icon is a recording stand-in here; the real one is tested on the bus in tray_icon_test.cpp.
#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"

namespace tray {
namespace {

using namespace std::chrono_literals;
using playback::await;

/// Lets the loop run for `time`, for what must not happen.
void settle(base::Duration time) {
  // Callbacks that come due while the loop waits for this flag run first, so a check after the
  // call sees whatever they did.
  bool over = false;
  auto timer = base::after(time, [&over] { over = true; });
  base::runUntil([&over] { return over; });
}

// Every track made here has the id "t", which is enough for tests that read only the title and
// artist.
kz::Track track(std::string title, std::string artist) {
  return kz::Track({.id = "t", .title = std::move(title), .artistName = std::move(artist)});
}

TEST(TrayTooltip, NamesWhatPlaysAndCutsBetweenCharacters) {
  const books::Book book{.id = "b", .title = "The Long Road", .author = "  Ann Ash "};
  const std::string longTitle(200, 'x');
  struct Case {
    std::optional<kz::Track> track;
    std::optional<books::Book> book;
    std::string tooltip;
  };
  // The artist is trimmed and the title is not: " Band " becomes "Band", " Song " keeps its
  // spaces, and a blank artist takes the dot away with it. A book wins over the track that plays
  // from it. The limit is 127 characters: 127 stay whole, while 200 become 126 and an ellipsis,
  // which is 127 again.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, "Kestrune"},
      {track("Song", " Band "), std::nullopt, "Song · Band"},
      {track(" Song ", "  "), std::nullopt, " Song "},
      {track("Part 1", "Reader"), book, "The Long Road · Ann Ash"},
      {track(longTitle, "Band"), std::nullopt, std::string(126, 'x') + "…"},
      {track(std::string(127, 'x'), ""), std::nullopt, std::string(127, 'x')},
      // Three-byte characters are cut whole.
      {track(
           [] {
             std::string s;
             for (int i = 0; i < 130; ++i) s += "€";
             return s;
           }(),
           ""),
       std::nullopt,
       [] {
         std::string s;
         // The cut counts characters, not bytes: 126 of these signs take 378 bytes, whereas 126
         // bytes would hold only 42 of them.
         for (int i = 0; i < 126; ++i) s += "€";
         return s + "…";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(Tray::tooltipFor(c.track, c.book), c.tooltip);
}

TEST(TrayMenuLabel, DoublesUnderscoresOnly) {
  // Each underscore is doubled on its own, so two in a row become four, and the ampersand passes
  // unchanged.
  EXPECT_EQ(menuLabel("a_b & __c"), "a__b & ____c");
  EXPECT_EQ(menuLabel(""), "");
}

/// Records what the tray asks of its icon.
class RecordingIcon : public TrayIconBackend {
 public:
  // What show() answers. With false the tray never counts as up, so a test sets it before the tray
  // asks.
  bool showAnswer = true;
  // Separate from showAnswer, so that a test can have a tray that is up while its icon is not on
  // screen.
  bool onScreenAnswer = true;
  int shows = 0, hides = 0, menus = 0;
  std::string tooltip;
  std::vector<TrayMenuItem> items;

  base::Task<bool> show(std::string text) override {
    ++shows;
    // The text is kept even when the answer is false. setTooltip() writes the same field, so it
    // holds the latest text from either call.
    tooltip = std::move(text);
    return base::completed(showAnswer);
  }
  base::Task<> hide() override {
    ++hides;
    return base::completed();
  }
  void setMenu(std::vector<TrayMenuItem> next) override {
    ++menus;
    items = std::move(next);
  }
  void setTooltip(std::string text) override { tooltip = std::move(text); }
  std::optional<windows::Edges> bounds() override { return std::nullopt; }
  base::Task<bool> onScreen() override { return base::completed(onScreenAnswer); }
};

class TrayTest : public playback::ServiceTest {
 protected:
  // The base fixture is set up first, because the tray is built around its service_.
  void SetUp() override {
    ServiceTest::SetUp();
    // The library and the icon are handed over as callables that read the fixture's fields when
    // called, so a test can set or reset library_ long after the tray was made.
    tray_ =
        base::make<Tray>([] { return base::completed(); }, [this] { return library_; },
                         [] { return kz::LibraryFilter(); }, service_, settings_, window(), [this] { return icon_; });
    // The signal carries no library, only word that it changed; the tray has to ask its callable
    // for the current one.
    tray_->watchLibrary = [this](std::function<void()> changed) { return libraryChanged_.listen(std::move(changed)); };
  }
  void TearDown() override {
    // The tray closes and goes before the base fixture takes down the service it uses. A test that
    // closed the tray itself makes this a second close, which has to be harmless.
    await(tray_->close());
    tray_.reset();
    ServiceTest::TearDown();
  }

  TrayWindow window() {
    // The window is just visible_ and two counters. Since watchMinimise is null, nothing reports a
    // minimise here and tests call onWindowMinimize() themselves.
    return TrayWindow{.isVisible = [this] { return visible_; },
                      .bringForward =
                          [this] {
                            ++broughtForward_;
                            visible_ = true;
                            return base::completed();
                          },
                      .putAway = [this] { visible_ = false; },
                      .quit =
                          [this] {
                            ++quits_;
                            return base::completed();
                          },
                      .closing = [] { return false; },
                      .watchMinimise = nullptr};
  }

  // Flattens the menu to pairs of label and whether the item can be chosen, with "-" for a
  // separator. An item without an action counts as disabled, so {"Play", false} is a greyed Play.
  std::vector<std::pair<std::string, bool>> menu() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& item : icon_->items) out.emplace_back(item.separator ? "-" : item.label, item.action != nullptr);
    return out;
  }

  void upWith(bool minimise, bool close) {
    // Both settings are stored before start(), and synced() is awaited after it, so the icon's
    // answer is in when this returns. Whether the icon came up is left to the caller, as one test
    // has it refused.
    await(settings_->setMinimiseToTray(minimise));
    await(settings_->setCloseToTray(close));
    tray_->start();
    await(tray_->synced());
  }

  std::shared_ptr<state::AppSettings> settings_ = base::make<state::AppSettings>();
  std::shared_ptr<RecordingIcon> icon_ = std::make_shared<RecordingIcon>();
  std::shared_ptr<core::CombinedBackend> library_;
  base::Signal<> libraryChanged_;
  std::shared_ptr<Tray> tray_;
  bool visible_ = true;
  int broughtForward_ = 0, quits_ = 0;
};

TEST_F(TrayTest, NothingCurrentOffersPlayOnceTheLibraryExists) {
  upWith(true, false);
  ASSERT_TRUE(tray_->up());
  EXPECT_EQ(icon_->tooltip, "Kestrune");
  using Menu = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(menu(), (Menu{{"Nothing playing", false},
                          {"-", false},
                          {"Play", false},
                          {"Next", false},
                          {"Previous", false},
                          {"-", false},
                          {"Show Kestrune", true},
                          {"Quit Kestrune", true}}));
  // The library comes after the tray, as at every start at login, while the player has nothing to tell: its
  // coming enables Play, and its going disables it again.
  const auto play = [&] { return menu()[2]; };
  // The new library alone changes nothing in the menu; the signal on the next line makes the tray
  // look again.
  library_ = core::CombinedBackend::make();
  libraryChanged_.emit();
  EXPECT_EQ(play(), (std::pair<std::string, bool>{"Play", true}));
  library_.reset();
  libraryChanged_.emit();
  EXPECT_EQ(play(), (std::pair<std::string, bool>{"Play", false}));

  // Places 6 and 7 are Show and Quit, counting both separators.
  icon_->items[6].action();
  icon_->items[7].action();
  EXPECT_TRUE(base::runUntil([&] { return broughtForward_ == 1 && quits_ == 1; }));
}

TEST_F(TrayTest, APlayingTrackNamesItselfAndKeepsItsMenu) {
  upWith(false, true);
  const auto tracks = tones(2);
  await(service_->playContext(source_, tracks, "Tones", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing() && icon_->tooltip == "Tone 1"; }));
  // The third item is Play or Pause by what the player does, so its label tells that the menu has
  // caught up with playback.
  ASSERT_TRUE(waitFor([&] { return !icon_->items.empty() && icon_->items[2].label == "Pause"; }));
  EXPECT_EQ(icon_->items[0].label, "Tone 1");
  // Previous can be chosen even on the first of the two tracks.
  EXPECT_TRUE(icon_->items[3].action && icon_->items[4].action);
  // Position reports come many times a second; none of them rebuilds the menu.
  const int menus = icon_->menus;
  const auto from = service_->positionNow();
  // Waits for 1.5 s of played time rather than clock time, so the position has surely moved while
  // the count is compared.
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() > from + std::chrono::milliseconds(1500); }));
  EXPECT_EQ(icon_->menus, menus);
  await(service_->next());
  ASSERT_TRUE(waitFor([&] { return icon_->tooltip == "Tone 2"; }));
  // A new track does rebuild the menu, which shows that the equal count above was not a menu that
  // had stopped updating.
  EXPECT_GT(icon_->menus, menus);
}

TEST_F(TrayTest, ABookGetsItsSkipsAndItsTitle) {
  upWith(true, false);
  const auto book = makeBook("road", {{}}, 60);
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {})));
  // The skips take the places that Next and Previous have for a track, forward first. The size is
  // checked before the index is used.
  ASSERT_TRUE(waitFor([&] { return icon_->items.size() == 8 && icon_->items[3].label == "Forward 30 s"; }));
  EXPECT_EQ(icon_->items[4].label, "Back 15 s");
  EXPECT_EQ(icon_->tooltip, "Book road · Author");
}

TEST_F(TrayTest, OnlyTheMatchingSettingHidesTheWindowIntoTheTray) {
  upWith(false, true);
  // Minimise to tray is off: a minimised window stays minimised.
  tray_->onWindowMinimize();
  settle(50ms);
  EXPECT_TRUE(visible_);
  // True means the window was hidden; false, as further down, means the tray left it alone.
  EXPECT_TRUE(await(tray_->closeToTray()));
  EXPECT_FALSE(visible_);
  // Both off while the window is hidden: the icon goes and the window comes back.
  await(settings_->setCloseToTray(false));
  await(tray_->synced());
  EXPECT_EQ(icon_->hides, 1);
  EXPECT_TRUE(visible_);
  EXPECT_FALSE(await(tray_->closeToTray()));
  // On again: a new show.
  await(settings_->setMinimiseToTray(true));
  await(tray_->synced());
  EXPECT_EQ(icon_->shows, 2);
  tray_->onWindowMinimize();
  // onWindowMinimize() gives nothing to await, so the loop runs until the window has gone.
  EXPECT_TRUE(base::runUntil([&] { return !visible_; }));
}

TEST_F(TrayTest, WithoutAnIconTheWindowIsLeftAsUsual) {
  icon_->showAnswer = false;
  upWith(true, true);
  EXPECT_FALSE(tray_->up());
  EXPECT_FALSE(await(tray_->closeToTray()));
  EXPECT_FALSE(await(tray_->showIfHidden()));
  // Up, but the watcher went away since.
  icon_->showAnswer = true;
  icon_->onScreenAnswer = false;
  await(settings_->setMinimiseToTray(false));
  await(settings_->setCloseToTray(false));
  // Both settings have been off by now, so this is a fresh wish for the icon, and this time show()
  // answers true.
  await(settings_->setCloseToTray(true));
  await(tray_->synced());
  ASSERT_TRUE(tray_->up());
  // Hiding the window now would leave nothing on screen to bring it back with, so up() alone is
  // not enough.
  EXPECT_FALSE(await(tray_->closeToTray()));
  EXPECT_TRUE(visible_);
}

TEST_F(TrayTest, ClicksBringTheWindowAndADoubleClickQuietsThem) {
  upWith(true, false);
  visible_ = false;
  icon_->onAction(TrayAction::menu);
  settle(20ms);
  EXPECT_EQ(broughtForward_, 0) << "a right click only shows the menu";
  icon_->onAction(TrayAction::click);
  EXPECT_TRUE(base::runUntil([&] { return broughtForward_ == 1; }));
  icon_->onAction(TrayAction::doubleClick);
  // The double click brings the window forward itself, even though the click before it already
  // made it visible.
  EXPECT_TRUE(base::runUntil([&] { return broughtForward_ == 2; }));
  icon_->onAction(TrayAction::click);
  settle(20ms);
  EXPECT_EQ(broughtForward_, 2) << "the clicks of a double click do nothing more";
  // Waits the whole quiet time again on top of the 20 ms above, so the next click surely falls
  // outside it.
  settle(kQuietAfterDoubleClick);
  icon_->onAction(TrayAction::click);
  EXPECT_TRUE(base::runUntil([&] { return broughtForward_ == 3; }));
}

TEST_F(TrayTest, ShowIfHiddenBringsOnlyAHiddenWindow) {
  EXPECT_FALSE(await(tray_->showIfHidden())) << "not up yet";
  upWith(false, true);
  EXPECT_FALSE(await(tray_->showIfHidden()));
  visible_ = false;
  EXPECT_TRUE(await(tray_->showIfHidden()));
  EXPECT_TRUE(visible_);
  await(tray_->close());
  visible_ = false;
  // The window is hidden as in the case that answered true, but a closed tray no longer acts on
  // it.
  EXPECT_FALSE(await(tray_->showIfHidden()));
  EXPECT_FALSE(await(tray_->closeToTray()));
}

}  // namespace
}  // namespace tray
