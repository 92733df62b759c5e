/*
 * Builds the menu of the collapsed player as a flat list of entries, read afresh from the services
 * and the player's root on each call. Services that are absent drop their own part: without a
 * library there is no shuffle entry and no library submenu, without a playlist store no playlists.
 * The page entries hand control back through the callbacks in `PlayerMenu`, and the player then
 * changes its root; nothing here changes a page itself. Accents come from comparing each entry
 * with that root, so the marking is as old as the list.
 */
#include "ui/compact/player_menu.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "ui/scope/library_menu.hpp"
#include "ui/shell/icons.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/text.hpp"

namespace ui::compact {

using shell::NavSection;
using view::Box;
using view::View;

namespace {

// The size asked of `imageUri`, larger than the 18 by 18 box the cover is drawn in.
constexpr int kMenuCover = 64;

}  // namespace

// Callbacks are copied out of `menu` into the entries, because an entry can be tapped after this
// call has returned and `menu` is only a reference.
std::vector<fx::FxMenuEntry> playerMenuEntries(view::Context& c, const PlayerMenu& menu) {
  auto appState = c.service<app::AppState>();
  auto library = appState ? appState->library() : nullptr;
  auto filter = c.service<state::LibraryFilter>();
  auto playlists = c.service<state::PlaylistsStore>();
  // Without a filter the selection is empty. It is read once here, so the shuffle entry keeps the
  // selection from when the menu was built, and the playlists below are filtered by the same one.
  const auto selection = filter ? filter->selection() : std::nullopt;
  const auto& root = menu.root;
  const auto hint = [&c](const std::string& id) { return fx::commandHint(c, id, false).value_or(""); };
  std::vector<fx::FxMenuEntry> entries;
  if (!menu.wide) {
    entries.push_back({.label = "Now playing",
                       .icon = fx::namedIcon("audio-lines"),
                       .onTap = menu.showNowPlaying,
                       .accent = menu.onNowPlaying});
  }
  // The queue and lyrics entries depend on the cards in `screensOf(c)`; the history has no such
  // condition. With two panes, the queue is also marked while now playing is the root with nothing
  // over it.
  if (shell::screensOf(c).queueCard)
    entries.push_back({.label = "Queue",
                       .icon = fx::namedIcon("list-music"),
                       .shortcut = hint("view.queue"),
                       .onTap = menu.showQueue,
                       .accent = root.is(Root::Kind::queue) || (menu.onNowPlaying && menu.wide)});
  entries.push_back({.label = "History",
                     .icon = fx::namedIcon("rotate-ccw-clock"),
                     .shortcut = hint("view.history"),
                     .onTap = menu.showHistory,
                     .accent = root.is(Root::Kind::history)});
  if (shell::screensOf(c).lyricsCard) {
    entries.push_back({.label = "Lyrics",
                       .icon = fx::namedIcon("mic-vocal"),
                       .shortcut = hint("view.lyrics"),
                       .onTap = menu.toggleLyrics,
                       .accent = root.is(Root::Kind::lyrics)});
  }
  if (library) {
    // Weak pointers, so that an open menu does not keep the player or the library alive. Both are
    // locked at the tap, and if either is gone the tap does nothing.
    std::weak_ptr<playback::PlayerService> player = c.service<playback::PlayerService>();
    std::weak_ptr<core::CombinedBackend> weakLibrary = library;
    entries.push_back({.label = "Shuffle everything",
                       .icon = fx::namedIcon("shuffle"),
                       .onTap = [player, weakLibrary, selection, toasts = fx::toastHostOf(c)] {
                         auto held = player.lock();
                         auto lib = weakLibrary.lock();
                         if (held && lib) base::spawn(play::shuffleEverything(held, lib, selection, toasts));
                       }});
  }
  entries.push_back(fx::kMenuDivider);
  // `Root::section` holds home even when the root is, say, the queue, so it counts as current only
  // when the kind is a section.
  const std::optional<NavSection> current = root.is(Root::Kind::section) ? std::optional(root.section) : std::nullopt;
  for (auto section : shell::navSections(c, current, false)) {
    // The page is built just to see whether there is one. That ties the menu to the switch in
    // `sectionPage`: a section added there also gets its entry here, if `navSections` lists it.
    if (!sectionPage(section)) continue;
    entries.push_back({.label = shell::sectionLabel(section),
                       .icon = shell::icons::section(section),
                       .onTap = [open = menu.openSection, section] { open(section); },
                       .accent = root.isSection(section)});
  }
  if (library && filter) {
    const auto all = library->libraries();
    // With a single library there is nothing to choose between, so the submenu starts at two.
    if (all.size() >= 2) {
      const auto selected =
          std::count_if(all.begin(), all.end(), [&](const kz::Library& l) { return filter->isSelected(l); });
      // The count is given only for a partial selection: two of three libraries selected reads "2
      // of 3", while three of three leaves the trailing view empty.
      View trailing;
      if (static_cast<std::size_t>(selected) != all.size()) {
        trailing = view::Text{std::to_string(selected) + " of " + std::to_string(all.size()),
                              theme::makeStyle("Geist", 400, 11.5, 16, {.color = theme::fxOf(c).colors.faint})};
      }
      entries.push_back(fx::kMenuDivider);
      entries.push_back(
          {.submenu = [appState, library, filter] { return scope::libraryMenuEntries(appState, library, filter); },
           .label = "Libraries",
           .icon = fx::namedIcon("library-big"),
           .trailing = trailing});
    }
  }
  if (playlists) {
    const auto shown = playlists->visibleFor(selection);
    // Divider and header go in together with the first playlist, so an empty list leaves no
    // heading behind.
    if (!shown.empty()) {
      entries.push_back(fx::kMenuDivider);
      entries.push_back({.header = true, .label = "Playlists"});
      for (const auto& playlist : shown) {
        // A playlist without a thumb, or a menu without a library, gives no address; the list icon
        // is passed to `FxArt` in either case.
        const auto cover = library && playlist->thumb ? library->imageUri(*playlist->thumb, kMenuCover) : std::nullopt;
        entries.push_back(
            {.label = playlist->title,
             .leading =
                 Box{.width = 18, .height = 18, .child = fx::FxArt{.uri = cover, .radius = 3, .icon = fx::listIcon()}},
             .onTap = [open = menu.openPlaylist, playlist] { open(playlist); },
             .accent = root.isPlaylist(playlist->id)});
      }
    }
  }
  entries.push_back(fx::kMenuDivider);
  entries.push_back({.label = "Settings…", .icon = fx::namedIcon("settings"), .onTap = menu.onSettings});
  entries.push_back({.label = "Full library",
                     .icon = fx::namedIcon("maximize-2"),
                     .shortcut = hint("view.collapse"),
                     .onTap = menu.onExpand});
  return entries;
}

}  // namespace ui::compact
