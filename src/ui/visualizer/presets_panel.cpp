/*
 * Draws the presets panel and keeps what must last between its builds: the chosen view, the search
 * text, the selection, the folder being named and the drag in progress. Each build turns presets
 * and settings into lines or a flat list, fits the selection to them and hands the rows to a
 * lazily built scroll. Clicks, menus and folder scrolling then read what that build left behind.
 * Lasting changes go to the presets or the settings as spawned work. A drag passes from
 * dragSource() through dragOver() and drop() to dragEnded(), while dragMoved() scrolls the list at
 * its edges.
 */
#include "ui/visualizer/presets_panel.hpp"

#include <algorithm>
#include <filesystem>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/desktop_open.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/visualizer/import_surface.hpp"
#include "ui/visualizer/preset_lines.hpp"
#include "ui/visualizer/preset_rows.hpp"
#include "view/box.hpp"
#include "view/drag.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"
#include "view/text_field.hpp"

namespace ui::visualizer {

namespace {

using view::View;
using ::visualizer::MilkdropPresets;

// The gap before the first line. scrollToFolder() starts its sum at the same value, so a change to
// the first segment must be made there too.
constexpr double kListSpace = 4;
/// Room below the favourites to drop at the top level.
constexpr double kDropRoom = 40;
// How long a drag must stay on a closed folder before it opens. The time runs from entering the
// folder and is not restarted by moves within it.
constexpr auto kSpringOpen = std::chrono::milliseconds(700);
/// The edge scroll's speed: pixels a second for each pixel the dragged row reaches past the list's edge.
constexpr double kScrollSpeed = 50;
constexpr auto kScrollStep = std::chrono::milliseconds(16);
// Height assumed for whatever is dragged when testing the list's edges; half of it, 18 pixels,
// lies on each side of the pointer.
constexpr double kDragRowHeight = 36;

/// What a drag in the favourites carries: presets, or one folder.
struct FavDrag {
  // Filled only when `folder` is unset. Code that takes a FavDrag tests `folder` first and does
  // not look at the presets when it is set.
  std::vector<MilkdropPreset> presets;
  std::optional<std::string> folder;
};

/// Where a press on a draggable row took hold of it, so that the chip follows the pointer at its offset.
struct Grab {
  // In the row's own coordinates, as its pointer listener reports them.
  view::Point at;
};

/// The picture under the pointer while favourites are dragged.
struct FavDragChip {
  FavDrag drag;
  std::shared_ptr<MilkdropPresets> presets;
  // Shared with the row's pointer listener: the chip is made together with the row, before any
  // press, so it can learn the position only through this object.
  std::shared_ptr<Grab> grab;

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    View icon;
    std::string text;
    if (drag.folder) {
      icon = fx::FxIcon{.icon = fx::namedIcon("folder"), .size = 15, .color = fx.colors.muted};
      // The drag carries just the folder's id, so the name is looked up here. Without settings, or
      // once the folder is gone, the chip shows its icon with no text.
      auto settings = context.service<state::AppSettings>();
      const auto* folder = settings ? settings->milkdropFolders().folders.get(*drag.folder) : nullptr;
      text = folder ? folder->name : "";
    } else {
      icon = fx::FxIcon{.icon = filledStar(), .size = 14, .color = fx.colors.love};
      // One preset shows its name; a selection of twelve shows "12 presets".
      text = drag.presets.size() == 1 ? drag.presets.front().name()
                                      : fx::groupedNumber(static_cast<std::int64_t>(drag.presets.size())) + " presets";
    }
    View chip = view::Box{
        .maxWidth = 260,
        .padding = {10, 6, 12, 6},
        .fill = fx.colors.raised,
        .radius = 8,
        .border = {1, fx.colors.border},
        .shadows = {{.color = fx.colors.shadow, .offset = {0, 4}, .blur = 12}},
        .child = view::Row{
            .children = {icon, view::Gap{8}, view::Flexible{.child = view::Text{text, fx.rowTitle, view::kSingleLine}}},
            .shrink = true}};
    // A row taken hold of at (30, 12) moves the chip by (44, 22), which leaves it 14 pixels right
    // of the pointer and 10 below it, wherever on the row the press was.
    const view::Point at = grab ? grab->at : view::Point{};
    // The drag places the picture where the row was taken hold of; the chip sits beside the pointer instead.
    return view::Transform::translate(at.x + 14, at.y + 10, view::Row{.children = {std::move(chip)}, .shrink = true});
  }
};

/// Hands the folder to the desktop's opener; nothing happens when it is not there.
void openFolder(const std::filesystem::path& folder) {
  // With the error code, a missing or unreadable path gives false instead of throwing. Relative
  // paths are refused, so the result does not depend on the working directory.
  std::error_code ec;
  if (folder.is_absolute() && std::filesystem::is_directory(folder, ec)) fx::openWithDesktop(folder.string());
}

// Callbacks that can outlive a build hold this state weakly and lock it when they run; those that
// change it also ask mounted() first. Keep to this in new callbacks, since menus, timers and
// posted work may run after the panel has closed.
class PresetsPanelState final : public view::State<MilkdropPresetsPanel> {
 protected:
  void init() override {
    // Only the starting value: from here the panel's own buttons switch the import page, and
    // updated() takes the input again just when that input changes.
    importing_ = view().importing;
    query_ = std::make_shared<view::TextController>();
    // Listening starts before the load is spawned, so that no change the load reports is missed.
    listen();
    if (view().presets) base::spawn(view().presets->load());
  }

  void updated(const MilkdropPresetsPanel& before) override {
    // The subscription belongs to one presets object, so another object needs a new one; assigning
    // it lets go of the old.
    if (view().presets != before.presets) listen();
    // Compared with the previous input, not with importing_. Otherwise any rebuild by the owner
    // would undo a switch made with the panel's own buttons.
    if (view().importing != before.importing) importing_ = view().importing;
  }

