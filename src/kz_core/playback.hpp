// What the player tells a source and asks of it: play states, stream qualities and codecs, book places.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kz_core/enum_names.hpp"

namespace kz {

/// The state passed with a play report; sources tell `stopped` apart from the others.
enum class PlaybackState { playing, paused, stopped };

template <>
struct EnumNames<PlaybackState> {
  static constexpr std::array<std::string_view, 3> names = {"playing", "paused", "stopped"};
};

/// The quality asked of a source. `original` is the default: the file as it is; the others ask for a reduced,
/// transcoded stream. Stored by name.
enum class StreamQuality { original, high, medium, low };

template <>
struct EnumNames<StreamQuality> {
  static constexpr std::array<std::string_view, 4> names = {"original", "high", "medium", "low"};
};

/// The bit rate of a reduced quality in kbit/s (320, 192, 128); none for `original`.
std::optional<int> bitrateOf(StreamQuality quality);

/// The quality's label for the user ("High (320 kbps)").
std::string_view labelOf(StreamQuality quality);

/// What a source can transcode to. The name ("opus", "mp3") is the text sent to servers and stored.
enum class StreamCodec { opus, mp3 };

template <>
struct EnumNames<StreamCodec> {
  static constexpr std::array<std::string_view, 2> names = {"opus", "mp3"};
};

/// The codec's label for the user ("Opus", "MP3").
std::string_view labelOf(StreamCodec codec);

/// Where a source says an audiobook was left.
struct RemotePlace {
  int trackIndex = 0;                     ///< the track's index in the book's track list
  std::chrono::milliseconds position{0};  ///< within that track
  std::int64_t savedMs = 0;               ///< when it was saved, ms since the epoch

  friend bool operator==(const RemotePlace&, const RemotePlace&) = default;
};

}  // namespace kz
