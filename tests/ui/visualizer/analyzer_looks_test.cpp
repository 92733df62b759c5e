// The analyzer's painters on the headless tester's image: the spectrum of a chord, the scope of a tone and the two
// LED level bars, side by side as the sidebar shows them, saved for a look.
#include "ui/visualizer/analyzer_looks.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/testing/tester.hpp"
#include "visualizer/meter_bars.hpp"

namespace ui::visualizer {
namespace {

constexpr view::Color kPanel = 0xFF16151A;

/// Interleaved stereo: the sum of the tones, each at amplitude 0.3.
std::vector<float> tones(std::initializer_list<double> hz, int frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    double v = 0;
    for (double f : hz) v += 0.3 * std::sin(2 * std::numbers::pi * f * i / 44100.0);
    out[2 * i] = out[2 * i + 1] = static_cast<float>(v);
  }
  return out;
}

/// Counts the pixels of a column band that differ from the panel.
int painted(const view::Image& image, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += image.pixel(x, y) != kPanel.argb;
  return n;
}

TEST(AnalyzerLooks, PaintsTheSpectrumTheScopeAndTheLevelBars) {
  ::visualizer::Spectrum spectrum(20);
  spectrum.measure(tones({120, 997, 5000}, spectrum.size()));
  spectrum.step(0.016);
  ::visualizer::ScopeTrace trace;
  trace.measure(tones({220}, 2048));
  ::visualizer::StereoLevels levels;
  levels.measure(36, -6, -18);
  levels.step(0.016);

  const auto colors = colorsOn(AnalyzerColors::classic);
  const auto layer = [](std::function<void(view::Canvas&, view::Size)> paint, double width) {
    return view::Box{.width = width, .height = 84, .fill = kPanel, .child = view::CustomPaint{.painter = paint}};
  };
  view::Tester t(
      view::Box{
          .padding = view::Insets::all(12),
          .fill = kPanel,
          .child = view::Row{.children = {layer(
                                              [&](view::Canvas& c, view::Size s) {
                                                paintBars(c, s, spectrum,
                                                          {.colors = colors, .cap = capOn(AnalyzerColors::classic)});
                                              },
                                              220),
                                          view::Gap{16},
                                          layer([&](view::Canvas& c, view::Size s) { paintScope(c, s, trace, colors); },
                                                220),
                                          view::Gap{16},
                                          layer(
                                              [&](view::Canvas& c, view::Size s) {
                                                paintBars(c, s, levels,
                                                          {.colors = colors,
                                                           .cap = capOn(AnalyzerColors::classic),
                                                           .highlight = ledHighlightOn(AnalyzerColors::classic),
                                                           .led = true});
                                              },
                                              40)}}},
      {.size = {12 + 220 + 16 + 220 + 16 + 40 + 12, 108}});
  t.savePng("analyzer_looks.png");
  const auto image = t.image();

  // The tone's bar (band 10 of 20, 11 px slots) stands taller than the empty bands beside the chord's.
  const auto column = [&](int band) { return painted(image, 12 + band * 11 + 2, 12 + band * 11 + 9, 12, 96); };
  EXPECT_GT(column(10), 10 * column(8) + 50);
  // The left bar reads −6 dB and the right −18: more lit segments on the left.
  EXPECT_GT(painted(image, 12 + 220 + 16 + 220 + 16, 12 + 220 + 16 + 220 + 16 + 18, 12, 60),
            painted(image, 12 + 220 + 16 + 220 + 16 + 22, 12 + 220 + 16 + 220 + 16 + 40, 12, 60));
  // The scope line crosses the whole of its canvas.
  for (int x : {12 + 236 + 4, 12 + 236 + 110, 12 + 236 + 215}) EXPECT_GT(painted(image, x, x + 1, 12, 96), 0) << x;
}

TEST(AnalyzerLooks, SchemesAndGradientStops) {
  // Stealth stays near the panel; the swatch's stops fall on the scheme's colours.
  const auto stealth = colorsOn(AnalyzerColors::stealth);
  EXPECT_EQ(colorAt(stealth, 0), view::Color::lerp(kPanel, 0xFFEFEDF3, 0.10));
  const auto classic = colorsOn(AnalyzerColors::classic);
  EXPECT_EQ(colorAt(classic, 0.32), classic[1]);
  EXPECT_EQ(colorAt(classic, 1.0), classic[3]);
  EXPECT_EQ(colorAt(classic, 0.16), view::Color::lerp(classic[0], classic[1], 0.5));
  EXPECT_EQ(ledHighlightOn(AnalyzerColors::stealth), view::Color(0x14FFFFFF));
}

}  // namespace
}  // namespace ui::visualizer