  void dispose() override {
    // The listener holds a plain `this`, so its subscription must end here, before the state can
    // go away.
    presetChanges_.reset();
    springTimer_.cancel();
    stopAutoScroll();
    scroll_.reset();
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    // Read anew on each build and before the pieces below, since shown(), byKind() and folders()
    // go through settings_. It may be null; those readers then fall back to defaults.
    settings_ = c.watchService<state::AppSettings>();
    const auto& presets = view().presets;
    // A missing presets object counts as not loaded, so the branches below that use `presets`
    // directly run only when it is there.
    const bool loaded = presets && presets->scanned();
    std::vector<View> column = {header(c, loaded)};
    // Tested before `loaded`, so the import page can be shown while the scan is still running.
    if (importing_) {
      column.push_back(view::Expanded{
          .child = view::Box{.padding = {12, 4, 12, 12},
                             .child = ImportSurface{.presets = presets, .onDone = act([](PresetsPanelState& s) {
                                                                          s.setState([&] { s.importing_ = false; });
                                                                        })}}});
    } else if (!loaded) {
      // Shown until scanned() turns true; the presets' listener then asks for another build.
      column.push_back(
          view::Expanded{.child = view::Center{.child = fx::ProgressRing{.size = 18, .color = fx.colors.accentSoft}}});
    } else if (presets->presets().empty()) {
      column.push_back(view::Expanded{.child = noPresets(c)});
    } else {
      column.push_back(searchRow(c));
      column.push_back(view::Expanded{.child = list(c)});
      column.push_back(
          view::Box{.padding = {12, 6, 12, 12},
                    .child = Tabs{.shown = shown(), .onSelect = [self = base::weakFrom(this)](PresetsShown v) {
                                    if (auto s = self.lock(); s && s->mounted()) s->show(v);
                                  }}});
    }
    View panel = view::Box{.width = MilkdropPresetsPanel::kWidth,
                           .fill = fx.colors.panel,
                           .radius = 14,
                           .border = {1, fx.colors.hairline},
                           .shadows = {{.color = fx.colors.shadow, .offset = {0, 8}, .blur = 24}},
                           .clip = true,
                           .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch}};
    auto self = base::weakFrom(this);
    return view::Semantics{
        .role = view::Role::group,
        .label = "MilkDrop presets",
        .child =
            view::FocusScope{.child = view::Focusable{.onKey =
                                                          [self](const view::KeyEvent& e) {
                                                            // Returns false once the state is gone or unmounted,
                                                            // so the key counts as not handled.
                                                            auto s = self.lock();
                                                            return s && s->mounted() && s->key(e);
                                                          },
                                                      .builder = [panel](view::Context&, bool, bool) { return panel; },
                                                      .tabStop = false}}};
  }

 private:
  // ---- the pieces ----

  View header(view::Context& c, bool loaded) {
    const auto& fx = theme::fxOf(c);
    std::vector<View> row = {
        view::Text{importing_ ? "Add presets" : "Presets", fx.cardTitle.withSize(15), view::kSingleLine}};
    // The number is the count of loaded presets, not of the rows that match the search or belong
    // to the chosen view. It is left out during import and until the scan is done.
    if (!importing_ && loaded) {
      row.push_back(view::Gap{8});
      row.push_back(view::Text{fx::groupedNumber(static_cast<std::int64_t>(view().presets->presets().size())),
                               fx.small.withColor(fx.colors.faint).withFeature("tnum"), view::kSingleLine});
    }
    row.push_back(view::Spacer{});
    if (importing_) {
      row.push_back(
          fx::FxIconButton{.icon = fx::chevronLeftIcon(),
                           .onTap = act([](PresetsPanelState& s) { s.setState([&] { s.importing_ = false; }); }),
                           .tooltip = "Back to presets",
                           .box = 30,
                           .iconSize = 16});
    } else {
      row.push_back(
          fx::FxIconButton{.icon = fx::plusIcon(),
                           .onTap = act([](PresetsPanelState& s) { s.setState([&] { s.importing_ = true; }); }),
                           .tooltip = "Add presets",
                           .box = 30,
                           .iconSize = 16});
    }
    row.push_back(fx::FxIconButton{.icon = fx::namedIcon("folder-open"),
                                   .onTap = act([](PresetsPanelState& s) { s.reveal(); }),
                                   .tooltip = "Show folder",
                                   .box = 30,
                                   .iconSize = 16});
    row.push_back(fx::FxIconButton{
        .icon = fx::crossIcon(), .onTap = view().onClose, .tooltip = "Close", .box = 30, .iconSize = 16});
    return view::Box{.height = 52,
                     .padding = {16, 0, 10, 0},
                     .child = view::Row{.children = std::move(row), .cross = view::CrossAxis::center}};
  }

  View noPresets(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    const view::TextOptions centred{.align = view::TextAlign::center};
    return view::Center{
        .child = view::Box{
            .padding = view::Insets::all(24),
            .child = view::Column{
                .children = {view::Text{"No presets yet", fx.cardTitle, centred}, view::Gap{4},
                             view::Text{"Add MilkDrop presets (.milk files) to see them here.", fx.cardSub, centred},
                             view::Gap{14},
                             fx::FxPill{
                                 .label = "Add presets",
                                 .onTap = act([](PresetsPanelState& s) { s.setState([&] { s.importing_ = true; }); }),
                                 .icon = fx::plusIcon(),
                                 .height = 34}},
                .shrink = true}}};
  }

