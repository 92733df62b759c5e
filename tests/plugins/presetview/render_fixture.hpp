// What the render plug-in's tests share: the channel, sound to feed a view on the UI loop, the stock presets and
// the comparison of frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <glib.h>

#include "base/loop.hpp"
#include "view/embed/presetview.hpp"

extern "C" const KestrunePresetview* presetview_plugin_channel();

namespace presetview::testing {

inline const KestrunePresetview& channel() { return *presetview_plugin_channel(); }

/// A preset of Debian's projectm-data whose waves follow the sound.
inline std::vector<std::uint8_t> stockPreset(const char* name = "presets_stock/Aderrasi - Agitator.milk") {
  std::ifstream in(std::filesystem::path("/usr/share/projectM/presets") / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// A well-formed preset that draws nothing: no wave, no borders, no echo, and whatever was drawn fades at once.
inline std::vector<std::uint8_t> blankPreset() {
  const std::string text =
      "[preset00]\nfRating=3.0\nfDecay=0.0\nfGammaAdj=1.0\nfVideoEchoAlpha=0.0\nnWaveMode=0\nfWaveAlpha=0.0\n"
      "fWaveScale=0.0\nbAdditiveWaves=0\nbWaveDots=0\nbMaximizeWaveColor=0\nbTexWrap=0\nbDarkenCenter=0\n"
      "wave_r=0.0\nwave_g=0.0\nwave_b=0.0\nwave_a=0.0\nob_size=0.0\nob_a=0.0\nib_size=0.0\nib_a=0.0\n"
      "mv_a=0.0\nzoom=1.0\nrot=0.0\nwarp=0.0\ndecay=0.0\nper_frame_1=wave_a=0;decay=0;\n";
  return {text.begin(), text.end()};
}

/// One video frame's worth (1/60 s) of loud sound: a kick on every beat over noise, or silence.
inline std::vector<float> sound(bool loud, int& clock) {
  std::vector<float> out(735 * 2);
  for (std::size_t i = 0; i < out.size() / 2; ++i, ++clock) {
    float v = 0;
    if (loud) {
      const double t = clock / 44100.0;
      const double beat = std::fmod(t, 0.5);
      v = static_cast<float>(0.8 * std::exp(-beat * 12) * std::sin(2 * M_PI * 55 * t) +
                             0.3 * std::sin(2 * M_PI * 440 * t * (1 + 0.5 * std::sin(t))));
      v += static_cast<float>(g_random_double_range(-0.15, 0.15));
    }
    out[i * 2] = v;
    out[i * 2 + 1] = -v;
  }
  return out;
}

/// Feeds a view a video frame of sound every 16 ms on the UI loop while it lives, and counts its frame marks.
class Feeder {
 public:
  explicit Feeder(std::int64_t id) : id_(id) { timer_ = g_timeout_add(16, &Feeder::tick, this); }
  ~Feeder() { g_source_remove(timer_); }
  Feeder(const Feeder&) = delete;

  bool loud = true;
  bool feeding = true;
  KestrunePresetviewState state{};

  std::int64_t id() const { return id_; }
  void poll() { channel().addPcm(id_, nullptr, 0, &state); }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<Feeder*>(data);
    if (self->feeding) {
      const auto samples = sound(self->loud, self->clock_);
      channel().addPcm(self->id_, samples.data(), samples.size(), &self->state);
    } else {
      self->poll();
    }
    return G_SOURCE_CONTINUE;
  }
  std::int64_t id_;
  guint timer_ = 0;
  int clock_ = 0;
};

/// A copy of a view's newest frame (empty before the first).
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool operator==(const Picture&) const = default;
};

inline Picture snapshot(std::int64_t id) {
  KestrunePresetviewFrame frame{};
  channel().snapshot(id, &frame);
  Picture p{frame.width, frame.height, {}};
  const auto* px = reinterpret_cast<const std::uint32_t*>(frame.pixels);
  if (px) p.pixels.assign(px, px + static_cast<std::size_t>(frame.width) * frame.height);
  channel().releaseFrame(&frame);
  return p;
}

/// The mean difference of the colour channels of two pictures of one size, 0 to 255.
inline double difference(const Picture& a, const Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16})
      sum +=
          std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF));
  return a.pixels.empty() ? 0 : sum / (3.0 * static_cast<double>(a.pixels.size()));
}

/// How bright a picture is on average, 0 to 255.
inline double brightness(const Picture& p) {
  return difference(p, Picture{p.width, p.height, std::vector<std::uint32_t>(p.pixels.size(), 0xFF000000u)});
}

/// Counts a view's frame marks.
struct Marks {
  int count = 0;
  static void onFrame(void* user) { ++static_cast<Marks*>(user)->count; }
};

/// Makes a view with the plug-in's defaults (640 × 360) that counts its marks in `marks`.
inline std::int64_t makeView(Marks* marks, std::int64_t width = 0, std::int64_t height = 0) {
  KestrunePresetviewCreate args;
  channel().createDefaults(&args);
  if (width) args.width = width;
  if (height) args.height = height;
  args.onFrame = &Marks::onFrame;
  args.user = marks;
  return channel().create(&args);
}

inline std::int64_t load(std::int64_t id, const std::vector<std::uint8_t>& preset, bool smooth = false) {
  std::int64_t request = 0;
  channel().loadPreset(id, preset.data(), preset.size(), smooth, &request);
  return request;
}

}  // namespace presetview::testing
