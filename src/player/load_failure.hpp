// The texts by which a player reports entries that libmpv could not open, and reading the index back.
#pragma once

#include <optional>
#include <string_view>

namespace player {

/// "Could not open playlist entry " followed by the entry's index in libmpv's playlist.
inline constexpr std::string_view kEntryFailedPrefix = "Could not open playlist entry ";

/// "Could not open the audio output for playlist entry " followed by the entry's index: the entry may be sound, but
/// nothing could be played anywhere.
inline constexpr std::string_view kOutputFailedPrefix = "Could not open the audio output for playlist entry ";

/// A failure left nothing to play.
inline constexpr std::string_view kNothingLeftText = "Nothing left to play: the remaining tracks could not be opened.";

/// The index in an entry text ("Could not open playlist entry 12" gives 12), or nothing for any other text.
std::optional<int> loadFailedAt(std::string_view text);
/// The index in an output text, or nothing for any other text.
std::optional<int> outputFailedAt(std::string_view text);

}  // namespace player