  View searchRow(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    auto self = base::weakFrom(this);
    // The controller belongs to the state, not to this view, so the typed text is still there
    // after a visit to the import page, which takes the search row away.
    View field = view::TextField{.controller = query_,
                                 .style = fx.row,
                                 .hint = "Search presets",
                                 .hintStyle = fx.row.withColor(fx.colors.faint),
                                 .autofocus = true,
                                 .label = "Search presets",
                                 .onChanged = [self](const std::string&) {
                                   // The new text is not needed here: list() reads it from query_
                                   // in the build that this asks for.
                                   if (auto s = self.lock(); s && s->mounted()) s->setState();
                                 }};
    std::vector<View> row = {view::Expanded{
        .child = view::Box{
            .height = 34,
            .padding = {10, 0, 10, 0},
            .fill = fx.colors.raised,
            .radius = 8,
            .border = {1, fx.colors.border},
            .child = view::Row{.children = {fx::FxIcon{.icon = fx::searchIcon(), .size = 14, .color = fx.colors.faint},
                                            view::Expanded{.child = field}},
                               .gap = 8}}}};
    // The extra button depends on the view: the favourites get a new folder at the top level, the
    // full list gets its grouping switch, and the hidden view gets none.
    if (shown() == PresetsShown::favorites) {
      row.push_back(fx::FxIconButton{.icon = fx::namedIcon("folder-plus"),
                                     .onTap = act([](PresetsPanelState& s) { s.newFolder(std::nullopt, {}); }),
                                     .tooltip = "Add folder",
                                     .box = 34,
                                     .iconSize = 16});
    } else if (shown() == PresetsShown::all) {
      // Icon and tooltip tell what a press will do, not how the list is now: while grouped they
      // offer A to Z. The callback keeps the value from this build, so it asks for the opposite of
      // what the button showed.
      const bool grouped = byKind();
      row.push_back(fx::FxIconButton{.icon = fx::namedIcon(grouped ? "arrow-down-a-z" : "folder-tree"),
                                     .onTap =
                                         [self, grouped] {
                                           if (auto s = self.lock(); s && s->mounted()) s->groupByKind(!grouped);
                                         },
                                     .tooltip = grouped ? "List A to Z" : "Group by kind",
                                     .box = 34,
                                     .iconSize = 16,
                                     .active = grouped});
    }
    return view::Box{.padding = {12, 0, 12, 8}, .child = view::Row{.children = std::move(row), .gap = 6}};
  }

  /// The current view's list, or its empty message.
  View list(view::Context& c) {
    const auto& presets = view().presets;
    const std::string term = searchTerm(query_->text());
    const auto showing = shown();
    std::vector<MilkdropPreset> flat;
    bool tree = false;
    // Cleared even for a flat list, so that lines of the previous view are not left for
    // scrollToFolder() or for a late item builder.
    lines_.clear();
    if (showing == PresetsShown::favorites) {
      // naming_ is passed along so that the lines are worked out with the folder under naming
      // known. Without settings, an empty set and an empty folder tree stand in.
      lines_ = favoriteLines(presets->presets(), settings_ ? settings_->milkdropFavorites() : state::TextSet{},
                             folders(), term, naming_);
      tree = true;
    } else if (showing == PresetsShown::all && byKind()) {
      lines_ = kindLines(kinds(), term, settings_ ? settings_->milkdropOpenKinds() : state::TextSet{});
      tree = true;
    } else {
      // The hidden view passes the set of hidden keys, and the A to Z list passes null. noKeys_ is
      // a member because a pointer to it is handed over; it keeps the hidden view a filtered one
      // while there are no settings.
      flat =
          flatList(presets->presets(), term,
                   showing == PresetsShown::hidden ? (settings_ ? &settings_->milkdropHidden() : &noKeys_) : nullptr);
    }
    // The presets in row order, without the folder lines. Presets inside a closed folder count
    // only if the line builder made a line for them.
    visible_.clear();
    if (tree) {
      for (const auto& line : lines_)
        if (const auto* p = std::get_if<PresetLine>(&line)) visible_.push_back(p->preset);
    } else {
      visible_ = flat;
    }
    // The order matters: the selection is first fitted to the rows of this build, then read out in
    // their order. targets() returns this result until the next build, so buttons, menus and drags
    // act in the order seen on screen.
    selection_.prune(visible_);
    selectedInOrder_ = selection_.inOrder(visible_);
    // Returns before a controller is made, so a view that is empty at first still gets its
    // starting offset in the build that first has rows.
    if ((tree && lines_.empty()) || (!tree && flat.empty())) return emptyMessage(c, showing);

    // The key sets the views apart, and the grouped and ungrouped full list as well, so a switch
    // does not reuse the scroll view of another list with its offset.
    const std::string identity = shownName(showing) + (showing == PresetsShown::all && byKind() ? " by kind" : "");
    // Runs on the first build with rows and after resetScroll(). Later builds keep the controller,
    // and with it the user's position; jumping on each build would pull the list back whenever
    // anything changed.
    if (!scroll_) {
      scroll_ = std::make_shared<view::ScrollController>();
      scroll_->jumpTo(tree ? startOffset(lines_, presets->current()) : startOffset(flat, presets->current()));
    }
    std::vector<View> segments = {view::Piece{.child = view::Gap{kListSpace}}};
    if (tree) {
      // Runs of lines of one height, each a lazily built segment.
      std::size_t from = 0;
      // Neighbouring lines are put together while their extents are equal, because an Items
      // segment has a single extent. Extents of 36, 36, 30, 30, 30, for example, give two
      // segments: from 0 with two lines, and from 2 with three. Each pass takes at least one line,
      // so the loop ends.
      while (from < lines_.size()) {
        std::size_t to = from + 1;
        while (to < lines_.size() && lineExtent(lines_[to]) == lineExtent(lines_[from])) ++to;
        auto self = base::weakFrom(this);
        segments.push_back(view::Items{.count = to - from,
                                       .extent = lineExtent(lines_[from]),
                                       .builder = [self, from](view::Context& ic, std::size_t i) -> View {
                                         auto s = self.lock();
                                         // An item may be asked for after a later build has
                                         // replaced lines_ with a shorter list, so the index is
                                         // checked against the present one.
                                         if (!s || from + i >= s->lines_.size()) return view::Box{};
                                         return s->lineView(ic, s->lines_[from + i]);
                                       }});
        from = to;
      }
    } else {
      auto self = base::weakFrom(this);
      // The move comes last: visible_ took its own copy above, and the empty test and the starting
      // offset have already read `flat`. The builder shares these rows, so its indexes stay valid
      // whatever later builds do to the state.
      auto rows = std::make_shared<std::vector<MilkdropPreset>>(std::move(flat));
      segments.push_back(view::Items{.count = rows->size(),
                                     .extent = kPresetLineHeight,
                                     .builder = [self, rows](view::Context& ic, std::size_t i) -> View {
                                       auto s = self.lock();
                                       if (!s) return view::Box{};
                                       // Flat rows are neither compact nor indented and have no
                                       // folder, even in a list where the presets are favourites.
                                       return s->row(ic, (*rows)[i], false, 0, std::nullopt);
                                     }});
    }
    const bool favorites = showing == PresetsShown::favorites;
    // In the favourites this gap is also where a drag can reach the top level when rows fill the
    // rest of the list.
    segments.push_back(view::Piece{.child = view::Gap{favorites ? kDropRoom : kListSpace}});
    View scroll = view::Scroll{.segments = std::move(segments), .controller = scroll_};
    scroll = scroll.keyed(identity);
    auto self = base::weakFrom(this);
    // A tap outside the rows gives up the selection. The secondary tap opens a menu only in the
    // favourites, as the other views have no folders to make.
    View area = view::Gestures{.onTap = act([](PresetsPanelState& s) { s.letGo(); }),
                               .onSecondaryTap = favorites ? std::function<void(view::Point)>([self](view::Point at) {
                                 if (auto s = self.lock(); s && s->mounted()) s->favoritesMenu(at, {}, {});
                               })
                                                           : std::function<void(view::Point)>(),
                               .child = std::move(scroll)};
    if (!favorites) return area;
    // The favourites: the list outside the rows is the top level's drop target, and the drag's moves and end are
    // followed here, for the edge scroll.
    const bool topTarget = dropTarget_ && dropTarget_->empty();
    area = dropTargetFor(std::nullopt, [area, topTarget](view::Context& dc, bool) {
      // The border keeps its width of 1 and only changes colour, so the list does not shift when
      // it lights up.
      return View(view::Box{.radius = 10,
                            .border = {1, topTarget ? theme::fxOf(dc).colors.accent : view::Color::transparent},
                            .child = area});
    });
    // The padding inside is horizontal only, so local.y counts from the top edge of the list, as
    // dragMoved() needs.
    return view::PointerListener{.onEvent =
                                     [self](const view::PointerEvent& e, view::Point local) {
                                       auto s = self.lock();
                                       if (!s || !s->mounted()) return;
                                       if (e.kind == view::PointerKind::move)
                                         s->dragMoved(local.y);
                                       else if (e.kind == view::PointerKind::up || e.kind == view::PointerKind::cancel)
                                         s->dragEnded();
                                     },
                                 .child = view::Box{.padding = view::Insets::horizontal(4), .child = area}};
  }

