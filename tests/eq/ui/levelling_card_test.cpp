// The volume levelling card: the snapshot it takes of the player (which gain, which cap, which album progress),
// its number texts, and the card's texts, accessible labels, keys and what its controls write.
#include <gtest/gtest.h>

#include "eq/ui/eq_levelling_card.hpp"
#include "playback/service_fixture.hpp"
#include "state/app_settings.hpp"
#include "support.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

using playback::LoudnessSettings;
using view::By;

// Id "t" and album "a" are fixed, so a case matches or misses the track through its measuringId or
// album's id alone. Gains are in dB, while the peak is a linear amplitude: 0.794328 is 10^(-2/20),
// or −2 dB.
kz::Track track(std::optional<double> gain, std::optional<double> albumGain, std::optional<double> peak = {}) {
  return kz::Track({.id = "t", .albumId = std::string("a"), .gain = gain, .albumGain = albumGain, .peak = peak});
}

TEST(LevellingNow, SnapshotsByCase) {
  // Two of five tracks done gives the 40% of the expected album lines. The two albums differ only
  // in id, so the case with "b" shows that progress counts only for the current track's own album.
  const playback::MeasuringAlbum album{.albumId = "a", .done = 2, .total = 5};
  const playback::MeasuringAlbum otherAlbum{.albumId = "b", .done = 2, .total = 5};
  struct Case {
    const char* name;
    LevellingNow::Inputs in;
    LoudnessSettings settings;
    LevelState state;
    std::string source;
    std::optional<std::string> cap;
    std::optional<std::string> albumLine;
  };
  const LoudnessSettings byTrack{};
  const LoudnessSettings byAlbum{.byAlbum = true};
  // Album progress needs both levelling by album and a matching album id. It can also accompany a
  // levelled track, as in the last case. When the preferred kind of gain is absent the other one
  // stands in, and the source text names the gain really used. The volume cap shows as appliedDb
  // falling short of levelDb, here 4 against 6.
  const std::vector<Case> cases{
      {"nothing current", {}, byTrack, LevelState::idle, "", {}, {}},
      {"off", {.track = track(-3, -4), .levelDb = -3, .appliedDb = -3}, {.on = false}, LevelState::off, "", {}, {}},
      {"no gain, not measured", {.track = track({}, {})}, byTrack, LevelState::unmeasured, "", {}, {}},
      {"this track measured", {.track = track({}, {}), .measuringId = "t"}, byTrack, LevelState::measuring, "", {}, {}},
      {"its album measured",
       {.track = track({}, {}), .measuringAlbum = album},
       byAlbum,
       LevelState::measuring,
       "",
       {},
       "40% Analyzing"},
      {"another album measured",
       {.track = track({}, {}), .measuringAlbum = otherAlbum},
       byAlbum,
       LevelState::unmeasured,
       "",
       {},
       {}},
      {"album progress only by album",
       {.track = track({}, {}), .measuringAlbum = album},
       byTrack,
       LevelState::unmeasured,
       "",
       {},
       {}},
      {"by album, album gain",
       {.track = track(-3, -4), .levelDb = -4, .appliedDb = -4},
       byAlbum,
       LevelState::levelled,
       "album gain",
       {},
       {}},
      {"by album, only a track gain",
       {.track = track(-3, {}), .levelDb = -3, .appliedDb = -3},
       byAlbum,
       LevelState::levelled,
       "track gain",
       {},
       {}},
      {"by track, only an album gain",
       {.track = track({}, -4), .levelDb = -4, .appliedDb = -4},
       byTrack,
       LevelState::levelled,
       "album gain",
       {},
       {}},
      // +6 dB wanted, the peak (−2 dBFS) allows +2.
      {"capped by its peak",
       {.track = track(6, {}, 0.794328), .levelDb = 2, .appliedDb = 2},
       byTrack,
       LevelState::levelled,
       "track gain",
       "capped by its peak",
       {}},
      {"capped by the volume",
       {.track = track(6, {}), .levelDb = 6, .appliedDb = 4},
       byTrack,
       LevelState::levelled,
       "track gain",
       "capped by the volume",
       {}},
      {"levelled, album under way",
       {.track = track(-3, -4), .levelDb = -4, .appliedDb = -4, .measuringAlbum = album},
       byAlbum,
       LevelState::levelled,
       "album gain",
       {},
       "40% Analyzing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto now = LevellingNow::from(c.in, c.settings);
    // Compared as text so that a failure prints the state names.
    EXPECT_EQ(toString(now.state), toString(c.state));
    EXPECT_EQ(now.gainSource, c.source);
    EXPECT_EQ(now.capNote, c.cap);
    EXPECT_EQ(now.albumLine(), c.albumLine);
    // Outside the levelled state the numbers keep their neutral values, whatever the inputs held.
    // The "off" case passes −3 dB for both level and applied gain and still has to read 0. The
    // target rests at the −18 LUFS reference.
    if (c.state != LevelState::levelled) {
      EXPECT_EQ(now.appliedDb, 0);
      EXPECT_EQ(now.wantedDb, 0);
      EXPECT_EQ(now.targetLufs, -18);
      EXPECT_FALSE(now.measuredLufs);
    }
  }
}

TEST(LevellingNow, LevelledValues) {
  // The gain of 6 dB plus the preamp of 2 asks for 8, but a peak at −2 dB leaves room for only 2.
  // The measured loudness is the reference less the track's gain, −18 − 6 = −24, and the target is
  // the reference plus the preamp, −18 + 2 = −16.
  const auto now = LevellingNow::from({.track = track(6, {}, 0.794328), .levelDb = 2, .appliedDb = 2},
                                      {.preampDb = 2, .preventClipping = true});
  // The cap leaves +2 of the +8 asked for; the loudness is told without the preamp, the target with it.
  EXPECT_DOUBLE_EQ(now.appliedDb, 2);
  EXPECT_DOUBLE_EQ(now.wantedDb, 8);
  EXPECT_EQ(now.measuredLufs, -24);
  EXPECT_DOUBLE_EQ(now.targetLufs, -16);
}

TEST(LevellingNow, NumberTexts) {
  // One decimal, halves rounded away from zero on both sides, so 0.05 gives +0.1 and −0.05 gives
  // −0.1. A value that rounds to zero loses its sign. Negative numbers carry U+2212, not the ASCII
  // hyphen, so a lookup by text has to use the same character.
  const std::vector<std::pair<double, std::string>> db{{3.2, "+3.2"},  {-7.46, "\u22127.5"}, {0.03, "0.0"},
                                                       {-0.03, "0.0"}, {0.05, "+0.1"},       {-0.05, "\u22120.1"}};
  for (const auto& [x, text] : db) EXPECT_EQ(levellingDbText(x), text) << x;
  // Loudness texts share the rounding and the minus sign, but positive values get no plus.
  EXPECT_EQ(levellingLufsText(-16), "\u221216.0");
  EXPECT_EQ(levellingLufsText(0), "0.0");
  EXPECT_EQ(levellingLufsText(1.26), "1.3");
}

// Shows the card from a hand-made snapshot, with no player behind it, and collects each settings
// value its controls hand out.
class LevellingCardTest : public ::testing::Test {
 protected:
  // The settings are fixed for the life of the tester: what the card writes is recorded but not
  // fed back. The callback holds this fixture, so a tester must not outlive the test body.
  view::Tester tester(LevellingNow now, LoudnessSettings settings) {
    return view::Tester(
        testing::onDark(LevellingCardView{
            .now = now, .settings = settings, .onChanged = [this](LoudnessSettings s) { written.push_back(s); }}),
        {.size = {400, 400}});
  }
  std::vector<LoudnessSettings> written;
};

TEST_F(LevellingCardTest, TextsPerState) {
  struct Case {
    LevellingNow now;
    LoudnessSettings settings;
    std::string big;
    std::string note;
  };
  const std::vector<Case> cases{
      {{}, {}, "\u2014", "Nothing playing"},
      {{.state = LevelState::off}, {.on = false}, "Off", "Every track plays as it is"},
      {{.state = LevelState::measuring}, {}, "\u2014", "Measuring its loudness\u2026"},
      {{.state = LevelState::measuring, .albumProgress = playback::MeasuringAlbum{"a", 2, 5}},
       {.byAlbum = true},
       "\u2014",
       "40% Analyzing"},
      {{.state = LevelState::unmeasured}, {}, "\u2014", "No loudness analysis for this track"},
      {{.state = LevelState::levelled,
        .appliedDb = 2,
        .wantedDb = 6,
        .gainSource = "track gain",
        .measuredLufs = -24,
        .capNote = "capped by its peak"},
       {},
       "+2.0",
       "track gain\ncapped by its peak"},
  };
  // The note differs in every case, so it also serves as the trace name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    auto t = tester(c.now, c.settings);
    EXPECT_TRUE(t.exists(By::text(c.big)));
    EXPECT_TRUE(t.exists(By::text(c.note)));
    const bool levelled = c.now.state == LevelState::levelled;
    // The unit and the loudness box belong to a levelled track alone; in the other states the big
    // text is a dash or "Off", with no number to qualify.
    EXPECT_EQ(t.exists(By::text(" dB")), levelled);
    EXPECT_EQ(t.exists(By::text("MEASURED")), levelled);
    // The labelled progress follows the snapshot's albumProgress, not the measuring state: the
    // case that measures a single track has none.
    EXPECT_EQ(t.exists(By::label("Analyzing the album")), c.now.albumProgress.has_value());
    // The meter's scale stays in every state, also when levelling is off.
    for (const char* mark : {"\u221212", "0", "+12"}) EXPECT_TRUE(t.exists(By::text(mark)));
  }
}

