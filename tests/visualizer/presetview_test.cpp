// The render channel's client over the real plug-in on Mesa's software renderer, and without it.
#include "view/embed/presetview.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "visualizer/presetview.hpp"

// Declared by hand with C linkage, so the linker matches the name alone; the return type must be
// kept equal to the plug-in's definition.
extern "C" const KestrunePresetview* presetview_plugin_channel();

namespace visualizer {
namespace {

using namespace std::chrono_literals;

// A missing file gives an empty vector and no error here; the load in the test would then be the
// first to show it.
std::vector<std::uint8_t> stockPreset() {
  std::ifstream in("/usr/share/projectM/presets/presets_stock/Aderrasi - Agitator.milk", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// A sixtieth of a second of a loud, changing tone.
std::vector<float> sound(int& clock) {
  // 735 frames are 44100 / 60, times two for the interleaved channels. The caller's clock counts
  // frames across calls, and the pitch steps every 4410 of them, from 110 Hz by 60 up to 470 and
  // round again.
  std::vector<float> out(735 * 2);
  for (std::size_t i = 0; i < out.size(); i += 2, ++clock)
    out[i] = out[i + 1] =
        static_cast<float>(0.8 * std::sin(2 * M_PI * (110 + (clock / 4410) % 7 * 60) * clock / 44100.0));
  return out;
}

/// Runs the loop, feeding the view every 16 ms, until `done` holds.
bool feedUntil(Presetview& view, const std::function<bool()>& done) {
  struct Feeding {
    Presetview* view = nullptr;
    int clock = 0;
  } feeding{&view};
  const guint timer = g_timeout_add(
      16,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<Feeding*>(data);
        f->view->addPcm(sound(f->clock));
        return G_SOURCE_CONTINUE;
      },
      &feeding);
  const bool held = base::runUntil(done, 20s);
  // The timer holds a pointer to `feeding` on this stack frame, so it must be gone before the
  // function returns, whether or not the condition held.
  g_source_remove(timer);
  return held;
}

TEST(PresetviewClientTest, WithoutThePlugInEveryViewFailsAsMissing) {
  try {
    Presetview::create(nullptr, 640, 360);
    FAIL() << "made a view without the plug-in";
  } catch (const PresetviewMissing& missing) {
    EXPECT_EQ(missing.code(), "plug-in-missing");
    EXPECT_STREQ(missing.what(), "The visualizer's render plug-in is not installed.");
  }
}

TEST(PresetviewClientTest, ShowsThePresetsFramesAndFollowsTheLoads) {
  auto view = Presetview::create(presetview_plugin_channel(), 320, 180);
  EXPECT_GT(view->id(), 0);
  const auto preset = stockPreset();
  // Loads are numbered from 1. loaded() later gives the number of the load that finished, negated
  // if it failed: -2 below is the failed second load.
  EXPECT_EQ(view->loadPreset(preset, false), 1);
  ASSERT_TRUE(feedUntil(*view, [&] { return view->loaded() == 1 && view->texture()->latest(); }));
  const view::Image frame = view->texture()->latest();
  EXPECT_EQ(frame.width(), 320);
  EXPECT_EQ(frame.height(), 180);
  // The top byte of a pixel is its alpha, so the frame is opaque.
  EXPECT_EQ(frame.pixel(10, 10) >> 24, 0xFFu);

  // A failed load says why; the good one after it clears the reason.
  const std::string blank =
      "[preset00]\nfDecay=0.0\nfVideoEchoAlpha=0.0\nnWaveMode=0\nfWaveAlpha=0.0\nwave_a=0.0\nob_size=0.0\nob_a=0.0\n"
      "ib_size=0.0\nib_a=0.0\nmv_a=0.0\ndecay=0.0\nper_frame_1=wave_a=0;decay=0;\n";
  EXPECT_EQ(view->loadPreset(std::span(reinterpret_cast<const std::uint8_t*>(blank.data()), blank.size()), false), 2);
  ASSERT_TRUE(feedUntil(*view, [&] { return view->loaded() == -2; }));
  EXPECT_TRUE(view->loadError().has_value());
  EXPECT_EQ(view->loadPreset(preset, true), 3);
  ASSERT_TRUE(feedUntil(*view, [&] { return view->loaded() == 3; }));
  EXPECT_FALSE(view->loadError().has_value());
  EXPECT_FALSE(view->error().has_value());

  view->resize(160, 90);
  // The new size shows only once a frame drawn at it arrives, hence the wait.
  ASSERT_TRUE(feedUntil(*view, [&] { return view->texture()->latest().width() == 160; }));
  EXPECT_GT(view->taken(), 0);

  view->dispose();
  EXPECT_TRUE(view->disposed());
  // After the first dispose, further calls do nothing; loadPreset() returns 0, which is no load's
  // number.
  view->dispose();
  view->addPcm({});
  view->resize(10, 10);
  EXPECT_EQ(view->loadPreset(preset, true), 0);
  KestrunePresetviewState state{};
  // Asks the plug-in directly with the old id, since the disposed view would no longer pass the
  // call on.
  EXPECT_EQ(presetview_plugin_channel()->addPcm(view->id(), nullptr, 0, &state), KESTRUNE_PRESETVIEW_NO_VIEW)
      << "the plug-in forgot the view";
}

TEST(PresetviewClientTest, APlugInRefusalIsAnErrorWithItsCode) {
  auto view = Presetview::create(presetview_plugin_channel(), 64, 64);
  // The view itself still counts as open, so addPcm() reaches the plug-in and its refusal is
  // thrown, unlike after view->dispose().
  presetview_plugin_channel()->dispose(view->id());  // gone behind the handle's back
  try {
    view->addPcm({});
    FAIL() << "no error for a view the plug-in no longer has";
  } catch (const PresetviewError& error) {
    EXPECT_EQ(error.code(), "no-view");
    EXPECT_STREQ(error.what(), "no such view");
  }
}

}  // namespace
}  // namespace visualizer
