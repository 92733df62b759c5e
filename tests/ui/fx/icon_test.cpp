// Icons: the bundled set loads, each icon as the whole file reads it, strokes scale with the size, filled paths are
// filled, colours come from the nearest icon theme, and dashed outlines dash.
#include "ui/fx/icon.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/fx/data_files.hpp"
#include "view/box.hpp"
#include "view/image.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace fx {
namespace {

using view::Tester;

const FxIconData kClose{{"M18 6 6 18", "m6 6 12 12"}, {}};

/// The red ink painted, in whole pixels' worth of coverage.
double redInk(const view::Image& image) {
  double n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += ((image.pixel(x, y) >> 16) & 0xFF) / 255.0;
  return n;
}

view::View onBlack(view::View child) {
  return view::Box{.align = view::Alignment::topLeft(), .fill = 0xFF000000, .child = std::move(child)};
}

TEST(Icons, TheBundledSetHasShapesOfEveryKind) {
  // "circle" is a single circle element, "square" a rounded rect, "x" two paths.
  EXPECT_EQ(namedIcon("x").paths.size(), 2u);
  ASSERT_EQ(namedIcon("circle").paths.size(), 1u);
  EXPECT_NO_THROW(view::Path::svg(namedIcon("circle").paths[0]));
  ASSERT_FALSE(namedIcon("square").paths.empty());
  EXPECT_NO_THROW(view::Path::svg(namedIcon("square").paths[0]));
  EXPECT_TRUE(namedIcon("no-such-icon-here").paths.empty());
}

TEST(Icons, EveryIconOfTheSetReadsAsTheWholeFileParsedAtOnceReadsIt) {
  // Icons are cut out of the file without parsing it whole; each must still get exactly its own paths.
  const auto file = dataFile("icons/icon-nodes.json");
  ASSERT_TRUE(file);
  std::ifstream in(*file);
  const auto doc = nlohmann::json::parse(in);
  std::size_t compared = 0;
  for (const auto& [name, nodes] : doc.items()) {
    std::vector<std::string> paths;
    for (const auto& node : nodes)
      if (node[0] == "path") paths.push_back(node[1].value("d", std::string()));
    if (paths.size() != nodes.size()) continue;
    EXPECT_EQ(namedIcon(name).paths, paths) << name;
    ++compared;
  }
  EXPECT_GT(compared, 1000u);
}

TEST(Icons, StrokeScalesWithSizeAndColourComesFromTheIconTheme) {
  Tester small(onBlack(view::Provide<IconTheme>{.value = {0xFFFF0000}, .child = FxIcon{.icon = kClose, .size = 12}}),
               {.size = {40, 40}});
  Tester large(onBlack(FxIcon{.icon = kClose, .size = 48, .color = Color(0xFFFF0000)}), {.size = {60, 60}});
  const auto a = small.image(), b = large.image();
  // Two crossing lines 0.875 px wide against ones 3.5 px wide: four times as long and as wide, so the ink grows
  // sixteenfold (a stroke that did not scale would give four).
  const double inkA = redInk(a), inkB = redInk(b);
  EXPECT_GT(inkA, 5);
  EXPECT_NEAR(inkB / inkA, 16, 3);
  // The ambient colour reached the small icon: its reddest pixel has no green or blue.
  bool red = false;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) red |= (a.pixel(x, y) & 0x00FF0000) > 0x00800000 && (a.pixel(x, y) & 0xFFFF) == 0;
  EXPECT_TRUE(red);
  EXPECT_EQ(b.pixel(50, 50) & 0xFFFFFF, 0u);
}

TEST(Icons, FilledPathsAreFilled) {
  const FxIconData ring{{"M4 4h16v16H4z"}, {}};
  const FxIconData solid{{"M4 4h16v16H4z"}, {0}};
  Tester outline(onBlack(FxIcon{.icon = ring, .size = 24, .color = Color(0xFFFFFFFF)}), {.size = {24, 24}});
  Tester filled(onBlack(FxIcon{.icon = solid, .size = 24, .color = Color(0xFFFFFFFF)}), {.size = {24, 24}});
  EXPECT_EQ(outline.image().pixel(12, 12) & 0xFFFFFF, 0u);
  EXPECT_EQ(filled.image().pixel(12, 12), 0xFFFFFFFFu);
}

TEST(Icons, DashedBorderLeavesGapsAlongTheOutline) {
  Tester t(onBlack(DashedBorder{.color = 0xFFFFFFFF, .radius = 8, .child = view::Box{.width = 100, .height = 40}}),
           {.size = {100, 40}});
  const auto image = t.image();
  int lit = 0, dark = 0;
  for (int x = 10; x < 90; ++x) ((image.pixel(x, 0) & 0xFF) > 0x40 ? lit : dark)++;
  // 3 px drawn of every 5.5 px along the top edge.
  EXPECT_NEAR(static_cast<double>(lit) / (lit + dark), 3 / 5.5, 0.12);
  EXPECT_EQ(image.pixel(50, 20) & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace fx
