/*
 * Builds the sidebar in two steps: build() settles the width and whether it is narrow, then a
 * layout pass hands the available height to the foot, which calls back for the scrolling list with
 * its own current height. The rows and menus are given callbacks that hold the state weakly and
 * check that it is still mounted, because a tap or a menu can come after the sidebar is gone.
 * Width changes glide when the user collapses the sidebar and jump when the window forces it. The
 * lists watch the stores, and of the player they select just the values that the rows show.
 */
#include "ui/shell/sidebar.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "state/smart_playlists.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tip.hpp"
#include "ui/play/playlist_drag.hpp"
#include "ui/play/radio_actions.hpp"
#include "ui/shell/icons.hpp"
#include "ui/shell/nav_sections.hpp"
#include "ui/shell/screens.hpp"
#include "ui/shell/sidebar_foot.hpp"
#include "ui/shell/sidebar_rows.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/reorderable.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::shell {

using state::NavSection;
using view::Alignment;
using view::Box;
using view::View;

namespace {

constexpr base::Duration kWidthGlide{220};
// One section's row and the 1 of bottom padding that navList() puts under it. The list's total
// height and the drag extent both use this step, so a change to the padding must be made here too.
constexpr double kNavStep = kNavRow + 1;
constexpr double kWaitingOpacity = 0.35;

// What build() decided for this pass, handed down by value so that the deferred builders of the
// foot and the lists work with the same values as the outer box.
struct SidebarInputs {
  bool narrow = false;
  double pad = 12;
};

std::optional<std::string> coverOf(const core::CombinedBackend* backend, const std::optional<std::string>& id) {
  if (!backend || !id) return std::nullopt;
  return backend->imageUri(*id, 64);
}

class SidebarState final : public view::State<Sidebar> {
 protected:
  // The animation starts at its end value 1, so currentWidth() gives to_ until a glide begins.
  // Each tick calls setState(), because build() reads the width from the animation.
  void init() override {
    controller_ = std::make_shared<fx::SmoothWheelController>();
    width_ = std::make_shared<view::Animation>(context(), kWidthGlide, 1);
    widthListening_ = width_->listen([this] { setState(); });
    auto app = context().service<app::AppState>();
    auto store = context().service<state::PlaylistsStore>();
    // Not awaited: the sidebar shows what the store holds now and is rebuilt through watchService
    // when the store reports a change.
    if (app && store && app->library()) base::spawn(loadQuietly(store, app->library()));
  }

  View build(view::Context& context) override {
    auto settings = context.watchService<state::AppSettings>();
    const bool collapsed = settings && settings->sidebarCollapsed();
    // A change forced by the window's width jumps, and a change of the user's setting glides. When
    // both change in the same build the forced one wins. On the first build seenCollapsed_ is
    // empty, so it does not count as a change of the setting.
    if (view().forcedNarrow != seenForced_) {
      instant_ = true;
    } else if (seenCollapsed_ && *seenCollapsed_ != collapsed) {
      instant_ = false;
    }
    seenForced_ = view().forcedNarrow;
    seenCollapsed_ = collapsed;
    const bool narrow = collapsed || view().forcedNarrow;
    const double target = narrow ? kSidebarNarrow : kSidebarWide;
    // to_ starts at 0, so the first build always enters here and, with started_ still false, takes
    // the target width without a glide.
    if (target != to_) {
      // Must run before to_ is overwritten, since currentWidth() still needs the old end. A glide
      // from 232 to 56 that is turned round at half of its curve starts again from 232 + (56 -
      // 232) * 0.5 = 144, so the edge does not leap.
      from_ = instant_ || !started_ ? target : currentWidth();
      to_ = target;
      if (instant_ || !started_) {
        // A glide still running is stopped first, or its next tick would move the value away from
        // 1 again.
        width_->stop();
        width_->setValue(1);
      } else {
        width_->setValue(0);
        width_->forward();
      }
    }
    started_ = true;
    const double pad = narrow ? 8 : 12;
    const SidebarInputs in{.narrow = narrow, .pad = pad};

    // The height is known only during layout, and both the foot and the choice to pin the top
    // block depend on it.
    View body = view::LayoutBuilder{
        .builder = [this, in, settings, collapsed](view::Context& c, const view::Constraints& limits) {
          return withFoot(c, in, limits.maxHeight, collapsed);
        }};
    View content = Box{.padding = {0, pad, 0, 0}, .child = body};
    // Laid out at the target width from the first frame of a change; only the clip's width moves.
    const double shown = currentWidth();
    // The child gets the target as both its minimum and maximum width and sits at the left edge.
    // While the sidebar widens from 56 to 232 the rows already have their full width and are
    // uncovered, so text does not wrap anew on each frame.
    return Box{.width = shown,
               .clip = true,
               .child = view::Place{.childConstraints =
                                        [target](const view::Constraints& c) {
                                          return view::Constraints{target, target, c.minHeight, c.maxHeight};
                                        },
                                    .position = [](view::Size, view::Size) { return view::Point{0, 0}; },
                                    .child = content}};
  }

