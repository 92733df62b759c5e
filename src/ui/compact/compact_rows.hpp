// The rows of the collapsed player's lists: one 52 px row with a small cover, a title, a second line and a trailing
// mark, in its four kinds (track, album, artist, playlist); the list that holds them under an optional header; and
// the short menus those rows share with the queue and the history when they show in the collapsed player, whose
// entries open compact pages on the nearest navigator instead of the library's full pages. UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/track.hpp"
#include "shell/play_action.hpp"
#include "state/turned_off.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace view {
class ScrollController;
}

namespace ui::compact {

/// Every row of the compact lists is this high, so a row's place is its position times this.
inline constexpr double kRowHeight = 52;

/// One row: art (or a leading view) in a 40 px slot, title over a second line, an optional trailing view.
struct CompactRow {
  std::string title;
  /// Shown when not empty and no subtitle view is given.
  std::optional<std::string> subtitle;
  view::View subtitleView;
  std::optional<std::string> art;
  fx::FxIconData placeholder;
  bool round = false;
  /// Takes the art's place (the playing bars, a track number).
  view::View leading;
  view::View trailing;
  view::Action onTap;
  /// Asked on a secondary click or a long press; an empty list opens nothing.
  std::function<std::vector<fx::FxMenuEntry>(view::Context&)> menu;
  /// The row plays now.
  bool current = false;
  /// The item is turned off.
  bool off = false;
  view::View build(view::Context& context) const;
};

/// A track: its cover or, on an album's page, its number; the playing bars while it is the current track.
struct CompactTrackRow {
  kz::Track track;
  view::Action onTap;
  std::optional<int> number;
  view::View build(view::Context& context) const;
};

/// An album, opening its compact page.
struct CompactAlbumRow {
  kz::Album album;
  /// The second line names the album artist (as links when the album credits artists).
  bool withArtist = true;
  view::View build(view::Context& context) const;
};

/// An artist or a composer, opening the compact artist page.
struct CompactArtistRow {
  kz::Artist artist;
  /// The second line names the artist's library.
  bool withLibrary = false;
  bool composer = false;
  view::View build(view::Context& context) const;
};

/// A playlist, opening its compact page; the playing bars stand in for the chevron while it is what plays.
struct CompactPlaylistRow {
  kz::Playlist playlist;
  view::View build(view::Context& context) const;
};

/// A list of rows built as they scroll into view, under a header that scrolls with them.
struct CompactRows {
  std::size_t count = 0;
  std::function<view::View(view::Context&, std::size_t)> row;
  view::View header;
  /// Shown when there are no rows: under the header, or alone without one.
  view::View empty;
  /// Else the list glides its own wheel steps.
  std::shared_ptr<view::ScrollController> controller;
  /// Names the list of rows (to reveal one of them).
  std::optional<view::Handle<>> listHandle;
  view::View build(view::Context& context) const;
};

/// A list's empty message with an optional second line, centred.
struct CompactEmpty {
  std::string text;
  std::string detail;
  view::View build(view::Context& context) const;
};

/// The chevron at the end of rows that open a page.
view::View chevron();

/// The title an album shows: "Unknown album" when it is blank.
std::string albumTitle(const kz::Album& album);

/// One track's menu: Play next, Add to queue | Start radio, Rate, the turn-off entry, "Go to album", the go-to
/// entries of its artists, "Credits…" | `tail`. `instead` replaces what a play entry does.
std::vector<fx::FxMenuEntry> compactTrackMenu(view::Context& context, const kz::Track& track,
                                              std::map<::shell::PlayAction, view::Action> instead = {},
                                              std::vector<fx::FxMenuEntry> tail = {});

struct PlayMenuOptions {
  /// The group's own item, offered to turn off, and the artist it plays under.
  std::optional<state::OffItem> item;
  std::optional<state::OffItem> artist;
  std::optional<kz::RadioSeed> radio;
  std::optional<std::string> thumb;
};

/// The menu of an album, an artist, a genre or a playlist: Play, Shuffle, Start radio | Play next, Add to queue |
/// the turn-off entry. `load` runs when an entry is chosen; `title` names what plays.
std::vector<fx::FxMenuEntry> playMenu(view::Context& context, ::shell::TrackLoader load, std::string title,
                                      PlayMenuOptions options = {});

}  // namespace ui::compact