// The numbers agree with each other: a track at −10 LUFS needs −8 dB to reach −18, the preamp of 2
// makes that −6, and −10 − 6 lands on the target of −16. All three differ, so each text can only
// come from its own field.
TEST_F(LevellingCardTest, LoudnessBoxShowsMeasuredAndTarget) {
  auto t = tester({.state = LevelState::levelled,
                   .appliedDb = -6,
                   .wantedDb = -6,
                   .gainSource = "album gain",
                   .measuredLufs = -10,
                   .targetLufs = -16},
                  {.preampDb = 2});
  EXPECT_TRUE(t.exists(By::text("\u22126.0")));
  EXPECT_TRUE(t.exists(By::text("\u221210.0")));
  EXPECT_TRUE(t.exists(By::text("\u221216.0")));
  EXPECT_TRUE(t.exists(By::text("TARGET")));
}

TEST_F(LevellingCardTest, ControlsWriteTheSettings) {
  auto t = tester({.state = LevelState::unmeasured}, {.on = true, .byAlbum = false, .preampDb = 1.5});
  const auto* toggle = t.one(By::label("Volume leveling")).semantics();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->role, view::Role::toggle);
  EXPECT_EQ(toggle->checked, true);
  EXPECT_EQ(t.one(By::label("Level by Track")).semantics()->selected, true);
  EXPECT_EQ(t.one(By::label("Level by Album")).semantics()->selected, false);
  // Keyboard order is the switch first, then both segments, each a stop of its own.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Volume leveling", "Level by Track", "Level by Album"}));

  // Both taps start from the settings given above, as nothing is fed back. That is why the second
  // write has byAlbum false again although the first one set it. The preamp of 1.5 must come
  // through both writes untouched.
  t.tap(By::label("Level by Album"));
  t.tap(By::label("Volume leveling"));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], (LoudnessSettings{.on = true, .byAlbum = true, .preampDb = 1.5}));
  EXPECT_EQ(written[1], (LoudnessSettings{.on = false, .byAlbum = false, .preampDb = 1.5}));
}

