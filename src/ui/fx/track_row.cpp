/*
 * Draws one track of a list and the header above such lists. A row makes its column cells once,
 * and fittedRow picks those that fit at layout time; the header goes through the same cell and
 * fittedRow steps, so the two stay aligned. Input depends on onSelect: without it a tap plays,
 * with it pressRow turns the press into a selection or a play and the row joins its list's
 * keyboard focus. Rows and headers keep no state of their own: pairs of presses are kept in the
 * stage, and selection and sort changes go out through callbacks.
 */
#include "ui/fx/track_row.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/peek.hpp"
#include "ui/fx/sort_header.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/gestures.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace fx {

using state::TrackColumn;
using view::Box;
using view::View;

namespace {

// Lead widths include the gap at the right: a full row with a number has 44 - 14 = 30 for it, a
// compact one 28 - 10 = 18.
constexpr double kLead = 44;
constexpr double kCompactLead = 28;
// Rows and header both reserve this width at the end; changing it on one side only would shift the
// flexible columns against their titles.
constexpr double kMenuSlot = 36;
constexpr double kFlexRoom = 12;
constexpr double kOffCells = 0.5;
constexpr double kRowRadius = 8;
constexpr double kHeaderHeight = 32;

/// A column's cell: a fixed box, or a flexible share of the free width with room kept at its right.
View cell(TrackColumn column, View content) {
  // A column without a fixed width shares what the fixed ones leave, by its flex weight. The room
  // at its right is inside the share, so it keeps neighbouring texts apart without changing the
  // sum of widths.
  if (const auto width = state::widthOf(column)) return Box{.width = width, .child = std::move(content)};
  return view::Expanded{.flex = state::flexOf(column),
                        .child = Box{.padding = {0, 0, kFlexRoom, 0}, .child = std::move(content)}};
}

/// The row of a lead cell, the cells of the columns that fit the width given and a trailing cell: columns give way
/// from the narrowest widths on (state::fittedColumns), the same in rows and header so that they line up.
View fittedRow(View lead, double leadWidth, std::vector<TrackColumn> columns, std::vector<View> cells, View trail,
               double trailWidth) {
  // The width is known only at layout, so the choice of columns is made inside the builder, which
  // captures its arguments by value. With 600 available, a lead of 44 and a trail of 36, the
  // columns have 520 to share.
  return view::LayoutBuilder{.builder = [=](view::Context&, const view::Constraints& limits) -> View {
    const auto kept = state::fittedColumns(columns, limits.maxWidth - leadWidth - trailWidth);
    std::vector<View> children = {lead};
    for (std::size_t i = 0, k = 0; i < columns.size() && i < cells.size() && k < kept.size(); ++i) {
      // Walks both lists in step, which relies on kept having the order of columns. For title,
      // album, year with title and year kept, album is skipped and year still takes cells[2], the
      // cell at its own index.
      if (columns[i] != kept[k]) continue;
      children.push_back(cells[i]);
      ++k;
    }
    if (trail) children.push_back(trail);
    return view::Row{.children = std::move(children)};
  }};
}

View leftText(std::string text, view::TextStyle style) {
  return Box{.align = view::Alignment::centerLeft(),
             .child = view::Text{std::move(text), style, view::kSingleLineLeft}};
}

View titleCell(const TrackRow& r, const theme::FxTheme& fx) {
  // A playing or current track keeps the accent colour even when it is off; the badge and the
  // faint second line then still tell that it is off.
  const bool marked = r.playing || r.current;
  const view::Color ink = marked ? fx.colors.accentSoft : r.off ? fx.colors.faint : fx.colors.text;
  std::vector<View> first = {view::Flexible{
      .child = view::Text{r.title.value_or(r.track->title), fx.rowTitle.withColor(ink).withWeight(marked ? 600 : 500),
                          view::kSingleLineLeft}}};
  if (r.off) {
    first.push_back(view::Gap{8});
    first.push_back(OffBadge{});
  }
  std::vector<View> lines = {view::Row{.children = first}};
  const auto style = r.off ? fx.rowSub.withColor(fx.colors.faint) : fx.rowSub;
  // A given subtitle decides the second line alone, and an empty one removes it. Without one the
  // artist stands there, unless the artist has a column of its own. The test reads the requested
  // columns, because cells are made before the width is known.
  if (r.subtitle) {
    if (!r.subtitle->empty()) lines.push_back(view::Text{*r.subtitle, style, view::kSingleLineLeft});
  } else if (std::find(r.columns.begin(), r.columns.end(), TrackColumn::artist) == r.columns.end() &&
             !r.track->artistName.empty()) {
    lines.push_back(r.artistLine ? r.artistLine(style)
                                 : View(view::Text{r.track->artistName, style, view::kSingleLineLeft}));
  }
  return view::Column{.children = lines, .main = view::MainAxis::center, .cross = view::CrossAxis::start};
}

View composerCell(const TrackRow& r, const theme::FxTheme& fx) {
  if (!r.credits) return Box{};
  std::vector<kz::Credit> unique;
  std::set<std::string> seen;
  for (const auto& c : r.track.contributorsAs(kz::CreditRole::composer)) {
    // Keeps the first credit of each name in its original order: credits A, B, A give A, B. The
    // set only answers whether a name was seen, as its own order is alphabetical.
    if (seen.insert(c.name).second) unique.push_back(c);
  }
  if (unique.empty()) return Box{};
  const auto style = fx.row.withColor(fx.colors.muted);
  // Without a handler the names are one plain text; with one, each name becomes a span of its own
  // that can be tapped, and the commas between them stay inert.
  if (!r.onComposer) {
    std::vector<std::string> names;
    names.reserve(unique.size());
    for (const auto& c : unique) names.push_back(c.name);
    return leftText(base::text::join(names, ", "), style);
  }
  std::vector<view::Span> spans;
  for (std::size_t i = 0; i < unique.size(); ++i) {
    if (i > 0) spans.push_back({.text = ", "});
    // Handler and credit are copied into the closure, since the tap comes after this function's
    // list is gone.
    spans.push_back({.text = unique[i].name, .onTap = [onComposer = r.onComposer, c = unique[i]] { onComposer(c); }});
  }
  return Box{.align = view::Alignment::centerLeft(),
             .child = view::RichText{.spans = spans, .style = style, .options = view::kSingleLineLeft}};
}

View columnCell(const TrackRow& r, TrackColumn column, view::Context& c, const theme::FxTheme& fx) {
  const auto muted = fx.row.withColor(fx.colors.muted);
  const auto& t = r.track;
  // A missing number gives an empty text, not a 0, in a cell of the same shape.
  auto number = [&](std::optional<int> n) {
    return View(Box{.align = view::Alignment::centerLeft(),
                    .child = Mono{.text = n ? fmt::format("{}", *n) : "", .size = 11, .color = fx.colors.muted}});
  };
  switch (column) {
    case TrackColumn::title:
      return titleCell(r, fx);
    case TrackColumn::artist:
      if (r.artistLine) return Box{.align = view::Alignment::centerLeft(), .child = r.artistLine(muted)};
      return leftText(t->artistName, muted);
    case TrackColumn::composer:
      return composerCell(r, fx);
    case TrackColumn::album:
      // A title of nothing but spaces counts as missing too. The placeholder is fainter than a
      // real title and has no artwork peek.
      if (base::text::trim(t->albumTitle).empty()) return leftText("Unknown album", fx.row.withColor(fx.colors.faint));
      if (r.artUri) return ArtPeek{.uri = r.artUri, .child = leftText(t->albumTitle, muted)};
      return leftText(t->albumTitle, muted);
    case TrackColumn::year:
      return number(t->year);
    case TrackColumn::bpm:
      return number(t->bpm);
    case TrackColumn::mood:
      return leftText(base::text::join(t->moods, ", "), muted);
    case TrackColumn::grouping:
      return leftText(t->grouping.value_or(""), muted);
    case TrackColumn::format:
      return Box{.align = view::Alignment::centerLeft(), .child = FormatBadge::track(t, 10)};
    case TrackColumn::library: {
      std::vector<View> row;
      if (r.libraryColor) {
        row.push_back(LibraryDot{.color = *r.libraryColor, .size = 6});
        row.push_back(view::Gap{6});
      }
      // The name takes the width left beside the dot, so a long one is cut inside the cell rather
      // than pushing past it.
      row.push_back(view::Expanded{.child = view::Text{t->library.name, muted, view::kSingleLineLeft}});
      return view::Row{.children = row};
    }
    case TrackColumn::rating:
      // In a selectable row the stars are no Tab stop: the list is a single stop, and ratingKeys
      // leads into the stars instead. In other rows they are reached with Tab directly.
      return StarRating{.value = r.rating,
                        .onChanged = r.onRate,
                        .size = 13,
                        .gap = 1.5,
                        .showUnrated = false,
                        .pickerSize = 26,
                        .alignLeft = true,
                        .tabStop = !r.onSelect};
    case TrackColumn::duration:
      return Box{.align = view::Alignment::centerRight(),
                 .child = Mono{.text = formatDuration(t->duration), .align = view::TextAlign::end}};
  }
  // Reached only by a value that no case names; the empty box keeps the cell's place in the row.
  return Box{};
}

View leadCell(const TrackRow& r, bool hovered, const theme::FxTheme& fx) {
  const double width = r.compact ? kCompactLead : kLead;
  View content;
  double gap;
  // The bars win over the pointer: a playing or current row does not turn its lead into a play
  // button when hovered. They move only while playing is set, so a current track that is paused
  // shows them too.
  if (r.playing || r.current) {
    content = NowPlayingBars{.height = 14, .barWidth = 3, .playing = r.playing};
    gap = r.compact ? 10 : 12;
  } else if (hovered) {
    // This tap plays at once, without the pair of presses a selectable row otherwise needs.
    content =
        view::Tap{.onTap = r.onTap, .child = FxIcon{.icon = namedIcon("play"), .size = 16, .color = fx.colors.text}};
    gap = r.compact ? 10 : 14;
  } else {
    content =
        Mono{.text = fmt::format("{}", r.index), .size = 11, .color = fx.colors.faint, .align = view::TextAlign::end};
    gap = r.compact ? 10 : 14;
  }
  return Box{.width = width, .padding = {0, 0, gap, 0}, .align = view::Alignment::centerRight(), .child = content};
}

/// A press on a row of the window's `stage`: a second press on the same track soon after plays it, in whichever
/// list it lies and even when the list was rebuilt between the presses.
void pressRow(view::Stage& stage, const TrackRow& r, const view::Modifiers& modifiers) {
  // The pair is kept in the stage under the track's id, not in the row, because the first press
  // may change the selection and so rebuild the list. The platform's own double-click time sets
  // the limit.
  const bool twice =
      stage.slot<view::TapPairs>().tap("track " + r.track->id, base::now(), stage.host().doubleClickTime());
  if (twice) {
    if (r.onTap) r.onTap();
  } else {
    // Only for rows with onSelect, which build makes sure of before it installs the listener.
    // Control and super count as the same modifier, so the platforms' different habits both work.
    r.onSelect(modifiers.shift, modifiers.control || modifiers.super);
  }
}

/// Right on a focused row moves the focus to its stars, when they can be changed; Escape on them gives it back to
/// the row.
bool ratingKeys(view::Stage& stage, const view::KeyEvent& e) {
  // Returning false leaves the key to others. Key releases are left out so that one press does not
  // act twice, and modified keys so that shortcuts pass through.
  if (e.action == view::KeyAction::up || e.modifiers.any() || (e.key != "Right" && e.key != "Escape")) return false;
  view::FocusNode* focused = stage.focused();
  // Climbs from the focused element to the row around it, as the focus may lie on the row itself
  // or deep inside its stars.
  view::Element* row = focused ? focused->element() : nullptr;
  while (row && !row->view().as<TrackRow>()) row = row->parent();
  if (!row) return false;
  view::FocusNode* own = nullptr;
  view::FocusNode* stars = nullptr;
  // Searches depth first, parents before children, so own becomes the outermost focus node found
  // in the row. It does not descend into a StarRating by itself: a node in there belongs to the
  // stars and must not be taken for the row's. The search ends once the stars are found.
  const std::function<void(view::Element&)> find = [&](view::Element& element) {
    if (stars) return;
    if (element.view().as<StarRating>()) {
      const auto inside = view::focusablesIn(element);
      if (!inside.empty()) stars = inside.front();
      return;
    }
    if (auto* node = element.focusNode(); node && !own) own = node;
    element.forEachChild(find);
  };
  find(*row);
  // No stars are found when their column gave way to a narrow width or when they hold nothing that
  // takes focus; the key then passes on.
  if (!own || !stars) return false;
  // Each key works from one place only: Right when the row itself has the focus, Escape when the
  // stars have it. Anywhere else in the row the key is not taken.
  if (e.key == "Right" && focused == own) {
    stars->request(true);
    return true;
  }
  if (e.key == "Escape" && focused == stars) {
    own->request(true);
    return true;
  }
  return false;
}

}  // namespace

