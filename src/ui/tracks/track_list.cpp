#include "ui/tracks/track_list.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/ratings_store.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/item_jumps.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/track_row.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/play/playlist_drag.hpp"
#include "ui/tracks/rating.hpp"
#include "ui/tracks/track_menus.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/stage.hpp"

namespace ui::tracks {

using view::Box;
using view::View;

namespace {

constexpr double kUnavailableOpacity = 0.4;
constexpr double kMenuBox = 32;
constexpr double kHeaderSide = 24;
constexpr double kHeaderHeight = 32;
constexpr int kPeekSize = 400;
constexpr int kCardArt = 400;
constexpr int kDragArt = 64;

/// The picture of a dragged set of tracks: its first track's.
std::function<std::optional<std::string>(const kz::TrackList&)> dragArt(std::weak_ptr<core::CombinedBackend> library) {
  return [library](const kz::TrackList& tracks) -> std::optional<std::string> {
    auto held = library.lock();
    if (!held || tracks.empty() || !tracks.front()->thumb) return std::nullopt;
    return held->imageUri(*tracks.front()->thumb, kDragArt);
  };
}

double watchedRating(view::Context& context, const kz::Track& track) {
  if (!context.service<state::RatingsStore>()) return track->rating.value_or(0);
  return context.selectService<state::RatingsStore>(
      [id = track->id, own = track->rating](state::RatingsStore& store) { return store.ratingOf(id, own); });
}

bool watchedOff(view::Context& context, const kz::Track& track) {
  if (!context.service<state::TurnedOff>()) return false;
  return context.selectService<state::TurnedOff>(
      [track](state::TurnedOff& off) { return off.offBy(track).has_value(); });
}

/// The library's colour by its place among the combined library's libraries.
view::Color colorOf(const std::shared_ptr<core::CombinedBackend>& library, const kz::Library& of) {
  int index = 0;
  if (library) {
    const auto all = library->libraries();
    const auto it = std::find(all.begin(), all.end(), of);
    if (it != all.end()) index = static_cast<int>(it - all.begin());
  }
  return fx::FxLibraryColors::forLibrary(of.name, index);
}

/// Where pages opened from a row go: the caller's page area, else the row's own.
view::Context* pagesFor(const NavigatorFor& navigator, view::Context* own) {
  if (navigator)
    if (auto* chosen = navigator()) return chosen;
  return own;
}

/// The element that holds the keyboard focus for its list.
class TrackListKeysElement final : public view::SingleChildElement {
 public:
  TrackListKeysElement() : node_(*this) {}
  /// Takes the focus, unless a row of the list holds it already (its keys reach the list all the same).
  void focus() {
    if (!focusWithin()) node_.request(false);
  }

  /// The keyboard reached `id`'s row without making it the selection (Tab lands on the first built row when the
  /// selected one is out of sight). While the list holds a selection that row stays as it is and the focus goes on
  /// to the first selected row, brought into sight. False when nothing in the list is selected.
  bool arrived(const std::string& id) {
    const auto& keys = spec();
    if (!keys.selection) return false;
    const auto& shown = keys.tracks.vector();
    const auto first = std::find_if(shown.begin(), shown.end(),
                                    [&](const kz::Track& track) { return keys.selection->contains(track); });
    if (first == shown.end()) return false;
    // After the focus change that brought the keyboard here has run its course.
    if ((*first)->id != id) afterFrame([self = view::ContextRef(*this), to = (*first)->id] { focusTrack(self, to); });
    return true;
  }

 protected:
  const TrackListKeys& spec() const { return description<TrackListKeys>(); }
  // The rows are one Tab stop; the list moves among them with its own keys.
  // The page keys reach the list before the viewport inside it, which would only scroll.
  void rebuild() override {
    updateChild(child_, view::KeyHandler{.onKey =
                                             [self = view::ContextRef(*this)](const view::KeyEvent& event) {
                                               auto* keys = dynamic_cast<TrackListKeysElement*>(
                                                   static_cast<view::Element*>(self.get()));
                                               return keys && keys->jump(event);
                                             },
                                         .phase = view::KeyPhase::early,
                                         .child = view::TabGroup{.child = spec().child}});
  }
  bool paintsItself() const override { return false; }
  bool handleKey(const view::KeyEvent& event) override { return onKey(event); }

