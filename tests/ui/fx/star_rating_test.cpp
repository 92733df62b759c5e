// Star ratings: the words, the star under the pointer, setting by pointer and keys, and the pop-up picker that
// lingers while the pointer moves onto it.
#include "ui/fx/star_rating.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/overlay.hpp"
#include "view/testing/tester.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;

TEST(StarRating, Words) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "Not rated"},     {0.4, "Not rated"},   {1, "\u00BD star"}, {2, "1 star"},
      {3, "1\u00BD stars"}, {7, "3\u00BD stars"}, {12, "5 stars"}};
  for (const auto& [r, text] : cases) EXPECT_EQ(starsText(r), text) << r;
  EXPECT_EQ(starsFigure(7), "3\u00BD");
  EXPECT_EQ(starsFigure(1), "\u00BD");
  EXPECT_EQ(starsFigure(0), "");
}

TEST(StarRating, PositionsCountHalfAndWholeStars) {
  const std::vector<std::pair<double, int>> cases = {{-3, 1}, {0, 1}, {8, 2}, {17, 2}, {18, 3}, {500, 10}};
  for (const auto& [x, r] : cases) EXPECT_EQ(ratingAt(x, 16, 2), r) << x;
}

view::View host(view::View child) {
  return view::Overlay{
      .child =
          view::Box{.padding = view::Insets::all(10), .align = view::Alignment::topLeft(), .child = std::move(child)}};
}

TEST(StarRating, PointerAndKeysSetTheRatingAndTheCurrentOneClears) {
  std::vector<double> changes;
  double value = 6;
  auto make = [&] {
    return host(StarRating{.value = value, .onChanged = [&](double r) { changes.push_back(r); }, .size = 16, .gap = 2});
  };
  view::Tester t(make(), {.size = {300, 200}});
  // The third star's right half is 3 stars (6): pressing the current rating clears it.
  t.tapAt({10 + 2 * 18 + 12, 18});
  t.tapAt({10 + 1, 18});
  ASSERT_EQ(changes, (std::vector<double>{0, 1}));
  changes.clear();

  t.tapAt({10 + 1, 18});  // focus (and a change)
  changes.clear();
  value = 10;
  t.setRoot(make());
  EXPECT_TRUE(t.key("Right"));  // already at the top: handled, nothing changes
  EXPECT_TRUE(t.key("Left"));
  value = 0;
  t.setRoot(make());
  EXPECT_TRUE(t.key("BackSpace"));
  EXPECT_TRUE(t.key("Up"));
  EXPECT_FALSE(t.key("a"));
  EXPECT_EQ(changes, (std::vector<double>{9, 1}));
}

TEST(StarRating, QuickKeysStepFromTheLastRatingAskedUntilTheOwnerShowsIt) {
  std::vector<double> asked;
  double value = 2;
  auto make = [&] {
    return host(StarRating{.value = value, .onChanged = [&](double r) { asked.push_back(r); }, .size = 16, .gap = 2});
  };
  view::Tester t(make(), {.size = {300, 200}});
  t.key("Tab");
  // Three presses before the owner answers go on from each other, not from the rating shown.
  for (int i = 0; i < 3; ++i) t.key("Right");
  EXPECT_EQ(asked, (std::vector<double>{3, 4, 5}));
  // Shown on the way to the last: still from the last.
  value = 4;
  t.setRoot(make());
  t.key("Right");
  // Once the owner shows a rating none of those asked for (it refused), from that one again.
  value = 2;
  t.setRoot(make());
  t.key("Left");
  EXPECT_EQ(asked, (std::vector<double>{3, 4, 5, 6, 1}));
}

TEST(StarRating, AssistiveTechnologyStepsAndSetsTheRating) {
  std::vector<double> changes;
  double value = 6;
  auto make = [&] {
    return host(StarRating{.value = value, .onChanged = [&](double r) { changes.push_back(value = r); }});
  };
  view::Tester t(make(), {.size = {300, 200}});
  const auto rating = By::label("Rating");
  t.increase(rating);
  t.setRoot(make());
  t.decrease(rating);
  t.setRoot(make());
  t.decrease(rating);
  t.setRoot(make());
  t.setValue(rating, 3.4);  // rounds to half stars
  t.setRoot(make());
  t.setValue(rating, 50);  // clamps to five stars
  t.setRoot(make());
  t.increase(rating);  // already at the top
  EXPECT_EQ(changes, (std::vector<double>{7, 6, 5, 3, 10}));

  view::Tester readOnly(host(StarRating{.value = 4}), {.size = {300, 200}});
  EXPECT_THROW(readOnly.increase(rating), std::runtime_error);
  EXPECT_THROW(readOnly.setValue(rating, 2), std::runtime_error);
}

TEST(StarRating, AnUnratedReadOnlyControlKeepsItsWidth) {
  view::Tester t(host(StarRating{.value = 0, .size = 16, .gap = 2, .showUnrated = false}), {.size = {300, 100}});
  EXPECT_EQ(t.rectOf(By::type<StarRating>()).width, 5 * 16 + 4 * 2);
  EXPECT_EQ(t.count(By::type<StarGlyphs>()), 0u);
}

TEST(StarRating, ThePickerLingersWhileThePointerMovesOntoItAndStaysInside) {
  std::vector<double> picks;
  view::Tester t(
      view::Overlay{.child = view::Box{.padding = view::Insets::all(2),
                                       .align = view::Alignment::topRight(),
                                       .child = StarRating{.value = 4,
                                                           .onChanged = [&](double r) { picks.push_back(r); },
                                                           .size = 13,
                                                           .gap = 1.5,
                                                           .pickerSize = 26}}},
      {.size = {400, 200}});
  const auto control = t.rectOf(By::type<StarRating>());
  t.hoverAt(control.center());
  t.pump();
  ASSERT_TRUE(t.exists(By::label("Clear rating")));
  const auto clear = t.rectOf(By::label("Clear rating"));
  EXPECT_LE(clear.right(), 400 - 4);   // the picker is pushed inside, 4 px from the edge
  EXPECT_GT(clear.x, control.x - 60);  // beside the control, not in the window's far corner
  // Out of the control and onto the picker within 120 ms keeps it open; a pick does not close it.
  t.hoverAt({clear.x - 60, clear.center().y});
  t.advance(60ms);
  EXPECT_TRUE(t.exists(By::label("Clear rating")));
  t.tap(By::label("Clear rating"));
  EXPECT_EQ(picks, std::vector<double>{0});
  EXPECT_TRUE(t.exists(By::label("Clear rating")));
  t.hoverAt({10, 190});
  t.advance(100ms);
  EXPECT_TRUE(t.exists(By::label("Clear rating")));
  t.advance(40ms);
  EXPECT_FALSE(t.exists(By::label("Clear rating")));
}

}  // namespace
}  // namespace fx
