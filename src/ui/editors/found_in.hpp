// "Found in…": the playlists that hold tracks of an album, or a given track, with how many, following the
// playlists store as it learns what each playlist holds; a row opens that playlist's page. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/task.hpp"
#include "kz_core/playlist.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/value_notifier.hpp"
#include "view/core.hpp"

namespace ui::editors {

/// Where a playlist opened from the dialog goes; none: where the menu was opened.
using NavigatorFor = std::function<view::Context*()>;

/// The menu entry "Found in…". `title` is shown under the dialog's title.
fx::FxMenuEntry foundInEntry(view::Context& context, std::string title, std::optional<std::string> albumId,
                             std::set<std::string> trackIds = {}, NavigatorFor navigator = {});

/// Opens the dialog; completes when it closes.
base::Task<> showFoundIn(view::Context& context, std::optional<std::string> albumId, std::string title,
                         NavigatorFor navigator, std::set<std::string> trackIds);

/// The dialog's content; `onOpen` receives the playlist tapped and the tracks to highlight.
struct FoundIn {
  std::string title;
  std::set<std::string> trackIds;
  std::optional<std::string> albumId;
  bool forAlbum = false;
  std::function<void(kz::Playlist, std::optional<std::set<std::string>>)> onOpen;
  /// The plain text of a failed load of the playlists, once it failed.
  std::shared_ptr<fx::ValueNotifier<std::optional<std::string>>> loadFailure;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::editors
