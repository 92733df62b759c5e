// The lyrics card: the lyrics of the track that plays, as the lyrics service finds them. It follows the player
// service, asking the service to show each new entry's track and, once a track has played 10 s, to look the next
// one up ahead of time. It draws one body for each state (loading, synced, plain, instrumental, none, failed) and,
// under found lyrics, a footer that says where they came from, with a menu to replace, remove or copy them. The
// library shell shows it in its side slot; the collapsed player shows it bare. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/lyrics/lyrics_service.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::lyrics {

/// How far into a track the next entry's lyrics are looked up ahead of time.
inline constexpr std::chrono::microseconds kPrefetchAfter = std::chrono::seconds(10);

struct LyricsCard {
  /// Read and called, never owned: the shell made it.
  std::shared_ptr<core::lyrics::LyricsService> service;
  /// Given, the card floats: a soft shadow to its left.
  view::Action onClose;
  /// Given, the header shows a pin button.
  std::function<void(bool)> onTogglePin;
  bool pinned = false;
  bool canPin = true;
  /// Takes the keyboard focus after its first frame (opened with a key), and hands it to the lyrics once they show.
  bool autofocus = false;
  /// No frame and no header (the collapsed player's page).
  bool bare = false;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The name of the server a track comes from; none for the local folders' tracks.
std::optional<std::string> serverOf(const std::shared_ptr<core::CombinedBackend>& library, const kz::Track& track);

/// The title of a failed lookup.
std::string failureTitle(const core::lyrics::LyricsFailed& failed, const std::optional<std::string>& server);

/// Where found lyrics came from, as the footer says it.
std::string attribution(const kz::Lyrics& lyrics, const std::optional<std::string>& server);

}  // namespace ui::lyrics
