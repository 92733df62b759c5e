// The speakers button and its menu over a real cast controller whose families, files and playback are the tests'
// own: the search's states in the open menu, connecting and playing, and the controls greyed while a speaker plays.
#include "ui/bar/cast_button.hpp"

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "cast/test_speaker.hpp"
#include "eq/ui/eq_format_tag.hpp"
#include "ui/fx/buttons.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"

namespace ui::bar {
namespace {

using namespace std::chrono_literals;
using cast::testing::TestFiles;
using cast::testing::TestPlayback;
using cast::testing::TestTarget;
using Found = std::vector<std::shared_ptr<cast::CastTarget>>;
using view::By;

// The co_return behind the throw makes this a coroutine, so the exception is raised inside the
// task. Without it this would be a plain function that throws at the call itself.
base::Task<std::shared_ptr<net::DBusConnection>> noBus() {
  throw std::runtime_error("no system bus in this test");
  co_return nullptr;
}

// Fixture for a controller whose search and file host each stop at a gate until the test completes
// it. Tests fill `found` and open the gates in the order they need, which lets them look at the
// states in between.
class CastButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cast::CastController::Families families;
    // The controller may outlive the test in a task still running: what it calls holds its own state.
    families.finders[0] = [gates = gates, found = found_]() -> base::Task<Found> {
      // The task is taken from the gate when a search starts, not during SetUp, so a search begun
      // after `searchGate = {}` waits on the new completer.
      return after(gates->search.task(), found);
    };
    controller = base::make<cast::CastController>(
        playback, base::Preferences::inMemory(), cast::CastNotices{}, families,
        [gates = gates, files = files](std::shared_ptr<cast::CastTarget>) { return after(gates->host.task(), files); },
        base::make<cast::KeepAwake>(noBus));
  }

  /// Each search waits until the test lets it end with what `found` holds then, and each host until it lets it
  /// open.
  template <class T>
  static base::Task<T> after(base::Task<> gate, std::shared_ptr<T> value) {
    // The value is read only after the gate opens, so a test may still change `found` while a
    // search is pending. Both parameters are taken by value, which keeps them in the coroutine's
    // frame during the wait.
    co_await gate;
    co_return *value;
  }
  // For a TestFiles pointer this overload wins over the template, which would copy the object.
  // Here the test's own instance is handed on, as a pointer to its base.
  static base::Task<std::shared_ptr<cast::CastFiles>> after(base::Task<> gate, std::shared_ptr<TestFiles> files) {
    co_await gate;
    co_return files;
  }

  /// The button at the bottom right of a window, as the bar shows it, with `child` beside it.
  view::View screen(view::View child = view::View()) {
    std::vector<view::View> layers = {view::Positioned{.right = 20, .bottom = 20, .child = CastButton{}}};
    // A default-constructed view tests false, so without an argument the button is the only layer.
    if (child) layers.push_back(view::Positioned{.left = 20, .top = 20, .child = child});
    // The controller is provided above the whole stack, so the button and `child` follow the same
    // one.
    return view::ProvideService<cast::CastController>{
        .service = controller,
        .child = view::Overlay{.child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand}}};
  }

  std::shared_ptr<TestPlayback> playback = std::make_shared<TestPlayback>();
  std::shared_ptr<TestFiles> files = std::make_shared<TestFiles>();
  struct Gates {
    base::Completer<> search;
    base::Completer<> host;
  };
  std::shared_ptr<Gates> gates = std::make_shared<Gates>();
  // These references reach into the shared Gates, so assigning to one replaces the completer that
  // the controller's lambdas use. Members initialise in declaration order, so `gates` has to stay
  // above them, as `found_` has to stay above `found`.
  base::Completer<>& searchGate = gates->search;
  base::Completer<>& hostGate = gates->host;
  std::shared_ptr<Found> found_ = std::make_shared<Found>();
  Found& found = *found_;
  std::shared_ptr<cast::CastController> controller;
};