View TrackRow::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // The cells are made once per build; hovering rebuilds only the frame around them.
  std::vector<View> cells;
  for (const auto column : columns) {
    View content = columnCell(*this, column, context, fx);
    // The title cell is left out because it shows the off state itself, with fainter ink and a
    // badge; fading it as well would dim it twice.
    if (off && column != TrackColumn::title) content = view::Opacity{.opacity = kOffCells, .child = content};
    cells.push_back(cell(column, content));
  }
  // A copy for the closures below, which run on hover and on input after this call has returned.
  const TrackRow row = *this;
  View frame = view::Hover{
      .builder = [row, cells](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        View menu;
        // A full row keeps the slot even with no button, so that its columns end where the
        // header's do; a compact row gives up the width unless it has a button. The button fades
        // rather than being added on hover, so nothing moves under the pointer.
        if (!row.compact || row.menuButton) {
          menu = Box{.width = kMenuSlot,
                     .align = view::Alignment::center(),
                     .child = view::AnimatedOpacity{.opacity = hovered ? 1.0 : 0.0,
                                                    .duration = fx.motion.hover,
                                                    .child = row.menuButton ? row.menuButton : Box{}}};
        }
        // Hover and selection give the full fill, a highlight or a stripe half of it. A selected
        // row that is hovered therefore looks the same as one that is not, and its border alone
        // tells it from a merely hovered row.
        const double fill = hovered || row.selected ? 1 : row.highlighted || row.striped ? 0.5 : 0;
        // The trailing width passed to fittedRow is 0 when there is no menu view, matching what is
        // really added, so a compact row can use those 36 for its columns.
        return view::AnimatedBox{
            .box = Box{.height = row.height,
                       .padding = view::Insets::horizontal(8),
                       .fill = fx.colors.raised.withOpacity(fill),
                       .radius = kRowRadius,
                       .border = {row.selected ? 1.0 : 0.0, row.selected ? fx.colors.border : view::Color::transparent},
                       .child = fittedRow(leadCell(row, hovered, fx), row.compact ? kCompactLead : kLead, row.columns,
                                          cells, menu, menu ? kMenuSlot : 0)},
            .duration = fx.motion.hover};
      },
      .cursor = view::Cursor::click};
  view::Gestures gestures{.onLongPress =
                              [onMenu = onMenu](view::Point at) {
                                if (onMenu) onMenu(at);
                              },
                          .onSecondaryTap =
                              [row](view::Point at) {
                                // An unselected row becomes the selection before its menu opens,
                                // so the menu acts on the row under the pointer. A row already
                                // selected is left alone, as a plain select could drop the others
                                // selected with it.
                                if (row.onSelect && !row.selected) row.onSelect(false, false);
                                if (row.onMenu) row.onMenu(at);
                              },
                          .child = frame};
  // Assistive technology reads the row as its title and artist, hears whether it is selected, and plays it. The
  // reader's node lies around the row's focus, so that a row reached with Tab is heard by its name.
  const auto spoken = [&](View child) -> View {
    const std::string& shown = title ? *title : track->title;
    // A row that cannot be selected passes no selected state rather than false. A title "Song" by
    // "Band" is read as "Song, Band", and without an artist the comma goes too.
    return view::Semantics{.role = view::Role::listItem,
                           .label = track->artistName.empty() ? shown : shown + ", " + track->artistName,
                           .selected = onSelect ? std::optional(selected) : std::nullopt,
                           .onPress = onTap,
                           .child = std::move(child)};
  };
  if (!onSelect) {
    gestures.onTap = onTap;
    return spoken(gestures);
  }
  // A selectable row acts on the press itself, so a double press is two presses on the same track. The window
  // outlives its rows.
  gestures.onTap = [] {};
  view::Stage* stage = &context.stage();
  View pressed =
      view::PointerListener{.onEvent =
                                [row, stage](const view::PointerEvent& e, view::Point) {
                                  // Only the primary button selects or plays here; the secondary
                                  // one goes through the gestures inside, with its own rule for
                                  // the selection.
                                  if (e.kind == view::PointerKind::down && e.button == view::Button::primary) {
                                    pressRow(*stage, row, e.modifiers);
                                  }
                                },
                            .child = gestures};
  // The keys of a focused row are its list's: they act on the selection, which the keyboard's arrival makes. The
  // rows of a list are one Tab stop, entered at the selected row; Right moves into the row's stars, whose arrows
  // rate, and Escape comes back from them.
  return spoken(view::Focusable{.onKey = [stage](const view::KeyEvent& e) { return ratingKeys(*stage, e); },
                                .builder = [pressed](view::Context& c, bool, bool ring) -> View {
                                  return view::Stack{.children = {pressed, focusRingLayer(c, ring, kRowRadius)}};
                                },
                                .onFocusChange =
                                    [stage, onFocus = onKeyboardFocus](bool focused) {
                                      // Only focus the stage counts as the keyboard's is reported.
                                      // A press has already selected through pressRow with its
                                      // modifiers, and a second call here could undo a range or an
                                      // added row.
                                      if (focused && stage->keyboardFocus() && onFocus) onFocus();
                                    },
                                .grouped = true,
                                .groupEntry = selected});
}

