// The dialog in which the user makes a smart playlist or changes its rules: the name, the rules, whether every or
// any rule must hold, the order and a length limit on the left, and on the right a live count of the tracks the
// rules pick with the first few of them. Saving makes the playlist in its home source (or brings it in line with
// its new rules) and closes with it. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "kz_core/playlist.hpp"
#include "smart/rules.hpp"
#include "view/core.hpp"

namespace ui::playlist {

/// Opens the editor over the window; ends with the playlist made or changed, none when closed without saving. With
/// no playlist it makes a new one.
base::Task<std::optional<kz::Playlist>> showSmartPlaylistEditor(view::Context& context,
                                                                std::optional<kz::Playlist> playlist = std::nullopt,
                                                                std::optional<smart::SmartRules> rules = std::nullopt);

/// Opens the editor on the playlist's stored rules; none at once when it has none.
base::Task<std::optional<kz::Playlist>> editSmartPlaylist(view::Context& context, kz::Playlist playlist);

/// The editor's content, as shown by `showSmartPlaylistEditor`.
struct SmartEditor {
  std::optional<kz::Playlist> playlist;
  std::optional<smart::SmartRules> rules;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The limit a limit field's text gives: a whole number of at least 1, else none.
std::optional<int> limitOf(const std::string& text);

/// How long typing in a value or the limit waits before the count follows.
inline constexpr std::int64_t kPreviewDelayMs = 400;

}  // namespace ui::playlist
