/*
 * Works out what the equalizer may use from the version text of the FFmpeg behind libmpv, and
 * explains why a given band cannot be dynamic. `probe` gets the text and `forFfmpeg` parses it,
 * both falling back to `permissive()` when nothing certain can be read. The engine template is
 * also instantiated here for the real player bridge.
 */
#include "eq/eq_engine.hpp"

#include <charconv>

#include "base/log.hpp"
#include "eq/eq_engine_impl.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"

namespace eq {

namespace detail {

// Built once and shared, so every call gives the same pointer. FFmpeg's `anull` passes audio
// through unchanged.
const EqChainPtr& failedChain() {
  static const EqChainPtr chain =
      std::make_shared<const EqChain>(std::vector<EqFilter>{EqFilter{.filter = "anull", .label = "failed"}});
  return chain;
}

}  // namespace detail

// Compiles the template's members for this bridge here, from the implementation header included
// above.
template class EqEngineOf<player::PlayerBridge>;

namespace {

// A leading number of `text` from `at`, moving `at` past it.
std::optional<int> numberAt(std::string_view text, std::size_t& at) {
  // The first character must be a digit, since `from_chars` would also accept a minus sign. A
  // number too large for an int gives none and leaves `at` where it was.
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  int value = 0;
  const auto* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end == first) return std::nullopt;
  at += static_cast<std::size_t>(end - first);
  return value;
}

}  // namespace

EqCapabilities EqCapabilities::forFfmpeg(std::string_view version) {
  // Release tags may start with "n": "n7.1" is read as 7 and 1 and gets both features, "5.1" only
  // the limiter's latency, "5.0" neither. Text without a leading "major.minor", such as a bare "7"
  // or a git build's name, is not judged by number.
  std::size_t at = version.starts_with('n') ? 1 : 0;
  const auto major = numberAt(version, at);
  if (!major || at >= version.size() || version[at] != '.') return permissive();
  ++at;
  const auto minor = numberAt(version, at);
  if (!minor) return permissive();
  return EqCapabilities{.dynamicBands = *major >= 7,
                        .limiterLatency = *major >= 6 || (*major == 5 && *minor >= 1),
                        .ffmpeg = std::string(version)};
}

base::Task<EqCapabilities> EqCapabilities::probe(bool bundled) {
  if (bundled) co_return permissive();
  // The library's loading asked the handle it keeps for the run, so that no handle is started for this alone.
  try {
    // An unknown version and a failed query both end in the permissive answer below, so neither
    // stops the start of the equalizer.
    if (const auto version = player::ffmpegVersion()) co_return forFfmpeg(*version);
  } catch (const std::exception& error) {
    base::log("libmpv could not be asked for its FFmpeg: {}", error.what());
  }
  co_return permissive();
}

std::optional<std::string> EqCapabilities::whyNotDynamic(const EqBand& band) const {
  // None means that the band can be dynamic. Reasons lying in the band itself come first, so the
  // FFmpeg version is named only when it is the one obstacle left.
  if (!carriesGain(band.shape)) return "This shape has no gain, so it can\u2019t be dynamic.";
  if (band.shape == EqShape::tilt) return "A tilt can\u2019t be dynamic. Use a shelf or a bell.";
  if (band.place != EqPlace::both) return "Only a band on both channels can be dynamic.";
  if (dynamicBands) return std::nullopt;
  return "Dynamic bands need FFmpeg 7.0 or later; this system\u2019s libmpv has " + ffmpeg.value_or("an older one") +
         ".";
}

}  // namespace eq