View TrackHeader::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto header = *this;
  const bool artistDrawn = std::find(columns.begin(), columns.end(), TrackColumn::artist) != columns.end();
  // The "#" cell repeats the sort in force for the pointer; the keyboard does the same on the sorted column.
  View lead =
      view::Gestures{.onTap = sort.column ? view::Action([header] {
                       // The closure is made only when a sort column is set, so the dereference
                       // holds for the copied header. Without one the cell has no tap action.
                       if (header.onSort) header.onSort(*header.sort.column);
                     })
                                          : view::Action(),
                     .onSecondaryTap =
                         [header](view::Point at) {
                           // No column is named here, since the "#" cell belongs to none; the
                           // columns' own titles pass theirs.
                           if (header.onColumnsMenu) header.onColumnsMenu(at, std::nullopt);
                         },
                     .child = Box{.width = kLead,
                                  .padding = {0, 0, 14, 0},
                                  .align = view::Alignment::centerRight(),
                                  .child = view::Text{"#", theme::monoAt(11, fx.colors.faint), view::kSingleLineLeft}}};
  const auto label = fx.label.withTracking(0.66);
  std::vector<SortHeaderColumn> sortable;
  for (const auto column : columns) {
    // Without an artist column the artist can stand under the title, so the title's header speaks
    // for both. With title and album drawn and the list sorted by artist, the first header reads
    // ARTIST and carries the arrow.
    const bool standsForArtist = column == TrackColumn::title && sort.column == TrackColumn::artist && !artistDrawn;
    const bool active = sort.column == column || standsForArtist;
    const std::string name(state::labelOf(standsForArtist ? TrackColumn::artist : column));
    const std::string text = upperCase(name);
    std::vector<View> content = {
        view::Flexible{.child = view::Text{text, active ? label.withColor(fx.colors.accentSoft) : label,
                                           view::kSingleLineLeft, text}}};
    if (active) {
      content.push_back(view::Gap{4});
      content.push_back(FxIcon{
          .icon = sort.ascending ? chevronUpIcon() : chevronDownIcon(), .size = 11, .color = fx.colors.accentSoft});
    }
    // Durations are set to the right in their cells, so their header goes to the same edge.
    const bool right = column == TrackColumn::duration;
    const auto order = !active          ? view::SortOrder::none
                       : sort.ascending ? view::SortOrder::ascending
                                        : view::SortOrder::descending;
    // The handlers pass the column drawn, which is title even while it reads as artist; the
    // receiver of onSort must tell the two apart. The name goes along in normal case, as only the
    // drawn text is in capitals.
    sortable.push_back({.name = name,
                        .order = order,
                        .onSort =
                            [header, column] {
                              if (header.onSort) header.onSort(column);
                            },
                        .onMenu =
                            [header, column](view::Point at) {
                              if (header.onColumnsMenu) header.onColumnsMenu(at, column);
                            },
                        .look = view::Row{.children = content, .shrink = true},
                        .atEnd = right});
  }
  const auto drawn = columns;
  return Box{.height = kHeaderHeight,
             .padding = view::Insets::horizontal(8),
             .child = SortHeader{
                 .columns = std::move(sortable), .layout = [lead, drawn](std::vector<View> cells) -> View {
                   std::vector<View> boxed;
                   // There is one sortable entry per drawn column in the same order, so an index
                   // pairs a cell with its column; both bounds are checked in case the lists
                   // differ in length.
                   for (std::size_t i = 0; i < cells.size() && i < drawn.size(); ++i)
                     boxed.push_back(cell(drawn[i], Box{.height = kHeaderHeight, .child = std::move(cells[i])}));
                   // The gap stands in for the rows' menu slot. With the same lead, trail and side
                   // padding as a full row, the header drops the same columns at the same width.
                   return fittedRow(lead, kLead, drawn, std::move(boxed), view::Gap{kMenuSlot}, kMenuSlot);
                 }}};
}

