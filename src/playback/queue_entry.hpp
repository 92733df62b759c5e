// One queued item of the play queue, the modes the queue plays under, and where a track starts from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kz_core/enum_names.hpp"
#include "kz_core/playback.hpp"
#include "kz_core/track.hpp"

namespace playback {

/// One queued item. Its id is unique within the run and stays with it while its index changes, so every lookup
/// of a known entry is by id. Only `track` ever changes: it is replaced after an edit or when its format is
/// filled in.
struct QueueEntry {
  std::int64_t id = 0;
  kz::Track track;
  /// Placed by the user one by one (play now, play next, add to queue, opened files); played once.
  bool isExplicit = false;
  /// The label of the context the entry came from; none for entries added one by one.
  std::optional<std::string> from;
  std::optional<std::string> fromThumb;
  /// Chosen when the entry is made; its stream is always built at this quality and codec.
  kz::StreamQuality quality = kz::StreamQuality::original;
  std::optional<kz::StreamCodec> codec;

  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

/// The id the next entry made in this run gets.
std::int64_t nextEntryId();

/// How the queue repeats; the player's loop mode follows it.
enum class RepeatMode { off, all, one };

/// Whether a track or book starts from its beginning or from its kept place.
enum class PlayFrom { start, lastPlace };

}  // namespace playback

template <>
struct kz::EnumNames<playback::RepeatMode> {
  static constexpr std::array<std::string_view, 3> names = {"off", "all", "one"};
};

template <>
struct kz::EnumNames<playback::PlayFrom> {
  static constexpr std::array<std::string_view, 2> names = {"start", "lastPlace"};
};
