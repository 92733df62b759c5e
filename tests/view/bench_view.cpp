// What the view layer costs the UI thread: scrolling long lists, a cover grid at 1440 x 900, a hover, an idle window.
// Each frame is built, laid out and painted into an image as a window would be.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/bench.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace {

using namespace view;

constexpr int kFrames = 240;
constexpr double kStep = 7;  // pixels a frame, as a smooth scroll moves

View trackRow(std::size_t i) {
  const TextStyle title{.size = 13.5, .weight = 500, .height = 18 / 13.5, .color = 0xFFEFEDF3};
  const TextStyle sub{.size = 12, .height = 16.0 / 12, .color = 0xFFA9A6B1};
  return Hover{.builder = [=](Context&, bool hovered) {
    return View(Box{
        .padding = Insets::horizontal(12),
        .fill = hovered ? Color(0xFF1D1C22) : Color(0xFF0F0E12),
        .child = Row{.children = {Box{.width = 36, .child = Text{std::to_string(i + 1), sub}},
                                  Expanded{.child = Column{.children = {Text{"Track " + std::to_string(i),
                                                                             title,
                                                                             {.ellipsis = true, .wrap = false}},
                                                                        Text{"Artist " + std::to_string(i % 97), sub}},
                                                           .cross = CrossAxis::start,
                                                           .shrink = true}},
                                  Text{"3:4" + std::to_string(i % 10), sub}}}});
  }};
}

/// Mean milliseconds a frame while scrolling a list of `count` rows.
double scrollCost(std::size_t count) {
  auto controller = std::make_shared<ScrollController>();
  Tester t(listOf(count, 52, [](Context&, std::size_t i) { return trackRow(i); }, controller), {.size = {1440, 900}});
  // Start in the middle, so both lists scroll over rows never built before.
  controller->jumpTo(std::min(controller->maxOffset() / 2, 20000.0));
  t.pump();
  std::vector<double> frames;
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(support::millisecondsOf([&] {
      controller->jumpTo(controller->offset() + kStep);
      t.pump();
    }));
  }
  std::sort(frames.begin(), frames.end());
  const std::size_t kept = frames.size() * 9 / 10;  // the slowest tenth is noise
  double sum = 0;
  for (std::size_t i = 0; i < kept; ++i) sum += frames[i];
  return sum / static_cast<double>(kept);
}

/// The 99th percentile of frame times while scrolling a grid of covers cached at their device size.
double gridP99() {
  std::vector<std::uint32_t> px(168 * 168);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  const Image cover = Image::fromPixels(168, 168, px);
  auto controller = std::make_shared<ScrollController>();
  const TextStyle title{.size = 13.5, .weight = 600, .height = 18 / 13.5, .color = 0xFFEFEDF3};
  const TextStyle sub{.size = 12.5, .height = 16 / 12.5, .color = 0xFFA9A6B1};
  Tester t(
      Scroll{.segments = {Grid{
                 .count = 5000,
                 .metrics =
                     [](double w) {
                       const auto n = static_cast<std::size_t>(std::max(1.0, (w + 22) / (168 + 22)));
                       return GridMetrics{n, 168, 220, 22, 28};
                     },
                 .builder =
                     [&](Context&, std::size_t i) {
                       return View(Column{
                           .children = {Box{.width = 168,
                                            .height = 168,
                                            .radius = 6,
                                            .clip = true,
                                            .child = CustomPaint{.painter =
                                                                     [cover](Canvas& c, Size) {
                                                                       c.drawImage(cover, {0, 0, 168, 168});
                                                                     }}},
                                        Gap{8},
                                        Text{"Album " + std::to_string(i), title, {.ellipsis = true, .wrap = false}},
                                        Text{"Artist", sub, {.ellipsis = true, .wrap = false}}},
                           .cross = CrossAxis::start});
                     }}},
             .controller = controller},
      {.size = {1440, 900}});
  std::vector<double> frames;
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(support::millisecondsOf([&] {
      controller->jumpTo(controller->offset() + kStep * 2);
      t.pump();
    }));
  }
  std::sort(frames.begin(), frames.end());
  return frames[frames.size() * 99 / 100];
}

}  // namespace

int main(int argc, char** argv) {
  // The program's fonts, from the checkout this benchmark was built in.
  if (!std::getenv("KESTRUNE_SOURCE_DIR") && argc > 0) {
    auto root = std::filesystem::absolute(argv[0]).parent_path();
    for (int i = 0; i < 5 && !std::filesystem::exists(root / "data" / "fonts"); ++i) root = root.parent_path();
    setenv("KESTRUNE_SOURCE_DIR", root.c_str(), 1);
  }
  const double small = scrollCost(1000), large = scrollCost(100000);
  support::reportFigure("view.scroll_1k_rows_frame", small, "ms", support::Better::lower, 8);
  support::reportFigure("view.scroll_100k_vs_1k_rows", large / small, "x", support::Better::lower, 1.2);
  support::reportFigure("view.cover_grid_frame_p99", gridP99(), "ms", support::Better::lower, 6);

  // A hover repaints its row only, and a still window paints nothing.
  Tester t(listOf(1000, 52, [](Context&, std::size_t i) { return trackRow(i); }), {.size = {1440, 900}});
  t.hoverAt({400, 52 * 3 + 20});
  t.hoverAt({400, 52 * 4 + 20});
  support::reportFigure("view.hover_repaint_height", t.lastDamage().height, "px", support::Better::lower, 2 * 52);
  const auto before = t.framesDrawn();
  t.advance(base::Duration(5000));
  support::reportFigure("view.idle_frames_in_5s", static_cast<double>(t.framesDrawn() - before), "frames",
                        support::Better::lower, 0);
  return 0;
}