 private:
  bool onKey(const view::KeyEvent& event) {
    const auto& keys = spec();
    if (event.action == view::KeyAction::up || !keys.selection) return false;
    const auto& mods = event.modifiers;
    const bool onlyCommand = (mods.control != mods.super) && !mods.shift && !mods.alt;
    if (onlyCommand && (event.key == "a" || event.key == "A")) {
      keys.selection->selectAll(keys.tracks.vector());
      if (keys.onChanged) keys.onChanged();
      return true;
    }
    const bool arrow = event.key == "Down" || event.key == "Up";
    if (arrow && !mods.control && !mods.super && !mods.alt) return step(event.key == "Down" ? 1 : -1, mods.shift);
    const auto selected = keys.selection->of(keys.tracks.vector());
    if (selected.empty()) return false;
    if (!mods.any() && (event.key == "l" || event.key == "L")) {
      if (event.action != view::KeyAction::down) return true;
      std::vector<std::string> ids;
      bool allFive = true;
      for (const auto& track : selected) {
        ids.push_back(track->id);
        if (shownRating(*this, track) < 10) allFive = false;
      }
      rateItems(*this, std::move(ids), allFive ? 0 : 10);
      return true;
    }
    const auto& list = keys.indexed ? *keys.indexed : keys.tracks;
    const auto first =
        std::find_if(list.begin(), list.end(), [&](const kz::Track& track) { return keys.selection->contains(track); });
    if (first == list.end() || !keys.tileAt) return false;
    auto entries = keys.tileAt(static_cast<std::size_t>(first - list.begin())).menu(*this);
    // The menu key opens the menu a right click on the first selected row would, under that row.
    if (fx::isMenuKey(event)) {
      if (event.action == view::KeyAction::down && !entries.empty()) {
        const view::Rect at = rowRect((*first)->id).value_or(globalRect());
        base::spawn(fx::showFxMenu(*this, {at.center().x, at.bottom()}, std::move(entries)));
      }
      return true;
    }
    const auto line = fx::fxMenuLineFor(entries, event);
    if (!line) return false;
    if (event.action == view::KeyAction::down && line->onTap) line->onTap();
    return true;
  }

  /// Up and Down select the row after or before the focused one (else the first selected) and move the focus to
  /// it; with Shift they stretch the selection from its anchor instead. At either end the key is still the list's.
  bool step(int by, bool stretch) {
    const auto& keys = spec();
    const auto& shown = keys.tracks.vector();
    const auto at = [&](const std::string& id) {
      return std::find_if(shown.begin(), shown.end(), [&](const kz::Track& track) { return track->id == id; });
    };
    auto from = shown.end();
    if (const auto id = focusedRow()) from = at(*id);
    if (from == shown.end())
      from = std::find_if(shown.begin(), shown.end(),
                          [&](const kz::Track& track) { return keys.selection->contains(track); });
    if (from == shown.end()) return false;
    const auto index = (from - shown.begin()) + by;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(shown.size())) return true;
    const auto& next = shown[static_cast<std::size_t>(index)];
    keys.selection->click(shown, next, false, stretch);
    // The rows beside a focused one are built, so the next row is there to take the focus and come into sight.
    if (auto* row = rowElement(next->id)) {
      const auto stops = view::tabStopsIn(*row);
      if (!stops.empty()) stops.front()->request(true);
    }
    if (keys.onChanged) keys.onChanged();
    return true;
  }