View SortableTrackHeader::build(view::Context& context) const {
  // The columns drawn are worked out once and used for both the header and the sort rule, so that
  // they agree on whether the title also speaks for the artist.
  const auto columns = drawnColumns(context);
  const bool artistDrawn = std::find(columns.begin(), columns.end(), TrackColumn::artist) != columns.end();
  const auto header = *this;
  // The header's own context, which lasts while the list rebuilds it, so that a sort asked for from the keyboard
  // keeps the focus on its column.
  const view::ContextRef anchor(context);
  return TrackHeader{.columns = columns,
                     .sort = sort,
                     .onSort =
                         [header, artistDrawn](TrackColumn column) {
                           // The next sort follows from the one in force and the column pressed;
                           // artistDrawn is passed because the title's header can mean either
                           // title or artist.
                           if (header.onSort) header.onSort(header.sort.next(column, artistDrawn));
                         },
                     .onColumnsMenu =
                         [header, anchor](view::Point at, std::optional<TrackColumn> column) {
                           // The header may be gone by the time the menu is asked for, so its
                           // context is looked up at that moment and nothing opens without it. The
                           // menu then runs as a task of its own, and this handler returns without
                           // waiting for a choice.
                           auto* held = anchor.get();
                           if (!header.columnsMenu || !held) return;
                           base::spawn(showFxMenu(*held, at, header.columnsMenu(column)));
                         }};
}

}  // namespace fx
