// The actions every list, card, header and menu of the library offers on a set of tracks, with the label and the
// key hint each shows. Declared here, below the screens and the kit, so that both can name them.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "base/task.hpp"
#include "kz_core/track.hpp"

namespace shell {

enum class PlayAction { play, shuffle, playNext, addToQueue, addToPlaylist };

inline constexpr std::array kPlayActions{PlayAction::play, PlayAction::shuffle, PlayAction::playNext,
                                         PlayAction::addToQueue, PlayAction::addToPlaylist};

/// "Play", "Shuffle", "Play next", "Add to queue", "Add to playlist".
constexpr std::string_view playActionLabel(PlayAction action) {
  switch (action) {
    case PlayAction::play:
      return "Play";
    case PlayAction::shuffle:
      return "Shuffle";
    case PlayAction::playNext:
      return "Play next";
    case PlayAction::addToQueue:
      return "Add to queue";
    case PlayAction::addToPlaylist:
      return "Add to playlist";
  }
  return "";
}

/// The key hint a menu entry shows by default (only a text: the lists that show the menu bind the keys); empty
/// for none.
constexpr std::string_view playActionShortcut(PlayAction action) {
  switch (action) {
    case PlayAction::play:
      return "↵";
    case PlayAction::playNext:
      return "Alt ↵";
    case PlayAction::addToQueue:
      return "⇧↵";
    default:
      return "";
  }
}

/// Loads the tracks an action works on; menus hold one and call it only when an entry is chosen.
using TrackLoader = std::function<base::Task<kz::TrackList>()>;

/// A load that has already ended with these tracks, for a loader or menu that holds them.
base::Task<kz::TrackList> loaded(kz::TrackList tracks);

}  // namespace shell