  /// Home and End select the first and last row, Page Up and Page Down the row a viewport's height away, and the
  /// focus follows, bringing a row not built yet into sight first; with Shift they stretch the selection. Only
  /// while the keyboard is on a row itself (the stars inside one take their own keys).
  bool jump(const view::KeyEvent& event) {
    const auto& keys = spec();
    if (!keys.selection || !fx::isJumpKey(event)) return false;
    const auto built = rows();
    const auto at = built.focused();
    const auto to = at ? built.jump(event, *at) : std::nullopt;
    if (!to) return false;
    if (event.action != view::KeyAction::down) return true;
    if (*to != *at) {
      const auto& shown = keys.tracks.vector();
      keys.selection->click(shown, shown[*to], false, event.modifiers.shift);
      fx::focusItem(rowsOf(view::ContextRef(*this)), *to);
      if (keys.onChanged) keys.onChanged();
    }
    return true;
  }

  /// The built rows of the list, by their tracks' places in the shown list.
  fx::BuiltItems rows() {
    const auto shown = spec().tracks;
    return fx::BuiltItems(*this, shown.size(), [shown](const view::Element& element) -> std::optional<std::size_t> {
      const auto* row = element.view().as<fx::TrackRow>();
      if (!row) return std::nullopt;
      const auto& all = shown.vector();
      // A row of a track the list no longer shows is still a row: its place lies past the list's end.
      return static_cast<std::size_t>(
          std::find_if(all.begin(), all.end(), [&](const kz::Track& track) { return track->id == row->track->id; }) -
          all.begin());
    });
  }

  /// The rows of the list behind `self`, as they are when asked.
  static fx::FindItems rowsOf(view::ContextRef self) {
    return [self]() -> std::optional<fx::BuiltItems> {
      auto* keys = dynamic_cast<TrackListKeysElement*>(static_cast<view::Element*>(self.get()));
      if (!keys) return std::nullopt;
      return keys->rows();
    };
  }

  /// Focuses the row of `id`, in the list as it is by then.
  static void focusTrack(const view::ContextRef& self, const std::string& id) {
    auto* keys = dynamic_cast<TrackListKeysElement*>(static_cast<view::Element*>(self.get()));
    if (!keys) return;
    const auto& now = keys->spec().tracks.vector();
    const auto it = std::find_if(now.begin(), now.end(), [&](const kz::Track& track) { return track->id == id; });
    if (it != now.end()) fx::focusItem(rowsOf(self), static_cast<std::size_t>(it - now.begin()));
  }

  /// The focused view, when it lies within the list (below its own node).
  view::Element* focusWithin() const {
    const auto* focused = ownStage().focused();
    for (auto* element = focused ? focused->element() : nullptr; element; element = element->parent())
      if (element == this) return focused->element();
    return nullptr;
  }

  /// The track of the row that holds the focus, when one of this list's does.
  std::optional<std::string> focusedRow() const {
    for (auto* element = focusWithin(); element && element != this; element = element->parent()) {
      if (const auto* row = element->view().as<fx::TrackRow>()) return row->track->id;
    }
    return std::nullopt;
  }

  /// The row of a track, while it is built (a lazy list builds only the rows near sight).
  view::Element* rowElement(const std::string& id) {
    view::Element* found = nullptr;
    const std::function<void(view::Element&)> visit = [&](view::Element& element) {
      if (found) return;
      if (const auto* row = element.view().as<fx::TrackRow>(); row && row->track->id == id) {
        found = &element;
        return;
      }
      element.forEachChild(visit);
    };
    forEachChild(visit);
    return found;
  }

  std::optional<view::Rect> rowRect(const std::string& id) {
    auto* row = rowElement(id);
    return row ? std::optional(row->globalRect()) : std::nullopt;
  }

