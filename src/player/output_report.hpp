// What one player's audio output is doing, as reported to the output engine after play, pause and every change of
// the output, the volume or the filters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace player {

struct OutputReport {
  std::string player;
  /// libmpv's open audio output driver ("pulse", "null"); empty when none is open.
  std::string output;
  /// Exclusive output is never turned on.
  bool exclusive = false;
  bool refused = false;
  bool playing = false;
  std::optional<std::int64_t> inputRate;
  std::optional<std::string> inputFormat;
  std::optional<std::int64_t> outputRate;
  std::optional<std::string> outputFormat;
  /// libmpv's volume; 100 when it cannot be read.
  double volume = 100;
  /// Audio filters are set.
  bool filters = false;

  bool operator==(const OutputReport&) const = default;
};

/// "OutputReport(main pulse playing 44100 s16 -> 48000 float, volume 100, filters)".
std::string toString(const OutputReport& report);

/// A whole number in libmpv's text, or nothing.
std::optional<std::int64_t> wholeNumber(const std::string& text);

/// A real number in libmpv's text, or nothing.
std::optional<double> realNumber(const std::string& text);

}  // namespace player