  View emptyMessage(view::Context& c, PresetsShown shownView) {
    const auto& fx = theme::fxOf(c);
    const view::TextOptions centred{.align = view::TextAlign::center};
    std::vector<View> lines;
    // Trimmed, so a search of nothing but spaces shows the view's own message. Typed text comes
    // before the view: an empty result for a search says nothing about whether there are
    // favourites or hidden presets.
    const std::string typed = std::string(base::text::trim(query_->text()));
    if (!typed.empty()) {
      lines.push_back(view::Text{"Nothing matches “" + typed + "”", fx.cardSub, centred});
    } else if (shownView == PresetsShown::hidden) {
      lines = {view::Text{"Nothing hidden", fx.cardTitle, centred}, view::Gap{4},
               view::Text{"A hidden preset is left out of the rotation, and kept here.", fx.cardSub, centred}};
    } else if (shownView == PresetsShown::favorites) {
      lines = {view::Text{"No favorites yet", fx.cardTitle, centred}, view::Gap{4},
               view::Text{"Star a preset to find it here.", fx.cardSub, centred}};
    } else {
      lines.push_back(view::Text{"No presets", fx.cardSub, centred});
    }
    View message =
        view::Center{.child = view::Box{.padding = view::Insets::all(24),
                                        .child = view::Column{.children = std::move(lines), .shrink = true}}};
    if (shownView != PresetsShown::favorites) return message;
    // A new folder can still be made here, from the list's menu.
    auto self = base::weakFrom(this);
    // The empty list has neither rows nor scroll view, so it needs its own handler for the menu.
    return view::Gestures{.onSecondaryTap =
                              [self](view::Point at) {
                                if (auto s = self.lock(); s && s->mounted()) s->favoritesMenu(at, {}, {});
                              },
                          .child = view::Box{.child = std::move(message)}};
  }

  View lineView(view::Context& c, const FavLine& line) {
    if (const auto* p = std::get_if<PresetLine>(&line)) return row(c, p->preset, p->compact, p->depth, p->folder);
    const auto& f = std::get<FolderLine>(line);
    auto self = base::weakFrom(this);
    // A kind is not a stored folder: it gets no menu, no drag and no drop target, its onNamed does
    // nothing, and its open state lives in the settings under the kind itself.
    if (f.kind) {
      const std::string kind = *f.kind;
      return FolderRow{
          .folder = f.folder,
          .count = f.count,
          .open = f.expanded,
          .empty = f.empty,
          .depth = f.depth,
          .onToggle =
              [self, kind] {
                auto s = self.lock();
                if (!s || !s->mounted() || !s->settings_) return;
                // The state is read from the settings at the click, not taken from the line, so
                // two quick clicks do not both rely on the value of an old build.
                base::spawn(s->settings_->setMilkdropKindOpen(kind, !s->settings_->milkdropOpenKinds().contains(kind)));
              },
          .onNamed = [](std::optional<std::string>) {}};
    }
    const std::string id = f.folder.id;
    const bool naming = naming_ == id;
    // Handed to named() beside the state, so that a name can still be saved after the panel has
    // gone.
    std::weak_ptr<MilkdropPresets> weak = view().presets;
    View folderRow = FolderRow{
        .folder = f.folder,
        .count = f.count,
        .open = f.expanded,
        .empty = f.empty,
        .depth = f.depth,
        .naming = naming,
        .dropTarget = dropTarget_ == id,
        .onToggle =
            [self, id] {
              auto s = self.lock();
              if (!s || !s->mounted()) return;
              // Toggles the folder's stored state as it is at the click. A folder deleted since
              // the row was built is not found, and the click does nothing.
              const auto* folder = s->folders().folders.get(id);
              if (folder) base::spawn(s->view().presets->setFolderOpen(id, !folder->open));
            },
        .onMenu =
            [self, id](view::Point at) {
              // The id goes in twice: the menu is for this folder, and a new folder made from it
              // goes inside it.
              if (auto s = self.lock(); s && s->mounted()) s->favoritesMenu(at, id, id);
            },
        .onNamed = [self, weak, id](std::optional<std::string> name) { named(self, weak, id, std::move(name)); }};
    folderRow = view::Opacity{.opacity = draggedFolder_ == id ? 0.4 : 1.0, .child = std::move(folderRow)};
    // While the name field is open the row is no drag source, so a press and pull in the field
    // cannot carry the folder off.
    if (!naming) folderRow = dragSource(FavDrag{.presets = {}, .folder = id}, std::move(folderRow));
    // The row keeps its place as a drop target during naming and also while it is itself dragged;
    // canDrop() decides what it takes.
    return dropTargetFor(id, [folderRow](view::Context&, bool) { return folderRow; });
  }