  view::FocusNode node_;
};

/// One card of a track grid, dimmed while its track is turned off.
struct TrackCard {
  kz::Track track;
  std::optional<std::string> art;
  view::Action play;
  View build(view::Context& context) const {
    const auto self = *this;
    view::Handle<> anchor;
    const std::string album(base::text::trim(track->albumTitle));
    return View(browse::AlbumCard{
                    .art = art,
                    .title = track->title,
                    .subtitle = album.empty() ? track->artistName : track->artistName + " \u00B7 " + track->albumTitle,
                    .onTap = play,
                    .onPlay = play,
                    .onMenu =
                        [self, anchor](view::Point at) {
                          auto* element = anchor.element();
                          if (!element) return;
                          base::spawn(
                              fx::showFxMenu(*element, at, trackMenu(*element, self.track, {.play = self.play})));
                        },
                    .placeholder = fx::namedIcon("eighth-note"),
                    .off = watchedOff(context, track)})
        .withHandle(anchor);
  }
};

}  // namespace

std::vector<fx::FxMenuEntry> TrackTile::menu(view::Context& context) const {
  if (!available) return tail;
  const auto selection = selectedTracks ? selectedTracks() : std::vector<kz::Track>{};
  const bool inSelection =
      std::any_of(selection.begin(), selection.end(), [&](const kz::Track& t) { return t->id == track->id; });
  if (selection.size() > 1 && inSelection)
    return selectionMenuFor(context, selection, onEdited,
                            selectionTail ? selectionTail(selection) : std::vector<fx::FxMenuEntry>{});
  return trackMenu(context, track, {.play = onPlay, .navigator = navigator, .onEdited = onEdited, .tail = tail});
}

PlayMark playMarkOf(view::Context& context, const std::string& id) {
  if (!context.service<playback::PlayerService>()) return PlayMark::none;
  return context.selectService<playback::PlayerService>([id](playback::PlayerService& player) {
    const auto entry = player.currentEntry();
    if (!entry || entry->track->id != id) return PlayMark::none;
    return player.playing() ? PlayMark::playing : PlayMark::paused;
  });
}

View TrackTile::build(view::Context& context) const {
  const auto mark = playMarkOf(context, track->id);
  const double rating = watchedRating(context, track);
  const bool off = watchedOff(context, track);
  const auto drawn = columns ? *columns : fx::drawnColumns(context);
  auto library = browse::combinedLibrary(context);
  const bool book = books::isBookTrack(track, audiobooks::BookActions::libraries(context));
  const auto tile = *this;
  // The tile's own context, which lasts while the list rebuilds its rows in place (a handle made anew each build
  // would make the row anew too, and a row the keyboard is on would drop the focus).
  const view::ContextRef anchor(context);

  fx::TrackRow row{.track = track,
                   .index = number,
                   .title = title,
                   .subtitle = subtitle,
                   .columns = drawn,
                   .playing = mark == PlayMark::playing,
                   .current = mark == PlayMark::paused,
                   .selected = available && selected,
                   .striped = striped,
                   .off = available && off,
                   .compact = compact,
                   .credits = !book,
                   .libraryColor = colorOf(library, track->library),
                   .rating = rating,
                   .height = height};
  if (available && !core::ids::isOpenedItem(track->id)) {
    row.artistLine = [anchor, track = track, navigator = navigator](const view::TextStyle& style) -> View {
      return browse::ArtistCredits{
          .track = track, .style = style, .onArtist = [anchor, navigator](const kz::Artist& artist) {
            if (auto* element = anchor.get()) base::spawn(browse::openArtist(*pagesFor(navigator, element), artist));
          }};
    };
  }
  if (available && !book && !core::ids::isOpenedItem(track->id)) {
    row.onComposer = [anchor, track = track, navigator = navigator](const kz::Credit& credit) {
      if (auto* element = anchor.get())
        openCredit(*pagesFor(navigator, element), track, kz::ArtistRef{.name = credit.name, .id = credit.id});
    };
  }
  if (available && showArt && !base::text::trim(track->albumTitle).empty() && library && track->thumb)
    row.artUri = library->imageUri(*track->thumb, kPeekSize);
  row.onRate = [anchor, id = track->id](double value) {
    if (auto* element = anchor.get()) rateItem(*element, id, value);
  };
  row.onTap = available ? onPlay : view::Action([] {});
  if (available) {
    row.onSelect = [anchor, onSelect = onSelect](bool shift, bool ctrl) {
      if (auto* element = anchor.get()) TrackListKeys::take(*element);
      if (onSelect) onSelect(ctrl, shift);
    };
    // A row the keyboard reaches becomes the selection when the list has none, so that the list's keys act on it;
    // one already among the selected tracks keeps the selection as it is (the arrows with Shift have just made
    // it), and another one hands the focus on to the selected row.
    row.onKeyboardFocus = [anchor, track = track, onSelect = onSelect, selectedTracks = selectedTracks] {
      const auto chosen = selectedTracks ? selectedTracks() : std::vector<kz::Track>{};
      if (std::any_of(chosen.begin(), chosen.end(), [&](const kz::Track& t) { return t->id == track->id; })) return;
      if (auto* element = anchor.get(); element && TrackListKeys::arrived(*element, track->id)) return;
      if (onSelect) onSelect(false, false);
    };
  }
  row.onMenu = [anchor, tile](view::Point at) {
    auto* element = anchor.get();
    if (!element) return;
    auto entries = tile.menu(*element);
    if (!entries.empty()) base::spawn(fx::showFxMenu(*element, at, std::move(entries)));
  };
  if (!compact && (available || !tail.empty())) {
    row.menuButton = fx::FxMenuButton{.entries =
                                          [anchor, tile] {
                                            auto* element = anchor.get();
                                            return element ? tile.menu(*element) : std::vector<fx::FxMenuEntry>{};
                                          },
                                      .box = kMenuBox,
                                      .color = theme::fxOf(context).colors.text};
  }
  View shown = row;
  if (!available) return view::Opacity{.opacity = kUnavailableOpacity, .child = shown};
  // A drag carries the selection when this row is part of it, else this track alone.
  auto dragged = [track = track, selectedTracks = selectedTracks]() -> kz::TrackList {
    if (selectedTracks) {
      auto chosen = selectedTracks();
      const bool within =
          std::any_of(chosen.begin(), chosen.end(), [&](const kz::Track& t) { return t->id == track->id; });
      if (chosen.size() > 1 && within) return kz::TrackList(std::move(chosen));
    }
    return kz::TrackList({track});
  };
  return play::PlaylistDraggable{.drop = shell::PlaylistDrop::ofTracks(dragged, dragArt(library)), .child = shown};
}