// The switch has to keep working while levelling is off, or there would be no way to turn it on
// again from the card.
TEST_F(LevellingCardTest, OffIgnoresTheSegmentButNotTheSwitch) {
  auto t = tester({.state = LevelState::off}, {.on = false});
  t.tap(By::label("Level by Album"));
  EXPECT_TRUE(written.empty());
  t.tap(By::label("Volume leveling"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].on);
}

/// The hover over a real player service, its control a plain box near the bottom right of the window.
class LevellingHoverTest : public playback::ServiceTest {
 protected:
  view::View app() {
    view::View hover =
        LevellingHover{.service = service_, .control = [](view::Context&, bool up) -> view::View {
                         // The label tells the tests which state the control is in: it is found as
                         // "Volume" while the card is down and as "Volume, card up" while it is
                         // open. A lookup with the wrong one of the two finds no control.
                         return view::Semantics{.label = up ? "Volume, card up" : "Volume",
                                                .child = view::Box{.width = 120, .height = 30, .fill = 0xFF333333}};
                       }};
    // Both services sit above the overlay, so content shown in the overlay can reach them as well
    // as the control can. In the 800 by 600 window the control spans x 640 to 760 and y 530 to
    // 560.
    return view::ProvideService<state::AppSettings>{
        .service = settings,
        .child = view::ProvideService<playback::PlayerService>{
            .service = service_,
            .child = view::Overlay{
                .child = view::Stack{.children = {view::Positioned{.right = 40, .bottom = 40, .child = hover}},
                                     .fit = view::StackFit::expand}}}};
  }
  // The service has no current track, so the idle note stands for the card being on screen.
  bool cardUp(view::Tester& t) { return t.exists(By::text("Nothing playing")); }