  View row(view::Context& c, const MilkdropPreset& preset, bool compact, int depth, const state::FolderSlot& folder) {
    auto self = base::weakFrom(this);
    const auto presets = view().presets;
    std::weak_ptr<MilkdropPresets> weak = presets;
    const bool favorites = shown() == PresetsShown::favorites;
    View presetRow = PresetRow{.presets = presets,
                               .preset = preset,
                               .onTap =
                                   [self, preset](const view::Modifiers& held) {
                                     if (auto s = self.lock(); s && s->mounted()) s->tap(preset, held);
                                   },
                               .onMenu =
                                   [self, preset, folder](view::Point at) {
                                     if (auto s = self.lock(); s && s->mounted()) s->presetMenu(at, preset, folder);
                                   },
                               .onFavorite =
                                   [self, weak, preset](bool on) {
                                     auto s = self.lock();
                                     auto p = weak.lock();
                                     // The targets are worked out at the click: if this preset is
                                     // in the selection the star sets the whole selection,
                                     // otherwise just this one. The eye below follows the same
                                     // rule.
                                     if (s && p) base::spawn(p->setFavorites(s->targets(preset), on));
                                   },
                               .onHide =
                                   [self, weak, preset](bool on) {
                                     auto s = self.lock();
                                     auto p = weak.lock();
                                     if (s && p) base::spawn(p->setHiddenAll(s->targets(preset), on));
                                   },
                               .selected = selection_.contains(preset),
                               .dragged = dragged_.contains(preset.key),
                               .compact = compact,
                               .depth = depth};
    if (!favorites) return presetRow;
    // Grabbing a selected row carries the whole selection in row order; grabbing another carries
    // that preset alone. The list is fixed when the row is built, and a change of selection
    // rebuilds the row.
    presetRow = dragSource(FavDrag{.presets = targets(preset), .folder = std::nullopt}, std::move(presetRow));
    // A preset row stands for the folder it lies in, so dropping on it files the drag beside it.
    // With no folder the target is the top level.
    return dropTargetFor(folder, [presetRow](view::Context&, bool) { return presetRow; });
  }

  // ---- dragging in the favourites ----

  View dragSource(FavDrag drag, View child) {
    auto self = base::weakFrom(this);
    // One object for the listener and the chip: the press writes it, and the chip reads it when it
    // is built.
    auto grab = std::make_shared<Grab>();
    View chip = FavDragChip{.drag = drag, .presets = view().presets, .grab = grab};
    return view::PointerListener{.onEvent =
                                     [grab](const view::PointerEvent& e, view::Point local) {
                                       if (e.kind == view::PointerKind::down) grab->at = local;
                                     },
                                 .child = view::DragSource{.value = drag,
                                                           .feedback = std::move(chip),
                                                           .child = std::move(child),
                                                           .onStart =
                                                               [self, drag] {
                                                                 // The marks are kept in the state rather than the
                                                                 // rows, because rows are rebuilt during the drag as
                                                                 // folders open and the list scrolls.
                                                                 auto s = self.lock();
                                                                 if (!s || !s->mounted()) return;
                                                                 s->setState([&] {
                                                                   for (const auto& p : drag.presets)
                                                                     s->dragged_.insert(p.key);
                                                                   s->draggedFolder_ = drag.folder;
                                                                   s->dragging_ = true;
                                                                 });
                                                               },
                                                           .onEnd =
                                                               [self](bool) {
                                                                 if (auto s = self.lock(); s && s->mounted())
                                                                   s->dragEnded();
                                                               }}};
  }

  /// A drop target for favourites at `target` (a folder, or none for the top level).
  View dropTargetFor(state::FolderSlot target, std::function<View(view::Context&, bool)> child) {
    auto self = base::weakFrom(this);
    // Only the type is tested, so a folder that would refuse the drag still hears its moves, and
    // dragOver() can withdraw the highlight. It also makes the casts in onDrop and onMove sound: a
    // value of another type never gets that far.
    return view::DropTarget{.accepts = [](const std::any& v) { return std::any_cast<FavDrag>(&v) != nullptr; },
                            .onDrop =
                                [self, target](const std::any& v, view::Point) {
                                  if (auto s = self.lock(); s && s->mounted())
                                    s->drop(*std::any_cast<FavDrag>(&v), target);
                                },
                            .builder =
                                [self, target, child](view::Context& c, bool over) {
                                  // The drag left this target for none other: told once the build is done.
                                  if (auto s = self.lock(); !over && s && s->enteredTarget_ == target)
                                    base::post([self, target] {
                                      // Posted because setState() must not run in the middle of a
                                      // build. By the time this runs the panel may be gone, so the
                                      // state is locked and tested again.
                                      if (auto held = self.lock(); held && held->mounted()) held->dragLeft(target);
                                    });
                                  return child(c, over);
                                },
                            .onMove =
                                [self, target](const std::any& v, view::Point) {
                                  if (auto s = self.lock(); s && s->mounted())
                                    s->dragOver(*std::any_cast<FavDrag>(&v), target);
                                }};
  }