bool TrackListKeys::arrived(view::Context& context, const std::string& id) {
  for (auto* element = static_cast<view::Element*>(&context); element; element = element->parent()) {
    if (auto* keys = dynamic_cast<TrackListKeysElement*>(element)) return keys->arrived(id);
  }
  return false;
}

void TrackListKeys::take(view::Context& context) {
  for (auto* element = static_cast<view::Element*>(&context); element; element = element->parent()) {
    if (auto* keys = dynamic_cast<TrackListKeysElement*>(element)) {
      keys->focus();
      return;
    }
  }
}

std::unique_ptr<view::Element> TrackListKeys::createElement() const { return std::make_unique<TrackListKeysElement>(); }

View FlatTrackList::build(view::Context& context) const {
  auto player = context.service<playback::PlayerService>();
  std::weak_ptr<app::AppState> appState = context.service<app::AppState>();
  const auto shown = tracks;
  auto tileAt = [shown, selection = selection, player, appState, label = label, redraw = onChanged,
                 edited = onEdited](std::size_t i) -> TrackTile {
    const auto& track = shown[i];
    return TrackTile{.track = track,
                     .number = static_cast<int>(i) + 1,
                     .striped = i % 2 == 0,
                     .selected = selection->contains(track),
                     .onPlay =
                         [player, appState, shown, label, i] {
                           auto held = appState.lock();
                           auto library = held ? held->library() : nullptr;
                           if (player && library)
                             base::spawn(player->playPicked(library, shown.toVector(), label, static_cast<int>(i)));
                         },
                     .onSelect =
                         [selection, shown, track, redraw](bool ctrl, bool shift) {
                           selection->click(shown.vector(), track, ctrl, shift);
                           if (redraw) redraw();
                         },
                     .selectedTracks = [selection, shown] { return selection->of(shown.vector()); },
                     .onEdited = edited};
  };
  View scroll = view::Scroll{.segments = {view::Piece{.child = Box{.height = kTop}},
                                          view::Items{.count = tracks.size(),
                                                      .extent = kRowExtent,
                                                      .builder = [tileAt](view::Context&, std::size_t i) -> View {
                                                        return Box{.padding = view::Insets::horizontal(kSide),
                                                                   .align = view::Alignment::center(),
                                                                   .child = tileAt(i)};
                                                      }},
                                          view::Piece{.child = Box{.height = kBottom}}},
                             .controller = controller};
  return TrackListKeys{
      .selection = selection, .tracks = tracks, .tileAt = tileAt, .onChanged = onChanged, .child = scroll};
}

