// The rows and buttons the sidebar is made of: a library section's row, a playlist's and a pinned radio's, the
// playlists header's buttons, the foot's collapse button and the dragged row's lift. They show what they are given
// and call back; the sidebar keeps the state. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/playlist.hpp"
#include "state/saved_radios.hpp"
#include "state/setting_enums.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::shell {

/// The heights of a section's row, of a playlist's or radio's row (wide and narrow), and the foot's button.
inline constexpr double kNavRow = 34;
inline constexpr double kPlaylistRowWide = 34;
inline constexpr double kPlaylistRowNarrow = 38;
inline constexpr double kFootButton = 32;

/// A row being dragged, in both of the sidebar's lists: lifted on the raised fill, its shadow growing as it lifts.
view::View dragProxy(view::Context& c, view::View row, double lift);

/// One library section's row.
view::View navItem(state::NavSection section, bool selected, bool narrow, std::function<void()> onTap,
                   std::function<void(view::Point)> onMenu);

/// The 26 px outlined buttons of the playlists header.
view::View headerButton(const fx::FxIconData& icon, view::Action onTap, const std::string& label);

/// The plus button that opens the new-playlist menu under itself.
struct NewPlaylistButton {
  view::Action onNewPlaylist;
  view::Action onNewSmartPlaylist;
  bool narrow = false;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A playlist's row: its cover, its title and whether it plays.
struct PlaylistRow {
  kz::Playlist playlist;
  std::optional<std::string> cover;
  bool smart = false;
  bool playing = false;
  bool playerPlaying = false;
  bool selected = false;
  bool narrow = false;
  /// Dragged tracks that this playlist would take hover over it.
  bool dropHover = false;
  view::Action onTap;
  /// Opens the playlist's menu at a point (a secondary press or a long press).
  std::function<void(view::Point)> onMenu;

  view::View build(view::Context&) const;
};

/// A pinned radio's row.
struct RadioRow {
  state::SavedRadio radio;
  bool selected = false;
  bool narrow = false;
  /// The player's running radio is this one's seed.
  bool live = false;
  bool playerPlaying = false;
  /// A click: select the radio.
  view::Action onTap;
  /// A double click, the play circle, and Enter, Space or assistive technology's press (which select it too).
  view::Action onPlay;
  std::function<void(view::Point)> onMenu;

  view::View build(view::Context&) const;
};

/// A 32 px button of the sidebar's foot with its tip; disabled without `onTap`.
struct FootButton {
  fx::FxIconData icon;
  view::Action onTap;
  /// Its function is on: the accent icon on a raised plate.
  bool active = false;
  /// The analyzer is open behind it: a window-coloured plate that keeps it readable.
  bool overAnalyzer = false;
  /// For a toggle, announced with its state.
  std::optional<bool> pressed;
  bool narrow = false;
  std::string text;
  std::string detail;
};
view::View footIconButton(const FootButton& button);

/// The foot's collapse button: disabled while the window forces the narrow sidebar.
view::View footButton(bool narrow, bool forcedNarrow, bool userCollapsed, view::Action onTap,
                      bool overAnalyzer = false);

}  // namespace ui::shell