  // A folder asks the folder tree about itself. For presets one that can move is enough: of three,
  // two may already be in the target and the drop is still taken, with the full list going to
  // moveToFolder().
  bool canDrop(const FavDrag& drag, const state::FolderSlot& target) const {
    const auto& f = folders();
    if (drag.folder) return f.canMoveFolder(*drag.folder, target);
    return std::any_of(drag.presets.begin(), drag.presets.end(),
                       [&](const MilkdropPreset& p) { return f.canMovePreset(p.key, target); });
  }

  void dragOver(const FavDrag& drag, const state::FolderSlot& target) {
    // Three cases in one value: unset when the drag would be refused, an empty string for the top
    // level, otherwise the folder's id.
    const std::optional<std::string> next =
        canDrop(drag, target) ? std::optional<std::string>(target.value_or("")) : std::nullopt;
    // Moves arrive in quick succession, so a rebuild is asked for only when the highlight changes.
    if (next != dropTarget_) setState([&] { dropTarget_ = next; });
    // Further moves within the same folder end here. Otherwise each would start the timer anew,
    // and the folder would open only for a pointer held perfectly still.
    if (enteredTarget_ == target) return;
    springTimer_.cancel();
    enteredTarget_ = target;
    // The top level has nothing to open, and a dragged folder does not spring open under itself.
    if (!target || target == drag.folder) return;
    const auto* folder = folders().folders.get(*target);
    // canDrop() is not asked here: a closed folder opens even if it refuses the drag, so that
    // folders inside it can be reached.
    if (!folder || folder->open) return;
    std::weak_ptr<MilkdropPresets> weak = view().presets;
    const std::string& id = *target;
    // The timer keeps a copy of the id and a weak handle to the presets, so it needs neither this
    // call's arguments nor the state.
    springTimer_ = base::after(kSpringOpen, [weak, id] {
      if (auto p = weak.lock()) base::spawn(p->setFolderOpen(id, true));
    });
  }

  void dragLeft(const state::FolderSlot& target) {
    // The notice is posted and may come late. If the drag has entered another folder by then, that
    // folder's timer and highlight must stay.
    if (enteredTarget_ != target) return;
    springTimer_.cancel();
    enteredTarget_.reset();
    if (dropTarget_) setState([&] { dropTarget_.reset(); });
  }

  void drop(const FavDrag& drag, const state::FolderSlot& target) {
    // The hover state is cleared before the drop is judged, so a refused drop leaves no highlight
    // and no folder about to open.
    springTimer_.cancel();
    enteredTarget_.reset();
    if (dropTarget_) setState([&] { dropTarget_.reset(); });
    // Asked again because a target receives the drop even when it would refuse it.
    if (!canDrop(drag, target)) return;
    if (drag.folder)
      base::spawn(view().presets->moveFolder(*drag.folder, target));
    else
      base::spawn(view().presets->moveToFolder(drag.presets, target));
  }

  void dragMoved(double y) {
    // Ordinary pointer moves come through here as well; without a drag they must not scroll.
    if (!dragging_ || !scroll_ || !scroll_->attached()) return;
    // The dragged row's rectangle, one folder row tall, centred on the pointer.
    const double top = y - kDragRowHeight / 2;
    const double bottom = y + kDragRowHeight / 2;
    // How far the row reaches past an edge: negative above, positive below, 0 inside. In a list
    // 400 tall, a pointer at y 390 puts the row's bottom at 408, so `past` is 8 and the speed 400
    // pixels a second. At y 10 the top is at -8 and the list scrolls up as fast.
    const double past = top < 0 ? top : bottom > scroll_->extent() ? bottom - scroll_->extent() : 0;
    scrollSpeed_ = kScrollSpeed * past;
    if (scrollSpeed_ == 0) {
      // The pointer came back inside, so the chain of timers ends; a later move past an edge
      // starts a new one.
      stopAutoScroll();
    } else if (!scrolling_) {
      // Only the first move past the edge starts the chain. Later ones just change scrollSpeed_,
      // which each step reads again; a second chain would double the speed.
      scrolling_ = true;
      stepAutoScroll();
    }
  }

  void stepAutoScroll() {
    auto self = base::weakFrom(this);
    // A timer that fires once and is set again by its own step, so leaving early is enough to end
    // the chain.
    scrollTimer_ = base::after(kScrollStep, [self] {
      auto s = self.lock();
      if (!s || !s->mounted() || !s->scrolling_ || !s->scroll_ || !s->scroll_->attached()) return;
      // At 400 pixels a second this is 400 * 0.016 = 6.4 pixels.
      const double step = s->scrollSpeed_ * std::chrono::duration<double>(kScrollStep).count();
      // Held within the list: from offset 3 a step of -6.4 gives 0. The chain goes on at the end
      // of the list, so turning towards the other edge needs no restart.
      s->scroll_->jumpTo(std::clamp(s->scroll_->offset() + step, 0.0, s->scroll_->maxOffset()));
      s->stepAutoScroll();
    });
  }

  void stopAutoScroll() {
    // The flag goes down together with the timer, since dragMoved() starts a new chain only when
    // it is false.
    scrolling_ = false;
    scrollSpeed_ = 0;
    scrollTimer_.cancel();
  }

  void dragEnded() {
    stopAutoScroll();
    // The end is reported by the list's pointer listener and by the drag source. Whichever comes
    // second finds dragging_ false and causes no further rebuild.
    if (!dragging_) return;
    setState([&] {
      dragging_ = false;
      dragged_.clear();
      draggedFolder_.reset();
    });
  }

  // ---- folders and menus ----

  void newFolder(const state::FolderSlot& parent, const std::vector<MilkdropPreset>& holding) {
    // The id is there at once, so the name field can be tied to the new folder without waiting for
    // anything to be saved. `holding` goes into the folder and may be empty.
    const auto id = view().presets->newFolder(holding, parent);
    setState([&] {
      naming_ = id;
      selection_.keys.clear();
    });
    auto self = base::weakFrom(this);
    // lines_ gets the new folder only in the next build, and the scroll range only with its
    // layout, so the scrolling waits until that frame is done.
    context().stage().afterFrame([self, id] {
      if (auto s = self.lock(); s && s->mounted()) s->scrollToFolder(id);
    });
  }

