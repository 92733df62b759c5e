// What one libmpv player reports about itself: the decoded audio format, the outputs it offers, and the whole
// state snapshot that every change replaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/media.hpp"

namespace player {

/// libmpv's "audio-params": the decoded audio format; every field may be absent.
struct AudioParams {
  std::optional<std::string> format;
  std::optional<std::int64_t> sampleRate;
  std::optional<std::string> channels;
  std::optional<std::int64_t> channelCount;
  std::optional<std::string> hrChannels;

  bool operator==(const AudioParams&) const = default;
};

/// One audio output libmpv offers. Two devices are the same device when their names are equal.
struct AudioDevice {
  std::string name = "auto";
  std::string description;

  bool operator==(const AudioDevice& other) const { return name == other.name; }
};

/// One log message of libmpv, or one refused request of the bridge (prefix "player", level "error").
struct PlayerLog {
  std::string prefix;
  std::string level;
  std::string text;
};

/// The snapshot of one player; replaced whole on every change.
struct PlayerState {
  Playlist playlist;
  bool playing = false;
  /// The end of the last entry was reached.
  bool completed = false;
  Micros position{0};
  Micros duration{0};
  /// libmpv's volume: 100 leaves the level unchanged.
  double volume = 100;
  double rate = 1;
  double pitch = 1;
  bool buffering = false;
  /// How far the demuxer has read ahead.
  Micros buffer{0};
  double bufferingPercentage = 0;
  PlaylistMode playlistMode = PlaylistMode::none;
  bool shuffle = false;
  AudioParams audioParams;
  /// libmpv said it can seek anywhere in the current entry; it cannot in a stream sent without ranges, beyond
  /// what it holds. False until libmpv has said so for the entry.
  bool seekable = false;
  /// Bits per second, when known.
  std::optional<double> audioBitrate;
  AudioDevice audioDevice;
  std::vector<AudioDevice> audioDevices{AudioDevice{}};
  /// libmpv's error code for the last entry it could not open or decode since the sequence was last replaced.
  std::optional<int> entryError;
};

}  // namespace player
