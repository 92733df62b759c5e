// The live spectrum's layer on the plot: what it fills before and after the equalizer, the clip highlight, and that
// it repaints when the spectrum notifies without the plot being built again.
#include "eq/ui/eq_spectrum_view.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

constexpr view::Color kGround = 0xFF000000;

// What the layer reads: levels and clip weights that the test sets, and a notice when they change.
class Levels : public base::ChangeNotifier {
 public:
  std::optional<std::vector<double>> levels;
  std::optional<std::vector<double>> clip;
  void set(std::optional<std::vector<double>> next) {
    levels = std::move(next);
    notifyListeners();
  }
};

struct Channels {
  int red, green, blue;
};
Channels channels(std::uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff), static_cast<int>(argb & 0xff)};
}

class EqSpectrumViewTest : public ::testing::Test {
 protected:
  view::View layer(std::optional<EqResponse> response, bool before, bool after) {
    EqSpectrumPainter painter{.levels = [s = spectrum]() -> const auto& { return s->levels; },
                              .response = std::move(response),
                              .before = before,
                              .after = after,
                              .clip = [s = spectrum]() -> const auto& { return s->clip; }};
    return view::Box{.width = 880, .height = 260, .fill = kGround, .child = eqSpectrumLayer(painter, spectrum)};
  }
  std::uint32_t at(view::Tester& t, int x, int y) { return t.image().pixel(x, y); }

  std::shared_ptr<Levels> spectrum = std::make_shared<Levels>();
  const std::vector<double> flat36 = std::vector<double>(160, -36.0);
};

TEST_F(EqSpectrumViewTest, FillsTheSpectrumBelowItsLevels) {
  view::Tester t(layer(std::nullopt, true, true), {.size = {880, 260}});
  t.pump();
  // Nothing to draw yet.
  EXPECT_EQ(at(t, 440, 200), kGround.argb);

  // −36 dB lies half-way down: below it the faint fill, above it the ground.
  spectrum->set(flat36);
  t.pump();
  EXPECT_NE(at(t, 440, 200), kGround.argb);
  EXPECT_EQ(at(t, 440, 100), kGround.argb);

  // The layer repaints with the spectrum alone.
  spectrum->set(std::vector<double>(160, -18.0));
  t.pump();
  EXPECT_NE(at(t, 440, 100), kGround.argb);
  EXPECT_EQ(at(t, 440, 40), kGround.argb);
}

TEST_F(EqSpectrumViewTest, ShowsTheEqualizedSpectrumAndWhereItClips) {
  spectrum->levels = flat36;
  // The equalizer lifts the upper half of the range by 18 dB.
  EqResponse response(160, 0.0);
  for (size_t i = 80; i < 160; ++i) response[i] = 18;
  view::Tester t(layer(response, false, true), {.size = {880, 260}});
  t.pump();
  // Only the shaped spectrum is drawn, in violet: at −36 dB where it is flat, up to −18 dB where it is lifted.
  const auto flat = channels(at(t, 200, 200));
  EXPECT_GT(flat.blue, flat.green);
  EXPECT_EQ(at(t, 200, 100), kGround.argb);
  const auto lifted = channels(at(t, 700, 100));
  EXPECT_GT(lifted.blue, lifted.green);
  EXPECT_EQ(at(t, 700, 40), kGround.argb);

  // Where it goes over full scale the highlight reddens it.
  spectrum->clip = std::vector<double>(160, 0.0);
  for (size_t i = 120; i < 160; ++i) (*spectrum->clip)[i] = 1;
  spectrum->set(flat36);
  t.pump();
  const auto clipped = channels(at(t, 800, 150));
  EXPECT_GT(clipped.red, clipped.blue);
  const auto plain = channels(at(t, 560, 150));
  EXPECT_GT(plain.blue, plain.red);
}

TEST_F(EqSpectrumViewTest, RepaintsForNewInputsOnly) {
  const EqSpectrumPainter a{.response = EqResponse(160, 0.0)};
  auto b = a;
  EXPECT_FALSE(b.shouldRepaint(a));
  b.after = false;
  EXPECT_TRUE(b.shouldRepaint(a));
  b = a;
  b.response.reset();
  EXPECT_TRUE(b.shouldRepaint(a));
}

}  // namespace
}  // namespace eq::ui