  void scrollToFolder(const std::string& id) {
    if (!scroll_ || !scroll_->attached()) return;
    // The offset of each line is the sum of the extents before it, starting below the first gap.
    // An id that has no line leaves the list where it is.
    double y = kListSpace;
    for (const auto& line : lines_) {
      if (const auto* f = std::get_if<FolderLine>(&line); f && f->folder.id == id) {
        const double o = scroll_->offset();
        const double h = scroll_->extent();
        // Scrolls only as far as needed. A line above the view is put at its top; one below gets
        // its bottom on the lower edge: at y 600 in a view 400 tall the offset becomes 200 +
        // kFolderLineHeight, or maxOffset() if that is less. A line in full view moves nothing.
        if (y < o)
          scroll_->jumpTo(y);
        else if (y + kFolderLineHeight > o + h)
          scroll_->jumpTo(std::min(y + kFolderLineHeight - h, scroll_->maxOffset()));
        return;
      }
      y += lineExtent(line);
    }
  }

  /// What the name field reported for folder `id`; a name that arrives after the panel has gone still counts.
  static void named(const std::weak_ptr<PresetsPanelState>& self, const std::weak_ptr<MilkdropPresets>& presets,
                    const std::string& id, std::optional<std::string> name) {
    auto s = self.lock();
    if (s && s->mounted()) {
      // The first report clears naming_, so a second one for the same folder ends here, as does a
      // late one after another folder's naming has begun. One naming thus renames at most once
      // while the panel is up.
      if (s->naming_ != id) return;
      s->setState([&] { s->naming_.reset(); });
    }
    // No name means the naming was given up: the field closes and the folder keeps the name it
    // has.
    if (!name) return;
    if (auto p = presets.lock()) base::spawn(p->renameFolder(id, *name));
  }

  void favoritesMenu(view::Point at, state::FolderSlot folder, state::FolderSlot into) {
    auto self = base::weakFrom(this);
    std::vector<fx::FxMenuEntry> entries = {
        {.label = "New folder", .icon = fx::namedIcon("folder-plus"), .onTap = [self, into] {
           if (auto s = self.lock(); s && s->mounted()) s->newFolder(into, {});
         }}};
    // `folder` is the one the menu is for, `into` the parent for a new one. From the list's
    // background both are unset, which leaves "New folder" as the only entry.
    if (folder) {
      const std::string& id = *folder;
      std::weak_ptr<MilkdropPresets> weak = view().presets;
      entries.push_back({.label = "Rename", .icon = fx::pencilIcon(), .onTap = [self, id] {
                           if (auto s = self.lock(); s && s->mounted()) s->setState([&] { s->naming_ = id; });
                         }});
      entries.push_back(fx::kMenuDivider);
      // Deleting needs only the presets, so it works without the panel; renaming needs the panel,
      // as it opens the field in the row.
      entries.push_back({.label = "Delete folder", .icon = fx::namedIcon("trash"), .onTap = [weak, id] {
                           if (auto p = weak.lock()) base::spawn(p->deleteFolder(id));
                         }});
    }
    base::spawn(fx::showFxMenu(context(), at, std::move(entries), {.minWidth = 200, .label = "Folder"}));
  }

  void presetMenu(view::Point at, const MilkdropPreset& preset, const state::FolderSlot& folder) {
    // Must come before targets(). With A and B selected, a menu on C drops that selection and acts
    // on C alone, while a menu on A keeps it and acts on both.
    if (!selection_.keys.empty() && !selection_.contains(preset)) setState([&] { selection_.keys.clear(); });
    const auto presets = view().presets;
    // A copy that the entries keep, so the menu acts on what it was opened for even if the
    // selection changes meanwhile.
    const auto all = targets(preset);
    // An entry offers to undo only when the whole group has the mark. With two favourites among
    // three presets it says "Add to favorites" and sets the three of them; the hidden mark works
    // the same way.
    const bool allFavorite = std::all_of(all.begin(), all.end(), [&](const auto& p) { return presets->isFavorite(p); });
    const bool allHidden = std::all_of(all.begin(), all.end(), [&](const auto& p) { return presets->isHidden(p); });
    std::weak_ptr<MilkdropPresets> weak = presets;
    auto self = base::weakFrom(this);
    std::vector<fx::FxMenuEntry> entries;
    if (all.size() >= 2)
      entries.push_back(
          {.header = true, .label = fx::groupedNumber(static_cast<std::int64_t>(all.size())) + " presets"});
    if (shown() == PresetsShown::favorites) {
      entries.push_back(
          {.label = "Add to new folder", .icon = fx::namedIcon("folder-plus"), .onTap = [self, folder, all] {
             // The new folder is made inside the folder of the clicked row and takes the targets
             // in, even those that come from other folders.
             if (auto s = self.lock(); s && s->mounted()) s->newFolder(folder, all);
           }});
      entries.push_back(fx::kMenuDivider);
    }
    entries.push_back({.label = allFavorite ? "Remove from favorites" : "Add to favorites",
                       .icon = allFavorite ? filledStar() : fx::starIcon(),
                       .onTap = [weak, all, allFavorite] {
                         if (auto p = weak.lock()) base::spawn(p->setFavorites(all, !allFavorite));
                       }});
    entries.push_back({.label = allHidden ? "Show in the rotation" : "Hide from the rotation",
                       .icon = fx::namedIcon(allHidden ? "eye" : "eye-off"),
                       .onTap = [weak, all, allHidden] {
                         if (auto p = weak.lock()) base::spawn(p->setHiddenAll(all, !allHidden));
                       }});
    base::spawn(fx::showFxMenu(context(), at, std::move(entries), {.minWidth = 220, .label = preset.name()}));
  }

  // ---- choosing and selecting ----

  void tap(const MilkdropPreset& preset, const view::Modifiers& held) {
    const auto presets = view().presets;
    bool play = false;
    // setState() runs the step at once, so `play` is set when it returns. click() changes the
    // selection and tells whether this press should also start the preset.
    setState([&] { play = selection_.click(preset, held, visible_, presets->current()); });
    if (play) presets->go(preset);
  }

