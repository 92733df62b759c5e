// The playlist page's rows: the column header, each track's row with its menu, and a row dragged by its grip.
#include "ui/playlist/playlist_screen_state.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {

/// How near the page's top or bottom edge a dragged row scrolls the page, and how fast: the depth into that band
/// (0 to 1) times this many rows a second.
constexpr double kEdge = 48;
constexpr double kEdgeRowsPerSecond = 50;

}  // namespace

View PlaylistScreenState::columnHeader() {
  return tracks::keptSortHeader(
      self(), sort_, kSortList, [this](state::TrackSort sort) { setState([&] { sort_ = sort; }); }, controller_);
}

View PlaylistScreenState::trackList() {
  auto weak = std::weak_ptr(self());
  return View(view::Items{.count = ordered_.size(),
                          .extent = kPlaylistRow,
                          .builder = [weak](view::Context&, std::size_t position) -> View {
                            auto state = weak.lock();
                            if (!state || position >= state->ordered_.size()) return View();
                            return state->row(position);
                          }})
      .withHandle(list_);
}

View PlaylistScreenState::row(std::size_t position) {
  auto weak = std::weak_ptr(self());
  const bool grip = reorderable() && shownLibrary(ordered_[position].track);
  const auto tile = this->tile(position);
  const double shift = drag_ ? drag_->shiftOf(position, kPlaylistRow) : 0;
  const bool hidden = drag_ && drag_->from == position;
  View shown = view::Hover{.builder = [weak, tile, grip, position](view::Context& c, bool hovered) -> View {
    auto state = weak.lock();
    const bool held = state && state->drag_ && state->drag_->from == position;
    View handle = Box{.width = kSide};
    if (grip && (hovered || held) && state) handle = state->gripFor(c, position);
    return view::Row{.children = {handle, view::Expanded{.child = tile}, Box{.width = kSide}},
                     .cross = view::CrossAxis::stretch};
  }};
  // Always the same wrappers, so that the held row keeps its grip (and its drag) as the drag starts.
  shown = view::Transform::translate(0, shift, view::Opacity{.opacity = hidden ? 0.0 : 1.0, .child = shown});
  return View(shown).keyed(rowKeys_[position]);
}

View PlaylistScreenState::gripFor(view::Context& context, std::size_t position) {
  const auto& fx = theme::fxOf(context);
  auto weak = std::weak_ptr(self());
  return view::Semantics{
      .label = "Move",
      .child = view::Gestures{
          .onDragStart =
              [weak, position](view::Point p) {
                if (auto state = weak.lock(); state && state->mounted()) state->startDrag(position, p);
              },
          .cursor = view::Cursor::grab,
          .child =
              Box{.width = kSide,
                  .align = view::Alignment::center(),
                  .child = fx::FxIcon{.icon = fx::namedIcon("grip-vertical"), .size = 14, .color = fx.colors.faint}}}};
}

tracks::TrackTile PlaylistScreenState::tile(std::size_t position) {
  const auto& item = ordered_[position];
  const auto track = item.track;
  auto weak = std::weak_ptr(self());
  const bool available = shownLibrary(track);
  std::vector<fx::FxMenuEntry> tail;
  std::function<std::vector<fx::FxMenuEntry>(const std::vector<kz::Track>&)> selectionTail;
  if (plain()) {
    tail.push_back(fx::FxMenuEntry{.label = "Remove from playlist",
                                   .icon = fx::namedIcon("circle-minus"),
                                   .onTap =
                                       [weak, target = targetOf(item)] {
                                         if (auto state = weak.lock(); state && state->mounted() && target)
                                           state->removeTarget(*target);
                                       },
                                   .danger = true});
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
                                              for (const auto& item : state->ordered())
                                                if (ids.contains(item.track->id)) items.push_back(item.playlistItemID);
                                              state->removeItems(items);
                                            },
                                        .danger = true});
      return entries;
    };
  }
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
            if (state && state->mounted() && position < state->ordered_.size())
              state->playAt(state->ordered_, position);
          },
      .onSelect =
          [weak, track](bool ctrl, bool shift) {
            auto state = weak.lock();
            if (!state || !state->mounted()) return;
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

void PlaylistScreenState::startDrag(std::size_t position, view::Point p) {
  auto* list = list_.element();
  if (!reorderable() || !list || position >= ordered_.size()) return;
  setState([&] { drag_ = RowDrag::start(position, p.y, list->globalRect().y, kPlaylistRow); });
  lastTick_ = base::Duration(0);
  dragTicker_->start();
}

void PlaylistScreenState::moveDrag(view::Point p) {
  if (drag_) drag_->pointerY = p.y;
  updateGap();
}

void PlaylistScreenState::updateGap() {
  auto* list = list_.element();
  if (!drag_ || !list || ordered_.empty()) return;
  const auto gap = drag_->gapAt(list->globalRect().y, ordered_.size(), kPlaylistRow);
  if (gap != drag_->gap)
    setState([&] { drag_->gap = gap; });
  else
    setState();
}

void PlaylistScreenState::edgeScroll(base::Duration elapsed) {
  const double dt = std::chrono::duration<double>(elapsed - lastTick_).count();
  lastTick_ = elapsed;
  if (!drag_ || dt <= 0 || !controller_->attached()) return;
  const auto box = context().globalRect();
  // The band at the top starts under the header's bar, which covers the rows scrolled under it.
  const double depth = edgeDepth(drag_->pointerY, box.y + fx::CollapsingHero::kBar, box.bottom(), kEdge);
  if (depth == 0) return;
  const double speed = depth * kEdgeRowsPerSecond * kPlaylistRow;
  controller_->jumpTo(std::clamp(controller_->offset() + speed * dt, 0.0, controller_->maxOffset()));
  updateGap();
}

void PlaylistScreenState::endDrag() {
  dragTicker_->stop();
  if (!drag_) return;
  const std::size_t from = drag_->from, to = drag_->gap;
  setState([&] { drag_.reset(); });
  if (from != to) move(from, to);
}

View PlaylistScreenState::withDragged(view::Context& context, View page) {
  if (!drag_) return view::Stack{.children = {page}, .fit = view::StackFit::expand};
  const double top = drag_->floatingTop(context.globalRect().y);
  const auto tile = this->tile(drag_->from);
  const auto& fx = theme::fxOf(context);
  View floating = Box{.fill = fx.colors.raised,
                      .radius = 6,
                      .shadows = {view::Shadow{.color = fx.colors.shadow, .offset = {0, 6}, .blur = 18}},
                      .child = tile};
  return view::Stack{
      .children = {page, view::Positioned{.left = kSide,
                                          .top = top,
                                          .right = kSide,
                                          .height = kPlaylistRow,
                                          .child = view::Barrier{.ignore = true,
                                                                 .child = view::Opacity{.opacity = 0.94,
                                                                                        .child = floating}}}},
      .fit = view::StackFit::expand};
}

}  // namespace ui::playlist
