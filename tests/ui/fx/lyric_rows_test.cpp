// The lyric rows and the compact page header: looks per mode, hover and ring, the gliding style, the gap dots
// that follow only the playing gap, and Play and Shuffle through the play runner.
#include "ui/fx/lyric_rows.hpp"

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;
using view::View;

// Expected colours come from the built-in palette itself, so a change to the theme doesn't break
// these tests.
const theme::FxColors& colors() { return theme::builtInTheme().colors; }

// Reads the style from the Text view now on show, so during a glide it gives the in-between
// values. Ask again after each setRoot or advance instead of keeping the reference.
const view::TextStyle& styleOf(Tester& t, const std::string& text) {
  return t.one(By::text(text)).view().as<view::Text>()->style;
}

// The padding of 16 fixes where the first row starts, which the pixel positions in the dots test
// rely on.
View column(std::vector<View> rows) {
  return view::Box{.padding = view::Insets::all(16),
                   .align = view::Alignment::topLeft(),
                   .fill = colors().panel,
                   .child = view::Column{.children = std::move(rows), .cross = view::CrossAxis::start, .shrink = true}};
}

TEST(LyricLine, LooksFollowTheModeHoverAndRing) {
  int taps = 0;
  // Builds the same four rows each time and varies only the second one's mode and ring, so a later
  // setRoot changes a row that is already there and its style has something to glide from.
  auto lines = [&](LyricMode second, bool ringed) {
    return column({LyricLine{.text = "Gone by", .mode = LyricMode::past},
                   LyricLine{.text = "Sung now", .mode = second, .ringed = ringed, .onTap = [&] { ++taps; }},
                   LyricLine{.text = "Sung with it", .mode = LyricMode::current},
                   LyricLine{.text = "Still to come", .mode = LyricMode::coming}});
  };
  Tester t(lines(LyricMode::current, true), {.size = {420, 260}});
  struct Case {
    std::string text;
    double size;
    int weight;
    view::Color color;
  };
  // Two lines are current at once, and both must be lit. Line height follows the font size: 18
  // gives 24.3 and 22 gives 29.7.
  for (const Case& c :
       {Case{"Gone by", 18, 500, colors().faint.withOpacity(0.7)}, Case{"Sung now", 22, 600, colors().text},
        Case{"Sung with it", 22, 600, colors().text}, Case{"Still to come", 18, 500, colors().muted}}) {
    const auto& s = styleOf(t, c.text);
    EXPECT_EQ(s.size, c.size) << c.text;
    EXPECT_EQ(s.weight, c.weight) << c.text;
    EXPECT_EQ(s.color, c.color) << c.text;
    EXPECT_EQ(s.lineHeight(), c.size * 1.35) << c.text;
    // The weight must reach the font's variation axis as well as the plain weight field.
    EXPECT_EQ(s.axis("wght"), c.weight) << c.text;
  }
  t.savePng("lyric_lines.png");
  // One button per line for assistive technology, selected while lit; pressing it or clicking the row seeks.
  const auto* sem = t.one(By::label("Sung now")).view().as<view::Semantics>();
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(sem->role, view::Role::button);
  EXPECT_EQ(sem->selected, true);
  t.tap(By::text("Sung now"));
  t.activate(By::label("Sung now"));
  // One from the click and one from the assistive press: neither way in may fire twice or be lost.
  EXPECT_EQ(taps, 2);

  // Hovering a past line lights its text and fills its box, at its own size.
  t.hover(By::text("Gone by"));
  // The colour and the pixel below are compared exactly, so any hover transition has to be over
  // first.
  t.advance(300ms);
  EXPECT_EQ(styleOf(t, "Gone by").color, colors().text);
  EXPECT_EQ(styleOf(t, "Gone by").size, 18);
  const view::Rect past = t.rectOf(By::text("Gone by"));
  // Samples 6 px left of the text and 2 px below its top, where the row's box shows and no letter
  // covers it.
  EXPECT_EQ(t.image().pixel(static_cast<int>(past.x - 6), static_cast<int>(past.y + 2)), colors().raised.argb);

  // The line leaves the lit group: its style glides over 220 ms.
  t.setRoot(lines(LyricMode::past, false));
  // A single frame into the glide the size must lie strictly between 22 and 18; a jump to either
  // end fails.
  t.advance(16ms);
  const double midway = styleOf(t, "Sung now").size;
  EXPECT_GT(midway, 18);
  EXPECT_LT(midway, 22);
  // With the 16 ms before, 266 ms have passed, more than the 220 ms the glide takes.
  t.advance(250ms);
  EXPECT_EQ(styleOf(t, "Sung now").size, 18);
}

TEST(LyricLine, WithLessMotionChangesAtOnce) {
  auto line = [](LyricMode mode) { return column({LyricLine{.text = "Now", .mode = mode, .reduceMotion = true}}); };
  Tester t(line(LyricMode::coming), {.size = {300, 80}});
  t.setRoot(line(LyricMode::current));
  // Only a pump, with no advance of the clock as in the test above: the new size and colour must
  // be there without waiting.
  t.pump();
  EXPECT_EQ(styleOf(t, "Now").size, 22);
  EXPECT_EQ(styleOf(t, "Now").color, colors().text);
}

