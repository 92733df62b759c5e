// Each band shape run through FFmpeg's own filters, as the chain hands them to the player, against the curve the
// plot draws for it: a stepped sine at 48 kHz, each step's level measured once the filter has settled.
#include <cmath>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "eq/eq_chain.hpp"
#include "eq/eq_curve.hpp"
#include "support/audio_fixtures.hpp"

namespace eq {
namespace {

constexpr int kRate = 48000;
constexpr int kStep = kRate / 2;    // each tone lasts half a second
constexpr int kWindow = kRate / 4;  // and is measured over its last quarter
// Multiples of 4 Hz fill the window with whole cycles, so the measurement has no leakage.
const std::vector<double> kFreqs = {40, 100, 248, 500, 1000, 1504, 3000, 6000, 10000, 16000};

// The filter specs of the band as the chain plays it: its own filters, without the preamp and limiter around them.
std::string bandFilters(const EqBand& band) {
  const auto chain = buildEqChain(EqChainRequest{.bands = {band}, .limiterGain = 1.0});
  std::string specs;
  for (const auto& filter : chain->filters()) {
    if (!filter.label.starts_with("b0")) continue;
    if (!specs.empty()) specs += ',';
    specs += filter.spec();
  }
  return specs;
}

// The level in dB of each step of `samples`, against a tone of amplitude `amplitude`.
std::vector<double> stepLevels(const std::vector<double>& samples, double amplitude) {
  std::vector<double> levels;
  for (size_t k = 0; k < kFreqs.size(); ++k) {
    double sine = 0, cosine = 0;
    const size_t start = k * kStep + (kStep - kWindow);
    for (size_t n = start; n < start + kWindow; ++n) {
      const double phase = 2 * std::numbers::pi * kFreqs[k] * static_cast<double>(n) / kRate;
      sine += samples[n] * std::sin(phase);
      cosine += samples[n] * std::cos(phase);
    }
    const double measured = 2 * std::hypot(sine, cosine) / kWindow;
    levels.push_back(20 * std::log10(measured / amplitude));
  }
  return levels;
}

TEST(EqHeardTest, FfmpegPlaysTheDrawnCurveOfEveryShape) {
  const auto folder = fixtures::testFolder();
  const auto input = folder / "steps.f64";
  constexpr double kAmplitude = 0.01;  // −40 dBFS leaves room for every boost
  {
    std::vector<double> tone(kFreqs.size() * kStep);
    for (size_t n = 0; n < tone.size(); ++n)
      tone[n] = kAmplitude * std::sin(2 * std::numbers::pi * kFreqs[n / kStep] * static_cast<double>(n) / kRate);
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(double)));
  }

  const EqBand bands[] = {
      {.freq = 1000, .gain = 6, .q = 1.41},
      {.freq = 248, .gain = -9, .q = 4},
      {.shape = EqShape::lowShelf, .freq = 200, .gain = 6, .q = 0.7},
      {.shape = EqShape::highShelf, .freq = 4000, .gain = -6, .q = 1},
      {.shape = EqShape::tilt, .freq = 500, .gain = 8},
      {.shape = EqShape::lowCut, .freq = 100, .slope = 24},
      {.shape = EqShape::highCut, .freq = 5000, .slope = 48},
      {.shape = EqShape::highCut, .freq = 12000, .slope = 12},
      {.shape = EqShape::bandPass, .freq = 1000, .q = 2},
      {.shape = EqShape::notch, .freq = 1200, .q = 3},
  };
  for (const auto& band : bands) {
    SCOPED_TRACE(band.debugText());
    const auto output = folder / "filtered.f64";
    std::string errors;
    const int status = fixtures::run({"ffmpeg",       "-nostdin",
                                      "-hide_banner", "-loglevel",
                                      "error",        "-y",
                                      "-f",           "f64le",
                                      "-ar",          "48000",
                                      "-ac",          "1",
                                      "-i",           input.string(),
                                      "-af",          bandFilters(band),
                                      "-f",           "f64le",
                                      "-ar",          "48000",
                                      "-ac",          "1",
                                      output.string()},
                                     nullptr, &errors);
    ASSERT_EQ(status, 0) << errors;
    std::ifstream file(output, std::ios::binary);
    std::vector<double> filtered(kFreqs.size() * kStep);
    file.read(reinterpret_cast<char*>(filtered.data()), static_cast<std::streamsize>(filtered.size() * sizeof(double)));
    ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(filtered.size() * sizeof(double)));

    const auto heard = stepLevels(filtered, kAmplitude);
    const auto drawn = bandResponse(band, kFreqs);
    for (size_t k = 0; k < kFreqs.size(); ++k) {
      if (drawn[k] < -60) continue;  // too deep to measure against the tone's rounding
      EXPECT_NEAR(heard[k], drawn[k], 0.1) << "at " << kFreqs[k] << " Hz";
    }
  }
}

}  // namespace
}  // namespace eq