 private:
  // Static, with both pointers taken by value, so the coroutine owns what it uses across the
  // suspension and does not need the sidebar to live on. Nobody awaits the result, so errors end
  // here.
  static base::Task<> loadQuietly(std::shared_ptr<state::PlaylistsStore> store,
                                  std::shared_ptr<core::CombinedBackend> library) {
    try {
      co_await store->load(library);
    } catch (...) {
      // The store keeps what it had.
    }
  }

  // The eased share of the way from from_ to to_. When both are equal, as after a jump, the result
  // does not depend on the animation's value.
  double currentWidth() const { return from_ + (to_ - from_) * width_->curved(view::curves::easeOutCubic); }

  // The callback is optional; a shell that provides none counts as not waiting.
  bool waiting(view::Context& c) const {
    const auto& waitingOn = screensOf(c).waitingOnSources;
    return waitingOn && waitingOn(c);
  }

  /// The scroll view under the foot (its buttons and the analyzer).
  View withFoot(view::Context&, const SidebarInputs& in, double height, bool) {
    // The foot calls this builder later and again as its height animates, so it locks the state
    // each time and gives an empty box when the state is gone.
    std::weak_ptr<SidebarState> self = std::static_pointer_cast<SidebarState>(shared_from_this());
    return SidebarFoot{.narrow = in.narrow,
                       .forcedNarrow = view().forcedNarrow,
                       .pad = in.pad,
                       .body = [self, in, height](view::Context& c, double footHeight) -> View {
                         auto held = self.lock();
                         if (!held) return Box{};
                         return held->scrollBody(c, in, height, footHeight);
                       }};
  }

  /// The sections, the playlists and the radios; the top block stays in place while the sidebar is tall enough
  /// for it, the foot and three playlist rows, and scrolls with the list otherwise.
  View scrollBody(view::Context& c, const SidebarInputs& in, double height, double footHeight) {
    const double rowHeight = in.narrow ? kPlaylistRowNarrow : kPlaylistRowWide;
    // The foot's height changes while the analyzer opens, so the top block can go from pinned to
    // scrolling without any change of the window. With rows of 40, a foot of 54 and a top block of
    // 400, pinning needs a height of 54 + 120 + 400 = 574.
    const double room = footHeight + 3 * rowHeight;
    // topHeight_ is 0 until the first frame has been measured, so the first pass puts the top
    // block in the scroll view.
    const bool pinned = topHeight_ > 0 && height - topHeight_ >= room;
    // The handle goes with the block in both arrangements, so it can be measured whether it is
    // pinned or scrolls.
    View top = topBlock(c, in).withHandle(topHandle_);
    std::weak_ptr<SidebarState> self = std::static_pointer_cast<SidebarState>(shared_from_this());
    // The block's height exists only after layout, so it is read when the frame is done. The state
    // is set only for a height above 0 that differs from the stored one; without that test every
    // frame would ask for another.
    c.afterFrame([self] {
      auto held = self.lock();
      if (!held || !held->mounted()) return;
      const double h = held->topHandle_.globalRect().height;
      if (h > 0 && h != held->topHeight_) held->setState([&] { held->topHeight_ = h; });
    });
    const bool dim = waiting(c);
    // The order of the segments is the order on screen: the top block when it scrolls, then the
    // lists, then the empty space for the foot.
    std::vector<View> segments;
    if (!pinned) segments.push_back(view::Piece{.child = top});
    // While the sources are awaited the lists fade to 0.35 and the barrier keeps the pointer off
    // them, so the dimmed rows cannot be tapped or dragged.
    View lists = view::AnimatedOpacity{
        .opacity = dim ? kWaitingOpacity : 1,
        .duration = kWidthGlide,
        .child = view::Barrier{
            .ignore = dim,
            .child = view::Column{
                .children = {playlists(c, in), radios(c, in)}, .cross = view::CrossAxis::stretch, .shrink = true}}};
    segments.push_back(view::Piece{.child = lists});
    // Empty space as high as the foot, which lies over the list's lower end. Without it the last
    // rows could not be scrolled clear of the foot.
    segments.push_back(view::Piece{.child = Box{.height = footHeight}});
    View scroll = view::Scroll{.segments = std::move(segments), .controller = controller_, .scrollbar = false};
    scroll = Box{.padding = view::Insets::horizontal(in.pad), .child = scroll};
    if (!pinned) return scroll;
    // The top block takes its own height and the scroll view the rest. The horizontal padding is
    // applied to each of them separately, as scroll already carries its own.
    return view::Column{
        .children = {Box{.padding = view::Insets::horizontal(in.pad), .child = top}, view::Expanded{.child = scroll}},
        .cross = view::CrossAxis::stretch};
  }

