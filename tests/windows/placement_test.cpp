// Where panels go, over tables of rectangles and displays.
#include "windows/placement.hpp"

#include <gtest/gtest.h>

namespace windows {
namespace {

Edges rect(double left, double top, double width, double height) { return {left, top, left + width, top + height}; }

DisplayInfo display(std::string name, Edges frame, bool primary = false, double scale = 1) {
  // A panel of 40 along the bottom of each display.
  return {.name = std::move(name),
          .frame = frame,
          .workArea = {frame.left, frame.top, frame.right, frame.bottom - 40},
          .scaleFactor = scale,
          .primary = primary};
}

const DisplayInfo kLeft = display("DP-1", rect(0, 0, 1920, 1080));
const DisplayInfo kRight = display("HDMI-1", rect(1920, 0, 1920, 1080), true);

TEST(Placement, KeysRoundTheFrameAndNameTheDisplay) {
  EXPECT_EQ(kRight.key(), "HDMI-1@1920,0");
  EXPECT_EQ(display("", rect(-1280.5, 0.5, 1280, 1024)).key(), "@-1281,1");
  EXPECT_EQ(kRight.debugText(), "DisplayInfo(HDMI-1@1920,0, work (1920, 0, 1920 x 1040), x1, primary)");
}

TEST(Placement, AStoredKeyFindsItsDisplayByKeyThenByName) {
  const std::vector<DisplayInfo> moved = {display("HDMI-1", rect(0, 0, 1920, 1080)),
                                          display("DP-1", rect(1920, 0, 1920, 1080))};
  struct Case {
    std::string key;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"DP-1@1920,0", "DP-1@1920,0"},  // the exact key
      {"DP-1@0,0", "DP-1@1920,0"},     // the display moved: found by its name
      {"DP-1", "DP-1@1920,0"},         // a key without an at sign is a name
      {"eDP-1@0,0", std::nullopt},    {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = Placement::matching(moved, c.key);
    EXPECT_EQ(found ? std::optional(found->key()) : std::nullopt, c.found) << c.key;
  }
}

TEST(Placement, PickFallsBackFromTheKeyToTheRectToThePrimaryToTheFirst) {
  EXPECT_FALSE(Placement::pick({}, "DP-1").has_value());
  EXPECT_EQ(Placement::pick({kLeft, kRight}, "DP-1@0,0")->name, "DP-1");
  EXPECT_EQ(Placement::pick({kLeft, kRight}, "gone", rect(100, 100, 50, 50))->name, "DP-1");
  EXPECT_EQ(Placement::pick({kLeft, kRight}, "")->name, "HDMI-1");
  const auto noPrimary = display("HDMI-1", kRight.frame);
  EXPECT_EQ(Placement::pick({kLeft, noPrimary}, "")->name, "DP-1");
}

TEST(Placement, TheHoldingDisplayHasTheCentreElseTheLargerOverlapElseIsNearest) {
  // Two displays with a gap of 200 between them.
  const DisplayInfo a = display("A", rect(0, 0, 1000, 1000));
  const DisplayInfo b = display("B", rect(1200, 0, 1000, 1000));
  struct Case {
    Edges rect;
    std::optional<std::string> holder;
  };
  const Case cases[] = {
      {rect(100, 100, 50, 50), "A"},   {rect(1250, 100, 50, 50), "B"},
      {rect(950, 100, 400, 50), "B"},   // centre (1150) in the gap; 150 on B against 50 on A
      {rect(800, 100, 550, 50), "A"},   // centre (1075) in the gap; 200 on A against 150 on B
      {rect(1010, 100, 20, 20), "A"},   // between them, nearer A
      {rect(1160, 100, 20, 20), "B"},   // between them, nearer B
      {rect(1090, 2000, 20, 20), "A"},  // below the gap, as near to both: the first
  };
  for (const auto& c : cases) {
    const auto found = Placement::holding({a, b}, c.rect);
    EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.holder) << c.rect.left << "," << c.rect.top;
  }
  EXPECT_FALSE(Placement::holding({}, rect(0, 0, 10, 10)).has_value());
}

TEST(Placement, ARectIsKeptOnTheWorkAreaOfItsDisplay) {
  struct Case {
    Edges in, out;
  };
  const Case cases[] = {
      {rect(100, 100, 360, 68), rect(100, 100, 360, 68)},
      {rect(1500, 1000, 360, 68), rect(1500, 972, 360, 68)},  // over the panel
      {rect(3700, 100, 360, 68), rect(3480, 100, 360, 68)},   // over the right display's right edge
      {rect(-50, -50, 360, 68), rect(0, 0, 360, 68)},
      {rect(2000, 100, 3000, 2000), rect(1920, 0, 1920, 1040)},  // larger than the area: shrunk to it
  };
  for (const auto& c : cases) EXPECT_EQ(Placement::clampOnto(c.in, {kLeft, kRight}), c.out) << c.in.left;
  EXPECT_EQ(Placement::clampOnto(rect(5000, 5000, 10, 10), {}), rect(5000, 5000, 10, 10));
}

TEST(Placement, LabelsTellDisplaysOfOneNameApart) {
  using Labels = std::map<std::string, std::string>;
  EXPECT_EQ(Placement::labels({display("", rect(0, 0, 800, 600))}), (Labels{{"@0,0", "Display"}}));
  EXPECT_EQ(Placement::labels({kLeft, kRight}), (Labels{{"DP-1@0,0", "DP-1"}, {"HDMI-1@1920,0", "HDMI-1"}}));
  const auto right = display("Dell", rect(1920, 0, 1920, 1080));
  const auto left = display("Dell", rect(0, 0, 1920, 1080));
  EXPECT_EQ(Placement::labels({right, left}), (Labels{{"Dell@0,0", "Dell, left"}, {"Dell@1920,0", "Dell, right"}}));
  const auto below = display("Dell", rect(0, 1080, 1920, 1080));
  EXPECT_EQ(Placement::labels({below, left}), (Labels{{"Dell@0,0", "Dell, above"}, {"Dell@0,1080", "Dell, below"}}));
  // Three: counted by their left edges, or by their top edges when two left edges are equal.
  EXPECT_EQ(Placement::labels({right, left, display("Dell", rect(3840, 0, 1920, 1080))}),
            (Labels{{"Dell@0,0", "Dell, 1"}, {"Dell@1920,0", "Dell, 2"}, {"Dell@3840,0", "Dell, 3"}}));
  EXPECT_EQ(Placement::labels({below, display("Dell", rect(0, 2160, 1920, 1080)), left}),
            (Labels{{"Dell@0,0", "Dell, 1"}, {"Dell@0,1080", "Dell, 2"}, {"Dell@0,2160", "Dell, 3"}}));
}

TEST(Placement, DraggingAndSnappingToThePixelGrid) {
  EXPECT_EQ(Placement::dragged({100, 100}, {10, 10}, {30, 5}), (view::Point{120, 95}));
  EXPECT_EQ(Placement::snap({10.3, 20.6}, 2), (view::Point{10.5, 20.5}));
  EXPECT_EQ(Placement::snap({10.3, 20.6}, 0), (view::Point{10, 21}));
  EXPECT_EQ(Placement::snap({-10.5, 2.5}, 1), (view::Point{-11, 3}));
}

TEST(Placement, CornersHotSquaresAndHotRegions) {
  const Edges area = rect(0, 0, 1920, 1040);
  const Edges panel = rect(1544, 956, 360, 68);
  struct Case {
    ScreenCorner corner = ScreenCorner::topLeft;
    Edges inCorner, hotSquare, hotRegion;
  };
  const Case cases[] = {
      {ScreenCorner::topLeft, rect(16, 16, 360, 68), rect(0, 0, 40, 40), {0, 0, 1904, 1024}},
      {ScreenCorner::topRight, rect(1544, 16, 360, 68), rect(1880, 0, 40, 40), {1544, 0, 1920, 1024}},
      {ScreenCorner::bottomLeft, rect(16, 956, 360, 68), rect(0, 1000, 40, 40), {0, 956, 1904, 1040}},
      {ScreenCorner::bottomRight, rect(1544, 956, 360, 68), rect(1880, 1000, 40, 40), {1544, 956, 1920, 1040}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Placement::inCorner(area, {360, 68}, c.corner), c.inCorner);
    EXPECT_EQ(Placement::hotSquare(area, c.corner), c.hotSquare);
    EXPECT_EQ(Placement::hotRegion(panel, c.corner, area), c.hotRegion);
  }
  // A panel wider than the area is fitted into it.
  EXPECT_EQ(Placement::inCorner(rect(0, 0, 300, 200), {360, 68}, ScreenCorner::bottomRight), rect(0, 116, 300, 68));
}

TEST(Placement, ASlideStartsFromWhereNoOtherDisplayLies) {
  const Edges target = rect(1544, 956, 360, 68);
  const DisplayInfo below = display("below", rect(0, 1080, 1920, 1080));
  const DisplayInfo above = display("above", rect(0, -1080, 1920, 1080));
  struct Case {
    ScreenCorner corner = ScreenCorner::topLeft;
    std::vector<DisplayInfo> displays;
    std::optional<view::Point> start;
  };
  const Case cases[] = {
      {ScreenCorner::bottomRight, {kLeft}, view::Point{1920, 956}},  // the rightmost display: from its right edge
      {ScreenCorner::bottomLeft, {kLeft}, view::Point{-360, 956}},
      {ScreenCorner::bottomRight, {kLeft, kRight}, view::Point{1544, 1080}},  // a display to the right: from below
      {ScreenCorner::topRight, {kLeft, kRight}, view::Point{1544, -68}},      // or above
      {ScreenCorner::bottomRight, {kLeft, kRight, below}, std::nullopt},      // both taken
      {ScreenCorner::topRight, {kLeft, kRight, above}, std::nullopt},
      {ScreenCorner::bottomRight, {kLeft, kLeft}, view::Point{1920, 956}},  // a mirror of the display counts as it
  };
  for (const auto& c : cases)
    EXPECT_EQ(Placement::slideStart(target, c.corner, kLeft, c.displays), c.start) << static_cast<int>(c.corner);
}

TEST(Placement, TheTrayEdgeIsThePanelTheIconSitsIn) {
  // A display with a panel of 30 along its top and one of 40 along its bottom.
  const DisplayInfo d{.name = "DP-1", .frame = rect(0, 0, 1920, 1080), .workArea = rect(0, 30, 1920, 1010)};
  struct Case {
    Edges tray;
    TrayEdge edge = TrayEdge::bottom;
  };
  const Case cases[] = {
      {rect(1800, 5, 20, 20), TrayEdge::top},       {rect(1800, 1050, 20, 20), TrayEdge::bottom},
      {rect(1800, 1030, 20, 20), TrayEdge::bottom},  // the centre exactly on the work area's bottom edge
      {rect(-10, 500, 20, 20), TrayEdge::left},     {rect(1910, 500, 20, 20), TrayEdge::right},
      {rect(1000, 900, 20, 20), TrayEdge::bottom},  // inside the work area: the nearest frame edge
      {rect(5, 500, 20, 20), TrayEdge::left},
  };
  for (const auto& c : cases) EXPECT_EQ(Placement::trayEdge(c.tray, d), c.edge) << c.tray.left << "," << c.tray.top;
}

TEST(Placement, APopoverOpensBesideTheTrayIconOnTheGrid) {
  const DisplayInfo hiDpi = display("DP-1", rect(0, 0, 1920, 1080), true, 2);
  struct Case {
    Edges tray;
    view::Size size;
    std::optional<Edges> panel;
  };
  const Case cases[] = {
      // Bottom panel: centred over the icon, 12 above the work area; kept 12 from the right edge.
      {rect(1000, 1045, 24, 24), {300, 220}, rect(862, 808, 300, 220)},
      {rect(1880, 1045, 24, 24), {300, 220}, rect(1608, 808, 300, 220)},
      // A centre at half a pixel is snapped to the display's grid (of half pixels here).
      {rect(1000.3, 1045, 24, 24), {300, 220}, rect(862.5, 808, 300, 220)},
      // Larger than the work area less 12 on a side: the whole work area is used.
      {rect(1000, 1045, 24, 24), {1910, 500}, rect(10, 528, 1910, 500)},
      {rect(1000, 1045, 24, 24), {300, 220}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::vector<DisplayInfo> displays =
        i + 1 == std::size(cases) ? std::vector<DisplayInfo>{} : std::vector<DisplayInfo>{hiDpi};
    EXPECT_EQ(Placement::besideTray(c.tray, c.size, displays), c.panel) << i;
  }
}

}  // namespace
}  // namespace windows