  /// What a row's buttons, its menu and its drag act on: the whole selection when the preset is in it.
  std::vector<MilkdropPreset> targets(const MilkdropPreset& preset) const {
    // selectedInOrder_ was put in row order by list(); the selection's own keys carry no such
    // promise here.
    if (selection_.contains(preset)) return selectedInOrder_;
    return {preset};
  }

  void letGo() {
    // Tested first, so that taps on an empty part of the list do not cause rebuilds for nothing.
    if (!selection_.keys.empty()) setState([&] { selection_.keys.clear(); });
  }

  bool key(const view::KeyEvent& e) {
    if (e.key != "Escape") return false;
    if (e.action != view::KeyAction::down) return false;
    // An Escape that a menu has already used must do no more: it counts as handled, but the
    // selection and the panel stay.
    if (fx::FxMenuHost::consumedEscape(e)) return true;
    // Escape works in two steps: the first press gives up a selection, the next closes the panel.
    if (selection_.keys.empty()) {
      if (view().onClose) view().onClose();
    } else {
      setState([&] { selection_.keys.clear(); });
    }
    return true;
  }

  void show(PresetsShown v) {
    // Tapping the current tab keeps its scroll position and selection.
    if (v == shown()) return;
    setState([&] {
      // The view changes at once from the state's own copy; saving the tab only sets where a later
      // panel begins.
      shown_ = v;
      selection_ = {};
      resetScroll();
    });
    if (settings_) base::spawn(settings_->setMilkdropPresetsTab(shownName(v)));
  }

  void groupByKind(bool grouped) {
    // The grouping has no copy in the state: byKind() reads the settings. The scroll is reset
    // because offsets in the grouped list mean nothing in the flat one.
    setState([&] { resetScroll(); });
    if (settings_) base::spawn(settings_->setMilkdropAllByKind(grouped));
  }

  void resetScroll() {
    // The old holder goes once the next frame no longer shows it.
    if (auto old = std::exchange(scroll_, nullptr)) context().stage().afterFrame([old] {});
  }

  void reveal() {
    // Does nothing while the presets have no folder.
    if (const auto& folder = view().presets->folder()) openFolder(*folder);
  }

  // ---- reading ----

  PresetsShown shown() {
    // Settled on first use and kept from then on, so later changes of the saved tab do not move an
    // open panel. It must not be called before build() has set settings_, or the default would
    // stick.
    if (!shown_) shown_ = shownFrom(settings_ ? settings_->milkdropPresetsTab() : "all");
    return *shown_;
  }

  bool byKind() const { return settings_ && settings_->milkdropAllByKind(); }

  const state::PresetFolders& folders() const { return settings_ ? settings_->milkdropFolders() : noFolders_; }

  const Kinds& kinds() {
    const auto& list = view().presets->presets();
    // Sizes are compared first because std::equal reads kindsList_ for the full length of `list`.
    // The keys must match in order too; a change that leaves the keys alone keeps the old
    // grouping.
    const bool same =
        kindsList_.size() == list.size() && std::equal(list.begin(), list.end(), kindsList_.begin(),
                                                       [](const auto& a, const auto& b) { return a.key == b.key; });
    // The null test is needed for an empty list: it equals the empty kindsList_ from the start,
    // yet nothing has been built to return.
    if (!kinds_ || !same) {
      kinds_ = std::make_unique<Kinds>(list);
      kindsList_ = list;
    }
    return *kinds_;
  }

  void listen() {
    // Assigning replaces the former subscription; with no presets an empty one takes its place.
    presetChanges_ = view().presets ? view().presets->listen([this] {
      if (mounted()) setState();
    })
                                    : base::Subscription();
  }

  // Takes a plain function pointer, so a step cannot capture anything and must use the state it is
  // given. This keeps a stray `this` out of the button callbacks.
  view::Action act(void (*step)(PresetsPanelState&)) {
    auto self = base::weakFrom(this);
    return [self, step] {
      if (auto s = self.lock(); s && s->mounted()) step(*s);
    };
  }

  std::shared_ptr<state::AppSettings> settings_;
  base::Subscription presetChanges_;
  bool importing_ = false;
  std::shared_ptr<view::TextController> query_;
  // Unset until shown() first reads the saved tab.
  std::optional<PresetsShown> shown_;
  // Null before the first list with rows and after resetScroll(); users must test it, and
  // attached() as well, before asking for offsets.
  std::shared_ptr<view::ScrollController> scroll_;
  std::vector<FavLine> lines_;
  std::vector<MilkdropPreset> visible_;
  PresetSelection selection_;
  std::vector<MilkdropPreset> selectedInOrder_;
  std::unique_ptr<Kinds> kinds_;
  // The list that kinds_ was built from, kept to notice a change.
  std::vector<MilkdropPreset> kindsList_;
  // The folder whose row shows the name field; unset when none does.
  std::optional<std::string> naming_;
  std::optional<std::string> dropTarget_;
  // The target the drag last entered, kept apart from dropTarget_ because a folder that refuses
  // the drag has still been entered and may spring open.
  std::optional<state::FolderSlot> enteredTarget_;
  base::Timer springTimer_;
  base::Timer scrollTimer_;
  bool scrolling_ = false;
  // Pixels a second, negative towards the top.
  double scrollSpeed_ = 0;
  bool dragging_ = false;
  // Keys of the dragged presets, used to mark their rows.
  std::set<std::string> dragged_;
  std::optional<std::string> draggedFolder_;
  state::TextSet noKeys_;
  // Returned by reference from folders() when there are no settings, so it has to live as long as
  // the state.
  state::PresetFolders noFolders_;
};

}  // namespace

std::shared_ptr<view::StateBase> MilkdropPresetsPanel::createState() const { return base::make<PresetsPanelState>(); }

view::View milkdropPresetsPanel(view::Context&, const PresetsPanelInputs& inputs) {
  return MilkdropPresetsPanel{.presets = inputs.presets, .onClose = inputs.onClose, .importing = inputs.importing};
}

}  // namespace ui::visualizer