  View topBlock(view::Context& c, const SidebarInputs& in) {
    const auto& fx = theme::fxOf(c);
    const auto& screens = screensOf(c);
    std::vector<View> column;
    // The source switcher stays outside the block that is made unavailable below, so waiting does
    // not switch it off.
    if (screens.sourceSwitcher) column.push_back(screens.sourceSwitcher(c, in.narrow));
    // The sections and the playlists header are off together while waiting. Only the section list
    // sits under the listener, so a notice from bookTagsAnswered() rebuilds that part and not the
    // whole block.
    column.push_back(fx::Unavailable{
        .off = waiting(c),
        .child = view::Column{
            .children = {view::Gap{18},
                         view::Listen{.notifier = bookTagsAnswered(),
                                      .builder = [this, in](view::Context& lc) { return navList(lc, in); }},
                         view::Gap{17}, playlistsHeader(c, in)},
            .cross = view::CrossAxis::stretch,
            .shrink = true}});
    return Box{.fill = fx.colors.panel,
               .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}};
  }

  View navList(view::Context& c, const SidebarInputs& in) {
    const auto current = view().section;
    // One snapshot of the visible sections serves the row builder, the total height and the
    // reorder callback, so an index means the same section in all three.
    const auto shown = navSections(c, current);
    auto settings = c.service<state::AppSettings>();
    // The row builder and the menus outlive this call, so they take the state weakly and the
    // widget's values as a copy.
    std::weak_ptr<SidebarState> self = std::static_pointer_cast<SidebarState>(shared_from_this());
    const Sidebar v = view();
    const auto& screens = screensOf(c);
    auto builder = [self, shown, in, v](view::Context&, std::size_t i) -> View {
      const NavSection section = shown[i];
      auto onMenu = [self, section, current = v.section](view::Point at) {
        auto held = self.lock();
        if (!held || !held->mounted()) return;
        base::spawn(
            fx::showFxMenu(held->context(), at, navMenu(held->context(), section, current, held->navSettingsOpener())));
      };
      // The row is keyed by the section's name and not by its index, so its identity follows the
      // section when the order changes.
      return View(Box{.padding = {0, 0, 0, 1},
                      .child = navItem(
                          section, v.section == section, in.narrow,
                          [onSelect = v.onSelect, section] {
                            if (onSelect) onSelect(section);
                          },
                          onMenu)})
          .keyed(std::string(kz::nameOf(section)));
    };
    (void)screens;
    // The height is set from the count and the fixed step: five sections take five times kNavStep.
    return Box{.height = kNavStep * static_cast<double>(shown.size()),
               .child = view::Reorderable{.count = shown.size(),
                                          .extent = kNavStep,
                                          .builder = builder,
                                          .onReorder =
                                              [settings, shown](std::size_t from, std::size_t to) {
                                                // A row dropped where it was picked up writes
                                                // nothing. Otherwise the indexes go along with the
                                                // list they refer to, because they count visible
                                                // sections.
                                                if (!settings || from == to) return;
                                                base::spawn(settings->moveNav(shown, static_cast<int>(from),
                                                                              static_cast<int>(to)));
                                              },
                                          .proxy = dragProxy}};
  }