  std::shared_ptr<state::AppSettings> settings = base::make<state::AppSettings>();
  // A point outside both the control and the card; moving here counts as leaving them.
  const view::Point away{20, 20};
};

TEST_F(LevellingHoverTest, OpensAfterARestAndStaysWhileThePointerTravels) {
  view::Tester t(app(), {.size = {800, 600}});
  // Crossing the control in under 300 ms opens nothing.
  t.hover(By::label("Volume"));
  t.advance(base::Duration(250));
  t.moveTo(away);
  // Waits well past the opening delay to show that leaving cancelled it rather than merely
  // postponed it.
  t.advance(base::Duration(600));
  EXPECT_FALSE(cardUp(t));

  // A rest opens the card, its bottom-right corner 10 px right of and above the control's top-right corner.
  t.hover(By::label("Volume"));
  t.advance(base::Duration(320));
  ASSERT_TRUE(cardUp(t)) << ::testing::PrintToString(t.texts());
  // Lets the opening motion finish, so that the rectangles below are the resting ones.
  t.advance(base::Duration(300));
  const auto control = t.rectOf(By::label("Volume, card up"));
  const auto card = t.rectOf(By::label("Volume leveling")).top();
  EXPECT_LT(card, control.top());
  const auto box = t.rectOf(By::text("Nothing playing"));
  // The card reaches 10 px past the control's right edge, and the note ends 16 px inside the card:
  // 760 + 10 − 16 = 754.
  EXPECT_NEAR(box.right(), control.right() + 10 - 16, 1);

  // Onto the card within the close delay keeps it, and so does a way back.
  t.moveTo(away);
  t.advance(base::Duration(100));
  t.hover(By::text("Nothing playing"));
  // Longer than the 220 ms delay and the 130 ms fade together, so a close still pending would have
  // shown by now.
  t.advance(base::Duration(600));
  EXPECT_TRUE(cardUp(t));

  // Leaving both closes it 220 ms later, after its 130 ms fade.
  t.moveTo(away);
  // 200 ms is still inside the delay. The next 300 make 500, past the 350 that delay and fade
  // take.
  t.advance(base::Duration(200));
  EXPECT_TRUE(cardUp(t));
  t.advance(base::Duration(300));
  EXPECT_FALSE(cardUp(t));
}

TEST_F(LevellingHoverTest, ADragFromTheControlKeepsTheCardUntilRelease) {
  view::Tester t(app(), {.size = {800, 600}});
  t.hover(By::label("Volume"));
  t.advance(base::Duration(600));
  ASSERT_TRUE(cardUp(t));
  const auto at = t.rectOf(By::label("Volume, card up")).center();
  t.press(at);
  t.moveTo(away);
  // Far longer than the close delay, yet the held button keeps the card although the pointer is
  // over neither part.
  t.advance(base::Duration(800));
  EXPECT_TRUE(cardUp(t));
  t.release(away);
  // The delay counts from the release, not from when the pointer left: 150 ms is short of 220,
  // while the 550 reached below is past delay and fade.
  t.advance(base::Duration(150));
  EXPECT_TRUE(cardUp(t));
  t.advance(base::Duration(400));
  EXPECT_FALSE(cardUp(t));
}

TEST_F(LevellingHoverTest, WithoutMotionTheCardJumpsIntoPlace) {
  view::Tester t(app(), {.size = {800, 600}, .reduceMotion = true});
  t.hover(By::label("Volume"));
  // Only about 20 ms after the card opens, when an entrance motion would still be under way. The
  // rectangle taken here must therefore equal the one 300 ms later.
  t.advance(base::Duration(320));
  ASSERT_TRUE(cardUp(t));
  const auto first = t.rectOf(By::text("Nothing playing"));
  t.advance(base::Duration(300));
  EXPECT_EQ(t.rectOf(By::text("Nothing playing")), first);
  EXPECT_TRUE(t.settle(base::Duration(1000)));
}

}  // namespace
}  // namespace eq::ui
