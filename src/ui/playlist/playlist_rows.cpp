// The playlist page's rows: the column header, each track's row with its menu, and the list whose rows move by their
// grips.
#include "ui/playlist/playlist_screen_state.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {

/// How near the page's top or bottom edge a dragged row scrolls the page, and how fast: the depth into that band
/// (0 to 1) times this many rows a second.
constexpr double kEdge = 48;
// Halfway into the band, 24 of its 48, the page scrolls at 0.5 times 50, or 25 rows a second.
constexpr double kEdgeRowsPerSecond = 50;

}  // namespace

// A new sort just sets sort_ and rebuilds. The build's deriveRows then asks ordered() for the new
// order and refills the row lists.
View PlaylistScreenState::columnHeader() {
  // Pinned over the gap under it and the rows; the suggestions below the rows push it away.
  return tracks::keptSortHeader(
      self(), sort_, kSortList, [this](state::TrackSort sort) { setState([&] { sort_ = sort; }); }, controller_,
      kHeaderOver);
}

// Puts the page's parts in one scroll: the hero, the pieces above, the rows and the pieces below.
// With rows false the count is 0 and the list itself is left out, which is how the loading and
// empty states use the same page.
View PlaylistScreenState::trackList(fx::CollapsingHero hero, std::vector<View> above, bool rows,
                                    std::vector<View> below) {
  auto weak = std::weak_ptr(self());
  return view::Reorderable{
      .count = rows ? ordered_.size() : 0,
      .extent = kPlaylistRow,
      .builder = [weak](view::Context&, std::size_t position) -> View {
        auto state = weak.lock();
        // The list may have become shorter since the position was asked for, so one past the end
        // gets an empty view.
        if (!state || position >= state->ordered_.size()) return View();
        return state->row(position);
      },
      .onReorder =
          [weak](std::size_t from, std::size_t to) {
            // Positions on screen are passed on as indexes into items_. The grips that start a
            // drag appear only while reorderable() holds.
            if (auto state = weak.lock(); state && state->mounted()) state->move(from, to);
          },
      .controller = controller_,
      .edge = kEdge,
      .edgeSpeed = kEdgeRowsPerSecond* kPlaylistRow,
      // The band at the top starts under the header's bar, which covers the rows scrolled under it.
      .edgeInset = fx::CollapsingHero::kBar,
      .handlesOnly = true,
      // The row draws its own floating look.
      .proxy = [](view::Context&, View row, double) { return row; },
      .viewport = [hero = std::move(hero), above = std::move(above), rows, below = std::move(below),
                   controller = controller_](view::Context&, View list) -> View {
        // The viewport may be built again from the same closure, so above and below are copied on
        // each call instead of being used up.
        auto body = above;
        if (rows) body.push_back(std::move(list));
        body.insert(body.end(), below.begin(), below.end());
        return fx::HeroScroll{.hero = hero, .body = std::move(body), .controller = controller};
      },
      .rows = list_};
}

// Lays out a track's row with a side box on the left, which holds the grip when there is one, and
// an equal one on the right. Tracks of hidden libraries get no grip.
View PlaylistScreenState::row(std::size_t position) {
  auto weak = std::weak_ptr(self());
  const bool grip = reorderable() && shownLibrary(ordered_[position].track);
  // Made once for each row build and captured, so a change of hover redraws the row around the
  // same tile.
  const auto tile = this->tile(position);
  View shown = view::Hover{.builder = [weak, tile, grip](view::Context& c, bool hovered) -> View {
    auto state = weak.lock();
    const auto part = view::reorderPartOf(c);
    // The floating row has no grip, but its padding of kSide on both sides keeps the tile in line
    // with the rows below it.
    if (part == view::ReorderPart::floating) return floating(c, tile);
    View handle = Box{.width = kSide};
    // A held row keeps its grip after the pointer has left it. The empty box has the grip's width,
    // so the tile does not shift when the grip appears.
    if (grip && (hovered || part == view::ReorderPart::held) && state) handle = state->gripFor(c);
    return view::Row{.children = {handle, view::Expanded{.child = tile}, Box{.width = kSide}},
                     .cross = view::CrossAxis::stretch};
  }};
  // The key is made from the track, not the position, so a row keeps its identity when the order
  // changes.
  return View(shown).keyed(rowKeys_[position]);
}