  view::Action navSettingsOpener() {
    const auto& open = screensOf(context()).openSettings;
    // An empty action tells the menu that there is no settings page to open.
    if (!open) return {};
    std::weak_ptr<SidebarState> self = std::static_pointer_cast<SidebarState>(shared_from_this());
    return [self] {
      auto held = self.lock();
      if (!held || !held->mounted()) return;
      // Looked up again at the moment of use, since the screens provided then may differ from
      // those present when the menu was built.
      const auto& open = screensOf(held->context()).openSettings;
      if (open) open(held->context(), std::string("nav.sections"));
    };
  }

  View playlistsHeader(view::Context& c, const SidebarInputs& in) {
    // Watched and not merely fetched, because the sort button appears and goes with
    // hasUserOrder().
    auto store = c.watchService<state::PlaylistsStore>();
    // Without a way to make a playlist there is no button that would open an empty menu.
    View add = view().onNewPlaylist || view().onNewSmartPlaylist
                   ? View(NewPlaylistButton{.onNewPlaylist = view().onNewPlaylist,
                                            .onNewSmartPlaylist = view().onNewSmartPlaylist,
                                            .narrow = in.narrow})
                   : View(Box{.height = 26});
    if (in.narrow) {
      // The narrow header consists of the add button alone, so with neither callback it takes no
      // height at all.
      if (!view().onNewPlaylist && !view().onNewSmartPlaylist) return Box{.height = 0};
      return Box{.padding = {0, 0, 0, 4}, .align = Alignment::center(), .child = add};
    }
    std::vector<View> row = {view::Expanded{.child = fx::FxLabel{"Playlists"}}};
    // Sorting is offered only while an order made by the user exists.
    if (store && store->hasUserOrder()) {
      row.push_back(fx::FxTip{.text = "Sort A to Z",
                              .detail = "Drag a playlist to make your own order again.",
                              .side = fx::TipSide::bottom,
                              .child = headerButton(icons::sort, [store] { store->sortAToZ(); }, "Sort A to Z")});
      row.push_back(view::Gap{6});
    }
    row.push_back(add);
    return Box{.padding = {10, 0, 6, 4}, .child = view::Row{.children = std::move(row)}};
  }

  std::vector<kz::Playlist> shownPlaylists(view::Context& c) {
    auto store = c.watchService<state::PlaylistsStore>();
    auto filter = c.watchService<state::LibraryFilter>();
    if (!store) return {};
    // Without a filter service the selection is nullopt; without a store the list is empty and
    // playlists() shows its empty state.
    return store->visibleFor(filter ? filter->selection() : std::nullopt);
  }

