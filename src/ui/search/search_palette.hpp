// The search palette: a keyboard-first dialog over the page in which the user types a few words and acts at once on
// what the combined library finds. Enter opens or plays the selected hit; with Shift it joins the queue, with Alt it
// plays next, with Ctrl it starts a radio (or plays a playlist). In add mode it is a picker that adds whole
// artists, albums or single tracks to one playlist and stays open. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "kz_core/playlist.hpp"
#include "state/setting_enums.hpp"
#include "ui/search/palette_model.hpp"
#include "ui/shell/screens.hpp"
#include "view/core.hpp"

namespace ui::search {

struct SearchPaletteOptions {
  SearchScope scope = SearchScope::all;
  std::optional<SearchHere> here;
  /// Add mode: hits are added to this playlist instead of played.
  std::optional<kz::Playlist> addTo;
  /// Run after something was added.
  view::Action onAdded;
  bool centered = false;
  /// Opens an artist, album or playlist page in the caller's place; without it, pages open on the nearest navigator.
  std::function<void(shell::PageView page, std::string name)> openPage;
  /// Opens what was chosen in the caller's own way instead of its page: an artist, an album (a track arrives as its
  /// album) or a playlist.
  std::function<void(std::optional<kz::Artist>, std::optional<kz::Album>, std::optional<kz::Playlist>)> openItem;
};

/// Opens pages in the page area above `context` (none outside a shell).
std::function<void(shell::PageView page, std::string name)> pagesOf(view::Context& context);

/// The palette's layout below this window size.
bool slimIn(view::Size window);

/// Shows the palette as a modal dialog; ends when it closes.
base::Task<> showSearchPalette(view::Context& context, SearchPaletteOptions options);

struct SearchPalette {
  SearchPaletteOptions options;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::search