TEST_F(CastButtonTest, TheMenuGrowsWhileSearchingAndSaysWhenNothingWasFound) {
  view::Tester t(screen(), {.size = {800, 600}});
  t.tap(By::label("Speakers"));
  t.settle();
  EXPECT_TRUE(controller->searching());
  EXPECT_TRUE(t.exists(By::text("Looking for speakers")));
  EXPECT_TRUE(t.exists(By::text("Your computer")));
  EXPECT_FALSE(t.exists(By::text("No speakers found")));
  t.savePng("cast-menu-searching.png");

  // `found` is still empty here, so the search ends with no speakers.
  searchGate.complete();
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Looking for speakers")));
  EXPECT_TRUE(t.exists(By::text("No speakers found")));
  t.savePng("cast-menu-none.png");

  // A second search from the keyboard: what it finds comes in while the menu is open.
  t.key("Escape");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Your computer")));
  // The first completer is already done. Without a fresh one the second search would pass straight
  // through and the searching text could not be checked.
  searchGate = {};
  // With the menu closed its entries are out of the tab order, which leaves the button alone.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Speakers"}));
  EXPECT_TRUE(t.key("Return"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Looking for speakers")));
  // Filled while the second search waits at its gate, so these targets are what it returns.
  found = {
      std::make_shared<TestTarget>("RINCON_K", "Kitchen + 2", "10.0.0.2", "sonos", cast::SpeakerKind::soundbar,
                                   "Sonos"),
      std::make_shared<TestTarget>("cc1", "Den TV", "10.0.0.3", std::nullopt, cast::SpeakerKind::tv, "Google Cast")};
  searchGate.complete();
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Kitchen + 2")));
  EXPECT_TRUE(t.exists(By::text("Den TV")));
  EXPECT_TRUE(t.exists(By::text("Google Cast")));
  EXPECT_FALSE(t.exists(By::text("No speakers found")));
  t.savePng("cast-menu-found.png");

  // Picking a speaker casts to it.
  hostGate.complete();
  t.tap(By::text("Kitchen + 2"));
  t.settle();
  ASSERT_TRUE(controller->castingTo());
  EXPECT_EQ(controller->castingTo()->id(), "RINCON_K");
}

TEST_F(CastButtonTest, TheEntriesFollowTheControllersState) {
  const auto kitchen = std::make_shared<TestTarget>("RINCON_K", "Kitchen", "10.0.0.2", "sonos");
  const auto den = std::make_shared<TestTarget>("u1", "Den", "10.0.0.3");
  found = {kitchen, den};
  // Both gates open before the runSync calls below, which would otherwise wait on tasks that
  // nothing completes.
  searchGate.complete();
  hostGate.complete();
  base::runSync(controller->search());
  // The comparable part of a menu entry. A divider becomes "-", and the expected {"-"} also
  // requires it to be unaccented, disabled and without a trailing part.
  struct Line {
    std::string label;
    bool accent = false;
    bool enabled = false;
    bool trailing = false;
    bool operator==(const Line&) const = default;
  };
  const auto lines = [&] {
    std::vector<Line> out;
    for (const auto& entry : CastButton::entries(controller))
      out.push_back({entry.divider ? "-" : entry.label, entry.accent, entry.enabled(), bool(entry.trailing)});
    return out;
  };
  // Kitchen was found first but Den is listed first, so the expected order is not that of
  // discovery.
  EXPECT_EQ(
      lines(),
      (std::vector<Line>{
          {"Den", false, true, true}, {"Kitchen", false, true, true}, {"-"}, {"Your computer", true, true, false}}));
  base::runSync(controller->castTo(kitchen));
  EXPECT_EQ(
      lines(),
      (std::vector<Line>{
          {"Den", false, true, true}, {"Kitchen", true, true, true}, {"-"}, {"Your computer", false, true, false}}));
  EXPECT_EQ(CastButton::tipOf(*controller), "Playing on Kitchen");
  base::runSync(controller->backToComputer());
  EXPECT_EQ(CastButton::tipOf(*controller), "Speakers");
  // The whole list is compared, so a second stop during the cast and the return would fail here
  // too.
  EXPECT_EQ(playback->stops, (std::vector<std::string>{"resume true ended false"}));

  // A speaker refused for another key offers to be trusted again, which casts to it.
  den->speaker->untrusted = true;
  base::runSync(controller->castTo(den));
  // castTo can return before the refusal has cleared the target, so the loop runs until it has,
  // for at most 10 s.
  ASSERT_TRUE(base::runUntil([&] { return !controller->castingTo(); }, 10s));
  // The extra entry sits right after its speaker, at index 1, which is the index tapped below.
  EXPECT_EQ(lines(), (std::vector<Line>{{"Den", false, true, true},
                                        {"Trust Den again", false, true, false},
                                        {"Kitchen", false, true, true},
                                        {"-"},
                                        {"Your computer", true, true, false}}));
  // Cleared before the retry, since the speaker would otherwise refuse again.
  den->speaker->untrusted = false;
  CastButton::entries(controller)[1].onTap();
  ASSERT_TRUE(base::runUntil([&] { return controller->castingTo() == den; }, 10s));
  // Back to Den, Kitchen, the divider and the computer: the trust entry is gone once the cast
  // succeeds.
  EXPECT_EQ(lines().size(), 4u);
  base::runSync(controller->backToComputer());

  EXPECT_EQ(CastButton::iconOf(cast::SpeakerKind::amp), CastButton::iconOf(cast::SpeakerKind::receiver));
  EXPECT_NE(CastButton::iconOf(cast::SpeakerKind::speaker), CastButton::iconOf(cast::SpeakerKind::soundbar));
  EXPECT_NE(CastButton::iconOf(cast::SpeakerKind::tv), CastButton::iconOf(cast::SpeakerKind::amp));
  EXPECT_EQ(CastButton::iconOf(std::nullopt), std::nullopt);
}

TEST_F(CastButtonTest, ConnectingShowsTheRingThenPlayingIsLitAndGreysTheEqualizersControls) {
  const auto kitchen = std::make_shared<TestTarget>("RINCON_K", "Kitchen", "10.0.0.2", "sonos");
  found = {kitchen};
  // Only the search gate opens. The host gate stays shut, which holds the later cast in its
  // connecting state.
  searchGate.complete();
  base::runSync(controller->search());
  int presses = 0;
  view::Tester t(screen(eq::ui::NotOnSpeaker{.child = fx::FxIconButton{.icon = fx::namedIcon("sliders-vertical"),
                                                                       .onTap = [&] { ++presses; },
                                                                       .tooltip = "Equalizer"},
                                             .note = true}),
                 {.size = {800, 600}});
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Speakers")));
  t.tap(By::label("Equalizer"));
  EXPECT_EQ(presses, 1);

  // Spawned rather than run to its end, because it waits at the host gate until the test completes
  // it further down.
  base::spawn(controller->castTo(kitchen));
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Connecting to Kitchen")));
  // Connecting still plays here: the equalizer's controls stay.
  EXPECT_FALSE(t.exists(By::text("Not used on a speaker.")));
  // The ring lets presses through: the menu opens, and a second pick while connecting is ignored.
  t.tap(By::label("Connecting to Kitchen"));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Your computer")));
  t.savePng("cast-connecting.png");
  t.tap(By::text("Kitchen"));
  t.settle();

  hostGate.complete();
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Playing on Kitchen")));
  EXPECT_TRUE(t.exists(By::text("Not used on a speaker.")));
  // The count stays at 1 from the tap before casting, so this tap did not reach the button.
  t.tap(By::label("Equalizer"));
  EXPECT_EQ(presses, 1);
  // The greyed equalizer button is out of the tab order as well, so the keyboard cannot reach it
  // either.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Playing on Kitchen"}));
  t.savePng("cast-playing.png");

  t.tap(By::label("Playing on Kitchen"));
  t.settle();
  t.tap(By::text("Your computer"));
  t.settle();
  EXPECT_EQ(controller->castingTo(), nullptr);
  EXPECT_TRUE(t.exists(By::label("Speakers")));
  EXPECT_TRUE(t.exists(By::label("Equalizer")));
  EXPECT_FALSE(t.exists(By::text("Not used on a speaker.")));
}

// The view is mounted with no ProvideService above it, so there is no controller to ask. The child
// must still take presses and the note must stay hidden, even with `note` set.
TEST(NotOnSpeakerTest, WithoutACastControllerTheChildIsNeverGreyed) {
  int presses = 0;
  view::Tester t(eq::ui::NotOnSpeaker{.child = fx::FxIconButton{.icon = fx::namedIcon("sliders-vertical"),
                                                                .onTap = [&] { ++presses; },
                                                                .tooltip = "Equalizer"},
                                      .note = true},
                 {.size = {200, 100}});
  t.tap(By::label("Equalizer"));
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(t.exists(By::text("Not used on a speaker.")));
}

}  // namespace
}  // namespace ui::bar