  View playlists(view::Context& c, const SidebarInputs& in) {
    const auto& fx = theme::fxOf(c);
    const auto shown = shownPlaylists(c);
    // The empty case ends here, so the code below can count on at least one row. The narrow
    // sidebar has no room for the text and shows nothing.
    if (shown.empty()) {
      if (in.narrow) return Box{.height = 0};
      return Box{.padding = {10, 6, 10, 0}, .child = view::Text{"No playlists yet", fx.row.withColor(fx.colors.faint)}};
    }
    auto app = c.watchService<app::AppState>();
    auto smart = c.watchService<state::SmartPlaylists>();
    auto store = c.service<state::PlaylistsStore>();
    auto backend = app ? app->library() : nullptr;
    // What the rows show of the player: which of them the queue plays from, and whether it plays then. The sidebar
    // rebuilds when that changes, not at every track change.
    struct Playing {
      bool hasQueue = false;
      std::string context;
      bool playing = false;
      bool operator==(const Playing&) const = default;
    };
    // The selector gets its own copy of the titles, since it is kept and run again when the player
    // changes, after this build has returned.
    std::vector<std::string> titles;
    titles.reserve(shown.size());
    for (const auto& playlist : shown) titles.push_back(playlist->title);
    const auto [hasQueue, context, playerPlaying] =
        c.service<playback::PlayerService>()
            ? c.selectService<playback::PlayerService>([titles](playback::PlayerService& p) {
                const std::string from = p.hasQueue() ? p.contextLabel() : std::string();
                // A queue from a context that is not listed gives the same default value whatever
                // it plays, so moving between two albums does not rebuild the sidebar.
                if (std::find(titles.begin(), titles.end(), from) == titles.end()) return Playing{};
                // A playing book does not count as playing for the rows, though its queue is still
                // compared by its context.
                return Playing{.hasQueue = true, .context = from, .playing = !p.playsBook() && p.playing()};
              })
            : Playing{};
    const double rowHeight = in.narrow ? kPlaylistRowNarrow : kPlaylistRowWide;
    const Sidebar v = view();
    std::vector<PlaylistRow> rows;
    rows.reserve(shown.size());
    for (const auto& playlist : shown) {
      // The playing mark compares titles, because the player reports its context as a label; the
      // selected mark compares ids. isSmart() is asked only when the playlist's own flag is off
      // and both the service and the library are there.
      rows.push_back(PlaylistRow{.playlist = playlist,
                                 .cover = coverOf(backend.get(), playlist->thumb),
                                 .smart = playlist->smart || (smart && backend && smart->isSmart(*backend, playlist)),
                                 .playing = hasQueue && context == playlist->title,
                                 .playerPlaying = playerPlaying,
                                 .selected = v.openPlaylistId == playlist->id,
                                 .narrow = in.narrow,
                                 .onTap =
                                     [onOpen = v.onOpenPlaylist, playlist] {
                                       if (onOpen) onOpen(playlist);
                                     },
                                 .onMenu = playlistMenuOf(playlist)});
    }
    // The ids in the order shown, for the reorder callback below; they line up index for index
    // with rows.
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    for (const auto& playlist : shown) ids.push_back(playlist->id);
    return Box{.height = rowHeight * static_cast<double>(rows.size()),
               .child = view::Reorderable{.count = rows.size(),
                                          .extent = rowHeight,
                                          .builder = [rows](view::Context&, std::size_t i) -> View {
                                            // Tracks dragged from a page are dropped on the row they hover.
                                            const PlaylistRow& row = rows[i];
                                            return View(play::PlaylistDropTarget{
                                                            .playlist = row.playlist,
                                                            .row = [row](view::Context&, bool hovering) -> View {
                                                              // A copy takes the hover flag, because the captured
                                                              // row is const and is used again for the next hover
                                                              // state.
                                                              PlaylistRow shown = row;
                                                              shown.dropHover = hovering;
                                                              return shown;
                                                            }})
                                                .keyed(row.playlist->id);
                                          },
                                          .onReorder =
                                              [store, ids](std::size_t from, std::size_t to) mutable {
                                                if (!store || from == to) return;
                                                // The id is copied out before the erase, which would
                                                // destroy it. The target counts positions after the
                                                // removal: moving index 0 to 2 in a, b, c, d leaves
                                                // b, c, d and then gives b, c, a, d. The store gets
                                                // the whole shown order.
                                                const std::string moved = ids[from];
                                                ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
                                                ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(to), moved);
                                                store->reorder(ids);
                                              },
                                          .proxy = dragProxy}};
  }

  std::function<void(view::Point)> playlistMenuOf(const kz::Playlist& playlist) {
    // An empty function means that the row has no menu; the check comes before any closure is
    // made.
    if (!screensOf(context()).playlistMenu) return {};
    std::weak_ptr<SidebarState> self = std::static_pointer_cast<SidebarState>(shared_from_this());
    return [self, playlist](view::Point at) {
      auto held = self.lock();
      if (!held || !held->mounted()) return;
      const auto& menu = screensOf(held->context()).playlistMenu;
      if (menu) base::spawn(fx::showFxMenu(held->context(), at, menu(held->context(), playlist)));
    };
  }

  View radios(view::Context& c, const SidebarInputs& in) {
    auto app = c.watchService<app::AppState>();
    auto saved = c.watchService<state::SavedRadios>();
    auto store = c.service<state::PlaylistsStore>();
    // Zero height rather than an empty text: the radios are an extra part that leaves no trace
    // when there is nothing to list.
    if (!app || !app->library() || !saved) return Box{.height = 0};
    auto backend = app->library();
    std::vector<state::SavedRadio> pinned;
    // The store's user order also decides how the saved radios are sorted, so both lists are asked
    // for in the same manner; of the result only the pinned ones are kept.
    for (auto& radio : saved->visibleFor(*backend, store && store->hasUserOrder()))
      if (radio.pinned) pinned.push_back(radio);
    if (pinned.empty()) return Box{.height = 0};
    std::vector<View> column;
    if (in.narrow) {
      column.push_back(view::Gap{12});
    } else {
      // The height is the label's 26 with the padding of 16 above and 4 below it, 46 in all.
      column.push_back(Box{.height = 26 + 16 + 4,
                           .padding = {10, 16, 6, 4},
                           .align = Alignment::centerLeft(),
                           .child = fx::FxLabel{"Radios"}});
    }
    // Which radios are live and whether the player plays: the sidebar rebuilds when that changes.
    const auto [live, playerPlaying] =
        c.service<playback::PlayerService>()
            ? c.selectService<playback::PlayerService>([pinned](playback::PlayerService& p) {
                // One flag for each pinned radio in the same order, so live[i] below belongs to
                // pinned[i].
                std::vector<bool> on;
                on.reserve(pinned.size());
                for (const auto& radio : pinned) on.push_back(play::RadioActions::live(p, radio));
                // Whether the player plays shows only on a live radio's row.
                const bool anyLive = std::find(on.begin(), on.end(), true) != on.end();
                // The play state is reported as false when no listed radio is live, so pausing
                // other music does not change the selected value and causes no rebuild.
                return std::pair(on, anyLive && !p.playsBook() && p.playing());
              })
            : std::pair(std::vector<bool>(pinned.size(), false), false);
    std::weak_ptr<SidebarState> self = std::static_pointer_cast<SidebarState>(shared_from_this());
    for (std::size_t i = 0; i < pinned.size(); ++i) {
      const auto& radio = pinned[i];
      // A tap only marks the row as selected; playing is a separate action. The callbacks copy the
      // radio or its id, because pinned ends with this build.
      column.push_back(RadioRow{.radio = radio,
                                .selected = selectedRadio_ == radio.id,
                                .narrow = in.narrow,
                                .live = live[i],
                                .playerPlaying = playerPlaying,
                                .onTap =
                                    [self, id = radio.id] {
                                      auto held = self.lock();
                                      if (held && held->mounted()) held->setState([&] { held->selectedRadio_ = id; });
                                    },
                                .onPlay =
                                    [self, radio] {
                                      if (auto held = self.lock(); held && held->mounted())
                                        play::RadioActions::play(held->context(), radio);
                                    },
                                .onMenu =
                                    [self, radio](view::Point at) {
                                      auto held = self.lock();
                                      if (!held || !held->mounted()) return;
                                      base::spawn(fx::showFxMenu(held->context(), at,
                                                                 play::RadioActions::menu(held->context(), radio)));
                                    }});
    }
    return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
  }

  // Created once in init() and handed to each new scroll view, so the controller is the same one
  // across rebuilds and when the top block changes place.
  std::shared_ptr<fx::SmoothWheelController> controller_;
  std::shared_ptr<view::Animation> width_;
  base::Subscription widthListening_;
  double from_ = 0;
  double to_ = 0;
  // False until the first build is done; it keeps the sidebar from gliding in when it first
  // appears.
  bool started_ = false;
  bool instant_ = false;
  bool seenForced_ = false;
  // Empty before the first build, so that the first value seen is not taken for a change.
  std::optional<bool> seenCollapsed_;
  view::Handle<> topHandle_;
  // The top block's height in the last measured frame, 0 before any. It decides pinning in the
  // next build.
  double topHeight_ = 0;
  /// The radio clicked last.
  std::string selectedRadio_;
};

}  // namespace

std::shared_ptr<view::StateBase> Sidebar::createState() const { return std::make_shared<SidebarState>(); }

}  // namespace ui::shell
