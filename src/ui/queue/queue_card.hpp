// The queue card: what plays now, what plays next and where the music comes from, with the play history and the
// audiobook shelf as its other faces. It follows the player service and sends it the user's edits (skip to an
// entry, remove it, move it, clear what is up next); it changes only when the service notifies. One view serves
// the library's side slot and the embedded places of the small player; its inputs choose the look.
// UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kz_core/track.hpp"
#include "shell/play_action.hpp"
#include "ui/fx/menu.hpp"
#include "ui/queue/queue_texts.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/core.hpp"

namespace ui::queue {

/// A row menu for places without a navigator: the track's menu with `instead` replacing play entries and `tail`
/// as its last group.
using CompactMenu = std::function<std::vector<fx::FxMenuEntry>(view::Context&, const kz::Track&,
                                                               std::map<::shell::PlayAction, view::Action> instead,
                                                               std::vector<fx::FxMenuEntry> tail)>;

struct QueueCard {
  /// The owner's close action of a floating card; set, the card casts its shadow to the left.
  view::Action onClose;
  QueueView view = QueueView::queue;
  /// Asks the owner to switch faces; unset hides the history button.
  std::function<void(QueueView)> onView;
  /// Where pages opened from menus go; set, rows offer the library's full menus.
  tracks::NavigatorFor navigatorOf;
  /// Without `navigatorOf`: the owner's compact menu for a row (none: the track menu without pages).
  CompactMenu compactMenu;
  /// Unset hides the pin button.
  std::function<void(bool)> onTogglePin;
  bool pinned = false;
  bool canPin = true;
  bool nowPlayingRow = true;
  bool playingFrom = true;
  /// Embedded: no frame and no header.
  bool compact = false;
  /// Embedded in a wide layout: rows keep their full size.
  bool wide = false;

  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::queue