View TrackGrid::build(view::Context& context) const {
  auto library = browse::combinedLibrary(context);
  if (!library) return View();
  auto player = context.service<playback::PlayerService>();
  const auto all = tracks;
  const auto name = label;
  std::weak_ptr<core::CombinedBackend> weakLibrary = library;
  return browse::CardGrid{
      .count = tracks.size(),
      .card = [all, name, weakLibrary, player](view::Context&, std::size_t i) -> View {
        auto held = weakLibrary.lock();
        if (!held) return View();
        const auto& track = all[i];
        view::Action play = [all, name, weakLibrary, player, i] {
          auto lib = weakLibrary.lock();
          if (player && lib) base::spawn(player->playPicked(lib, all.toVector(), name, static_cast<int>(i)));
        };
        View card = TrackCard{
            .track = track, .art = track->thumb ? held->imageUri(*track->thumb, kCardArt) : std::nullopt, .play = play};
        return play::PlaylistDraggable{
            .drop = shell::PlaylistDrop::ofTracks([track] { return kz::TrackList({track}); }, dragArt(weakLibrary)),
            .child = card};
      },
      .controller = controller};
}

View TrackListHeader::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const view::ContextRef anchor(context);
  View header = fx::SortableTrackHeader{
      .sort = sort, .onSort = onSort, .columnsMenu = [anchor](std::optional<state::TrackColumn> column) {
        auto* held = anchor.get();
        return held ? fx::trackColumnsMenu(*held, column) : std::vector<fx::FxMenuEntry>{};
      }};
  return view::Column{
      .children = {Box{.padding = view::Insets{.left = kHeaderSide, .top = top, .right = kHeaderSide}, .child = header},
                   Box{.height = fx.metrics.hairline, .fill = fx.colors.hairline}},
      .cross = view::CrossAxis::stretch};
}

View PinnedTrackHeader::segment() const {
  const auto self = *this;
  const double extent = kHeaderHeight + 1;
  return fx::withPinnedShadow(
      view::Header{.minExtent = extent,
                   .maxExtent = extent,
                   .pinned = true,
                   .pinnedOver = over,
                   .builder = [self](view::Context& context, double) -> View {
                     return Box{.fill = theme::fxOf(context).colors.panel,
                                .child = TrackListHeader{.sort = self.sort, .onSort = self.onSort, .top = 0}};
                   }},
      controller);
}

View keptSortHeader(const std::shared_ptr<view::StateBase>& page, state::TrackSort sort, std::string list,
                    std::function<void(state::TrackSort)> show,
                    std::shared_ptr<const view::ScrollController> controller, std::optional<std::size_t> over) {
  auto onSort = [weak = std::weak_ptr(page), list = std::move(list), show = std::move(show)](state::TrackSort sort) {
    auto held = weak.lock();
    if (!held || !held->mounted()) return;
    show(sort);
    if (auto settings = held->context().service<state::AppSettings>()) base::spawn(settings->setTrackSort(list, sort));
  };
  return PinnedTrackHeader{.sort = sort, .onSort = std::move(onSort), .controller = std::move(controller), .over = over}
      .segment();
}

}  // namespace ui::tracks