// The list is set to handlesOnly, so this handle is the part of a row that starts a drag.
View PlaylistScreenState::gripFor(view::Context& context) {
  const auto& fx = theme::fxOf(context);
  return view::Semantics{
      .label = "Move",
      .child = view::ReorderHandle{
          .child = view::MouseRegion{
              .cursor = view::Cursor::grab,
              .child = Box{
                  .width = kSide,
                  .align = view::Alignment::center(),
                  .child = fx::FxIcon{.icon = fx::namedIcon("grip-vertical"), .size = 14, .color = fx.colors.faint}}}}};
}

View PlaylistScreenState::floating(view::Context& context, const tracks::TrackTile& tile) {
  const auto& fx = theme::fxOf(context);
  return Box{.padding = view::Insets::horizontal(kSide),
             .child = view::Opacity{
                 .opacity = 0.94,
                 .child = Box{.fill = fx.colors.raised,
                              .radius = 6,
                              .shadows = {view::Shadow{.color = fx.colors.shadow, .offset = {0, 6}, .blur = 18}},
                              .child = tile}}};
}

// Builds the tile for a position in ordered_, for the visible row and also for the list's key
// handling through tileAt. The position must be in range: both callers check it or take it from
// the rows being built.
tracks::TrackTile PlaylistScreenState::tile(std::size_t position) {
  const auto& item = ordered_[position];
  const auto track = item.track;
  auto weak = std::weak_ptr(self());
  const bool available = shownLibrary(track);
  std::vector<fx::FxMenuEntry> tail;
  std::function<std::vector<fx::FxMenuEntry>(const std::vector<kz::Track>&)> selectionTail;
  if (plain()) {
    // The target is taken while the tile is built and resolved on tap by removeTarget, so a list
    // re-read in between does not make it point at a different row by position.
    tail.push_back(fx::FxMenuEntry{.label = "Remove from playlist",
                                   .icon = fx::namedIcon("circle-minus"),
                                   .onTap =
                                       [weak, target = targetOf(item)] {
                                         if (auto state = weak.lock(); state && state->mounted() && target)
                                           state->removeTarget(*target);
                                       },
                                   .danger = true});
    // The selection knows tracks, while a removal needs playlist item ids. The track ids are kept
    // here and matched against the list when the entry is tapped.
    selectionTail = [weak](const std::vector<kz::Track>& tracks) {
      std::vector<fx::FxMenuEntry> entries;
      std::set<std::string> ids;
      for (const auto& track : tracks) ids.insert(track->id);
      entries.push_back(fx::FxMenuEntry{.label = "Remove " + std::to_string(tracks.size()) + " from playlist",
                                        .icon = fx::namedIcon("circle-minus"),
                                        .onTap =
                                            [weak, ids] {
                                              auto state = weak.lock();
                                              if (!state || !state->mounted() || !state->items_) return;
                                              std::vector<std::string> items;
                                              // Each item whose track is in the set is collected,
                                              // so a track held twice gives two item ids.
                                              for (const auto& item : state->ordered())
                                                if (ids.contains(item.track->id)) items.push_back(item.playlistItemID);
                                              state->removeItems(items);
                                            },
                                        .danger = true});
      return entries;
    };
  }
  // Numbers start at 1 and stripes at the first row: position 0 is number 1 and striped.
  return tracks::TrackTile{
      .track = track,
      .number = static_cast<int>(position) + 1,
      .striped = position % 2 == 0,
      .selected = selection_->contains(track),
      .available = available,
      .showArt = true,
      .height = kPlaylistRow,
      .onPlay =
          [weak, position] {
            auto state = weak.lock();
            // The position is checked again, as the list may have changed since the tile was
            // built.
            if (state && state->mounted() && position < state->ordered_.size())
              state->playAt(state->ordered_, position);
          },
      .onSelect =
          [weak, track](bool ctrl, bool shift) {
            auto state = weak.lock();
            if (!state || !state->mounted()) return;
            // Clicks work over visible_, so tracks of hidden libraries are not part of the list
            // the selection sees.
            state->setState([&] { state->selection_->click(state->visible_, track, ctrl, shift); });
          },
      .selectedTracks =
          [weak] {
            auto state = weak.lock();
            return state ? state->selection_->of(state->visible_) : std::vector<kz::Track>{};
          },
      .selectionTail = selectionTail,
      .tail = tail,
      .onEdited =
          [weak] {
            if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->reload());
          }};
}

}  // namespace ui::playlist
