/*
 * Builds the wrapping line of text under a playlist's title in one pass, from its arguments and
 * the theme. The track count and playing length come from the visible tracks, while the count for
 * each library comes from the whole ordered list. A library the filter hides therefore keeps its
 * number and is merely dimmed.
 */
#include "ui/playlist/playlist_facts.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "state/library_filter.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"

namespace ui::playlist {

using view::View;

namespace {

// Doubled in the wrap below, which puts 12 between neighbouring facts.
constexpr double kFactGap = 6;
/// The opacity of a library the filter hides.
constexpr double kHiddenOpacity = 0.4;

}  // namespace

View playlistFacts(view::Context& context, const std::vector<kz::Track>& visible,
                   const std::vector<kz::PlaylistItem>& ordered, bool updating, const state::LibraryFilter* filter) {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.body.withWeight(500).withColor(fx.colors.muted);
  std::chrono::milliseconds length{0};
  for (const auto& track : visible) length += track->duration;
  std::string counts = std::to_string(visible.size());
  if (visible.size() != ordered.size()) counts += " of " + std::to_string(ordered.size());
  // The noun agrees with the last number written: "1 track", "1 of 3 tracks".
  counts += ordered.size() == 1 ? " track, " : " tracks, ";
  counts += fx::formatLength(length);
  std::vector<View> items = {view::Text{counts, style, {.wrap = false}}};
  if (updating)
    items.push_back(view::Text{"Updating to its rules…", style.withColor(fx.colors.faint), {.wrap = false}});
  // How many items each library holds, in the order the libraries are first met.
  std::vector<std::pair<kz::Library, int>> libraries;
  // Items from libraries A, B, A give A 2 and B 1. Libraries are matched by id, and the linear
  // search over a vector keeps the order that a map keyed by id would lose.
  for (const auto& item : ordered) {
    auto found = std::find_if(libraries.begin(), libraries.end(),
                              [&](const auto& entry) { return entry.first.id == item.track->library.id; });
    if (found == libraries.end())
      libraries.emplace_back(item.track->library, 1);
    else
      ++found->second;
  }
  // With a single library its count would repeat the total already written, so the dot and the
  // names are left out.
  if (libraries.size() > 1) {
    items.push_back(view::Text{"\u00B7", style, {.wrap = false}});
    for (const auto& [lib, count] : libraries) {
      // Without a filter each library is drawn at full opacity.
      const bool on = !filter || filter->isSelected(lib);
      items.push_back(view::Opacity{
          .opacity = on ? 1.0 : kHiddenOpacity,
          .child = view::Row{
              .children = {fx::LibraryDot{.color = fx::libraryColor(context, lib)}, view::Gap{6},
                           view::Flexible{.child = view::Text{lib.name, style, {.maxLines = 1, .ellipsis = true}}},
                           view::Gap{5}, view::Text{std::to_string(count), fx.mono.withColor(fx.colors.faint)}},
              .cross = view::CrossAxis::center,
              .shrink = true}});
    }
  }
  return view::Wrap{.children = std::move(items), .spacing = kFactGap * 2, .runSpacing = 4, .crossAlign = 0.5};
}

}  // namespace ui::playlist
