#include "windows/window_geometry.hpp"

#include <gtest/gtest.h>

namespace windows {
namespace {

using Texts = std::vector<std::string>;

TEST(WindowGeometry, SavedBoundsAreTakenOnlyWhenWholeAndLargeEnough) {
  struct Case {
    std::optional<Texts> texts;
    double minWidth;
    bool taken;
  };
  const std::vector<Case> cases = {
      {Texts{"10", "20", "400", "300"}, 400, true},
      {Texts{"10", "20", "399", "300"}, 400, false},
      {Texts{"10", "20", "200.0", "300.0"}, 200, true},
      {Texts{"10", "20", "199", "300"}, 200, false},
      {Texts{"10", "20", "800"}, 400, false},
      {Texts{"1", "2", "800", "600", "5"}, 400, false},
      {Texts{"1", "two", "800", "600"}, 400, false},
      {std::nullopt, 400, false},
      // Numbers that are not finite, or whose sum is not, as a damaged file may hold.
      {Texts{"nan", "20", "800", "600"}, 400, false},
      {Texts{"10", "20", "inf", "600"}, 400, false},
      {Texts{"10", "-inf", "800", "600"}, 400, false},
      {Texts{"10", "20", "800", "NaN"}, 400, false},
      {Texts{"1e308", "20", "1.7e308", "600"}, 400, false},
  };
  for (const auto& c : cases) EXPECT_EQ(boundsFromTexts(c.texts, c.minWidth).has_value(), c.taken);
  EXPECT_EQ(boundsFromTexts(Texts{"10", "20", "400", "300"}, 400), (Edges{10, 20, 410, 320}));
  EXPECT_EQ(boundsTexts({-5, 20.5, 1435, 920.5}), (Texts{"-5.0", "20.5", "1440.0", "900.0"}));
}

TEST(WindowGeometry, RectanglesAreFittedOntoTheirArea) {
  const Edges primary{0, 0, 1920, 1080};
  const Edges second{1920, 0, 3840, 1080};
  EXPECT_EQ(placeCollapsed({100, 50, 1300, 850}, {primary}), (Edges{940, 50, 1300, 690}));
  // On a display that is gone: onto the first area it overlaps, else the primary; shrunk when larger.
  EXPECT_EQ(fitInto({5000, 100, 5360, 740}, areaFor({5000, 100, 5360, 740}, {primary, second})),
            (Edges{1560, 100, 1920, 740}));
  EXPECT_EQ(fitInto({3700, -50, 4060, 590}, areaFor({3700, -50, 4060, 590}, {primary, second})),
            (Edges{3480, 0, 3840, 640}));
  EXPECT_EQ(fitInto({0, 0, 4000, 2000}, primary), primary);
  EXPECT_EQ(fitInto({1, 2, 3, 4}, std::nullopt), (Edges{1, 2, 3, 4}));
  EXPECT_EQ(areaFor({0, 0, 1, 1}, {}), std::nullopt);
}

TEST(WindowGeometry, TheFullWindowStartsOnTheDesktopAndNoSmallerThanItsLeastSize) {
  const Edges small{0, 0, 800, 600};
  const Edges primary{0, 0, 1920, 1080};
  const Edges second{1920, 0, 3840, 1080};
  struct Case {
    Edges rect;
    std::vector<Edges> areas;
    Edges start;
  };
  const std::vector<Case> cases = {
      // Larger than the one screen: fitted to it.
      {{-320, -150, 1120, 750}, {small}, small},
      {{100, 80, 1540, 980}, {small}, small},
      // A screen below the least size: the window fits it whole.
      {{0, 0, 1440, 900}, {{0, 0, 600, 500}}, {0, 0, 600, 500}},
      // A window below the least size grows to it.
      {{-50, 0, 150, 200}, {primary}, {0, 0, 640, 560}},
      // Within the desktop, even across two screens, as saved.
      {{1500, 100, 2500, 900}, {primary, second}, {1500, 100, 2500, 900}},
      {{240, 90, 1680, 990}, {primary}, {240, 90, 1680, 990}},
      // Off the desktop: onto the screen it falls on.
      {{3000, 500, 4440, 1400}, {primary, second}, {2400, 180, 3840, 1080}},
      {{5, 5, 105, 105}, {}, {5, 5, 105, 105}},
  };
  for (const auto& c : cases) EXPECT_EQ(startBounds(c.rect, c.areas, 640, 560), c.start);
}

}  // namespace
}  // namespace windows