TEST(LyricDots, FillOneAfterAnotherOnlyWhileTheirGapPlays) {
  const view::Color text = colors().text;
  // Each dot covers a third of the gap, so dot i is filled by progress × 3 − i, held between 0 and
  // 1. At 0.5 that gives 1 for dot 0, 0.5 for dot 1 and 0 for dot 2. Progress outside 0 to 1
  // leaves the dots full or dim.
  EXPECT_EQ(lyricDotColor(0, 0.5, text), text);
  EXPECT_EQ(lyricDotColor(1, 0.5, text), view::Color::lerp(text.withOpacity(0.22), text, 0.5));
  EXPECT_EQ(lyricDotColor(2, 0.5, text), text.withOpacity(0.22));
  EXPECT_EQ(lyricDotColor(2, 1.5, text), text);
  EXPECT_EQ(lyricDotColor(0, -1, text), text.withOpacity(0.22));

  // Both rows share one progress object, so any difference between them comes from their mode
  // alone.
  auto progress = std::make_shared<GapProgress>();
  Tester t(column({LyricDots{.mode = LyricMode::current, .progress = progress},
                   LyricDots{.mode = LyricMode::coming, .progress = progress}}),
           {.size = {200, 112}});
  // Dot centres: the rows start at y 16 and 56, the dots at x 29.5 + 18 i.
  auto dot = [&](int row, int i) { return t.image().pixel(33 + 18 * i, 36 + 40 * row); };
  // Taken before progress is set, as the unlit colour that the later pixels are compared with.
  const auto dim = dot(0, 0);
  progress->set(0.5);
  t.pump();
  EXPECT_NE(dot(0, 0), dim);
  // At 0.5 the third dot hasn't begun to fill, so its pixel is unchanged.
  EXPECT_EQ(dot(0, 2), dim);
  EXPECT_EQ(dot(1, 0), dim);  // the coming gap stays dim
  // Only a strip 8 px high is repainted: had the coming row, 40 px lower, been redrawn too, the
  // damage would be taller.
  EXPECT_EQ(t.lastDamage().height, 8);
}

// Records what the header asks for instead of playing it. The track loader is dropped, so the
// album's load is never run from here.
struct Runs final : PlayRunner {
  std::vector<std::tuple<PlayAction, std::string, std::optional<std::string>, std::set<std::string>>> seen;
  void run(view::Context&, PlayAction action, TrackLoader, std::string label, std::optional<std::string> thumb,
           std::set<std::string> picked) override {
    seen.emplace_back(action, label, thumb, picked);
  }
};

TEST(CompactHead, ShowsTheItemAndPlaysOrShufflesItsTracks) {
  auto runs = std::make_shared<Runs>();
  auto head = [&](CompactHead h, double width) {
    return view::ProvideService<PlayRunner>{
        .service = runs,
        .child = view::Box{.align = view::Alignment::topLeft(),
                           .child = view::Box{.width = width, .fill = colors().panel, .child = std::move(h)}}};
  };
  // Has both a subtitle and credits, to show that the credits take the subtitle's place.
  const CompactHead album{.title = "A Very Long Album Title That Will Not Fit On Two Lines Of This Narrow Header",
                          .subtitle = "Artist · 1999",
                          .credits = view::Text{"Credited Artist"},
                          .load = []() -> base::Task<kz::TrackList> { co_return kz::TrackList{}; },
                          .thumb = "b7",
                          .picked = {"b7", "r2"}};
  Tester t(head(album, 300), {.size = {300, 200}});
  EXPECT_TRUE(t.exists(By::text("Credited Artist")));
  EXPECT_FALSE(t.exists(By::text("Artist · 1999")));
  EXPECT_TRUE(t.one(By::text(album.title)).view().as<view::Text>()->options.ellipsis);
  t.tap(By::text("Play"));
  t.tap(By::text("Shuffle"));
  ASSERT_EQ(runs->seen.size(), 2u);
  // The label is the whole title, even though the header cuts it with an ellipsis on screen; thumb
  // and picked arrive unchanged.
  EXPECT_EQ(runs->seen[0], std::tuple(PlayAction::play, album.title, std::optional<std::string>("b7"),
                                      std::set<std::string>{"b7", "r2"}));
  EXPECT_EQ(std::get<0>(runs->seen[1]), PlayAction::shuffle);
  t.savePng("compact_head.png");

  // Wide: the pills side by side; narrow: Shuffle moves under Play. Without a second line only the title shows.
  t.setRoot(head(CompactHead{.title = "Jazz", .icon = namedIcon("tag")}, 320));
  t.pump();
  EXPECT_EQ(t.rectOf(By::text("Shuffle")).y, t.rectOf(By::text("Play")).y);
  t.setRoot(head(CompactHead{.title = "Jazz", .icon = namedIcon("tag")}, 150));
  t.pump();
  EXPECT_GT(t.rectOf(By::text("Shuffle")).y, t.rectOf(By::text("Play")).y + 30);
  // The title, Play and Shuffle: with neither subtitle nor credits, no empty text view is left in
  // the header.
  EXPECT_EQ(t.count(By::type<view::Text>()), 3u);
  t.savePng("compact_narrow.png");
}

}  // namespace
}  // namespace fx
