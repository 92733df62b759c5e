/*
 * Builds the views of an open menu: the card, its captions, separators and rows, plus two small
 * pieces used around menus, a radio dot and a button that opens one. MenuSession::card walks the
 * entries and turns each into a line, a caption or an FxMenuItem, then wraps the list in the
 * rounded box. Rows report back through callbacks, so hover, taps and flyouts are decided by the
 * session and not by the row. The cards are drawn from session state (scroll_, flyout_, window_),
 * and a change to it shows once the card is built again. The height constants serve both the
 * drawing and the scroll range, so they have to agree with what is drawn.
 */
#include <algorithm>

#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/menu_placement.hpp"
#include "ui/fx/menu_session.hpp"
#include "ui/fx/shadow.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr double kMaxWidth = 360;
constexpr double kRowHeight = 32;
constexpr double kCompactRowHeight = 26;
// Has to equal the height that MenuSession::header gives its box, or the scroll range comes out
// wrong.
constexpr double kHeaderHeight = 28;
// The 1 px line plus its margins of 5 above and below: 1 + 5 + 5 = 11.
constexpr double kDividerHeight = 11;
// What the card adds to the height of its rows: padding of 6 and a border of 1 at top and bottom,
// 2 * (6 + 1) = 14.
constexpr double kCardChrome = 14;
constexpr double kDisabledRow = 0.45;
const FxIconData kDots{{"M11 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0", "M18 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0",
                        "M4 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0"},
                       {}};

}  // namespace

View MenuSession::header(view::Context& c, const FxMenuEntry& entry) {
  const auto& fx = theme::fxOf(c);
  std::vector<View> row;
  // A leading view wins over an icon when an entry has both; FxMenuItem makes the same choice.
  if (entry.leading) {
    row.push_back(Box{.minWidth = 16, .align = view::Alignment::center(), .child = entry.leading});
    row.push_back(view::Gap{10});
  } else if (entry.icon) {
    row.push_back(FxIcon{.icon = *entry.icon, .size = 14, .color = fx.colors.faint});
    row.push_back(view::Gap{10});
  }
  row.push_back(
      view::Expanded{.child = view::Text{entry.label, fx.row.withSize(11.5).withWeight(600).withColor(fx.colors.faint),
                                         view::kSingleLine}});
  return Box{.height = 28, .padding = {10, 4, 10, 0}, .child = view::Row{.children = row}};
}

View MenuSession::row(view::Context& c, const FxMenuEntry& entry, bool main) {
  // An empty flyout_ equals no label, not even an empty one, so without an open flyout no row
  // keeps its fill.
  FxMenuItem item{.entry = entry, .close = [this] { close(); }, .flyoutOpen = main && flyout_ == entry.label};
  // Rows of a flyout get none of these callbacks, so a submenu row inside a flyout opens nothing.
  // The entry is captured by value because the handlers run after the list being built from may be
  // gone.
  if (main) {
    item.onHover = [this, entry] { hoverRow(entry); };
    item.onLeave = [this, entry] { leaveRow(entry); };
    item.onSubmenuTap = [this, entry] { tapRow(entry); };
  }
  View view = item;
  // The handle is kept under the label, so submenu rows of one menu need distinct labels.
  if (main && entry.submenu) view = view.withHandle(rows_[entry.label]);
  return view;
}

// `main` is true for the menu itself and false for its flyout; only the main card scrolls and
// fills card_. Its width follows the widest row, between `minWidth` and kMaxWidth.
View MenuSession::card(view::Context& c, const std::vector<FxMenuEntry>& entries, double minWidth, bool main) {
  const auto& fx = theme::fxOf(c);
  std::vector<View> rows;
  for (const auto& e : entries) {
    if (e.divider) {
      rows.push_back(Box{.height = 1, .margin = {4, 5, 4, 5}, .fill = fx.colors.border});
    } else if (e.header) {
      rows.push_back(header(c, e));
    } else {
      rows.push_back(row(c, e, main));
    }
  }
  View list = view::Column{.children = rows, .cross = view::CrossAxis::stretch, .shrink = true};
  // A card taller than the window shows a part of its rows and scrolls them.
  const double room = window_.height - 2 * kMenuEdge - kCardChrome;
  // Summed from the constants, as the rows have not been laid out at this point.
  const double content = rowsHeight(entries);
  if (main && window_.height > 0 && content > room) {
    const double most = content - room;
    // A rebuild may bring fewer rows, so the old offset is pulled back into range. With room for
    // 500, 20 plain rows take 640 and scroll by up to 140; with 18 rows (576) an offset of 140
    // becomes 76.
    scroll_ = std::clamp(scroll_, 0.0, most);
    list = view::PointerListener{
        .onScroll =
            [this, most](const view::PointerEvent& e, view::Point) {
              if (closing_) return false;
              const double next = std::clamp(scroll_ + e.scrollY, 0.0, most);
              // At either end nothing moves, so the event is reported as unused and no rebuild is
              // asked for.
              if (next == scroll_) return false;
              scroll_ = next;
              refresh();
              return true;
            },
        .child = Box{.height = std::max(0.0, room),
                     .clip = true,
                     .child = view::Place{.childConstraints =
                                              [](const view::Constraints& k) {
                                                // The list is laid out with unbounded height, so
                                                // that its rows keep their full size; the box around
                                                // it clips what the offset moves out of view.
                                                return view::Constraints{k.minWidth, k.maxWidth, 0, view::kInfinity};
                                              },
                                          .position = [](view::Size, view::Size) { return view::Point{}; },
                                          .size = [](const view::Constraints& k) { return k.biggest(); },
                                          .child = view::Transform::translate(0, -scroll_, list)}}};
  }
  // A flyout goes by the entry that opened it.
  View card = view::Semantics{.role = view::Role::menu,
                              .label = main ? options_.label : flyout_.value_or(std::string()),
                              .child = Box{.minWidth = minWidth,
                                           .maxWidth = kMaxWidth,
                                           .padding = view::Insets::all(6),
                                           .fill = fx.colors.raised,
                                           .radius = fx.radii.menu,
                                           .border = {1, fx.colors.border},
                                           .shadows = {boxShadow(0x73000000, {0, 14}, 36)},
                                           .child = view::IntrinsicWidth{.child = list}}};
  return main ? card.withHandle(card_) : card;
}

// The checks follow the order used in `card`: divider, then header, then compact. A caption, a
// separator, two plain rows and a compact one give 28 + 11 + 64 + 26 = 129.
double MenuSession::rowsHeight(const std::vector<FxMenuEntry>& entries) {
  double total = 0;
  for (const auto& e : entries) {
    total += e.divider ? kDividerHeight : e.header ? kHeaderHeight : e.compact ? kCompactRowHeight : kRowHeight;
  }
  return total;
}

View FxMenuItem::build(view::Context&) const {
  // The builder and the actions outlive this call, so they hold a copy of the item instead of
  // `this`.
  const auto item = *this;
  const bool enabled = entry.enabled();
  // Runs the row: a submenu row asks for its flyout; any other row closes the menu (unless it stays open) and
  // runs its action at once, while the menu fades.
  view::Action run;
  // A disabled row leaves `run` empty, and both the tap and the assistive press receive that empty
  // action.
  if (enabled) {
    run = entry.submenu ? view::Action([item] {
      if (item.onSubmenuTap) item.onSubmenuTap();
    })
                        : view::Action([item] {
                            // Closing comes before the action, the same order as in
                            // MenuSession::onShortcut, so a click and a shortcut behave alike.
                            if (!item.entry.keepOpen && item.close) item.close();
                            if (item.entry.onTap) item.entry.onTap();
                          });
  }
  View row = view::Hover{
      .builder = [item, enabled, run](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        const auto& entry = item.entry;
        // When several flags are set, danger wins over accent, and accent over muted.
        const Color ink = entry.danger   ? fx.colors.danger
                          : entry.accent ? fx.colors.accentSoft
                          : entry.muted  ? fx.colors.faint
                                         : fx.colors.text;
        std::vector<View> content;
        if (entry.leading) {
          content.push_back(Box{.minWidth = 16, .align = view::Alignment::center(), .child = entry.leading});
          content.push_back(view::Gap{10});
        } else if (entry.icon) {
          content.push_back(FxIcon{.icon = *entry.icon, .size = 16, .color = ink});
          content.push_back(view::Gap{10});
        }
        content.push_back(
            view::Expanded{.child = view::Text{entry.label, fx.row.withSize(entry.compact ? 11.5 : 13).withColor(ink),
                                               view::kSingleLine}});
        if (!entry.shortcut.empty()) {
          content.push_back(view::Gap{16});
          content.push_back(FxKbd{entry.shortcut});
        }
        if (entry.trailing) {
          content.push_back(view::Gap{10});
          content.push_back(entry.trailing);
        }
        if (entry.submenu) {
          content.push_back(view::Gap{6});
          content.push_back(FxIcon{.icon = chevronRightIcon(), .size = 14, .color = fx.colors.faint});
        }
        return view::Tap{
            .onTap = run,
            .child = view::AnimatedBox{
                .box = Box{.height = entry.compact ? kCompactRowHeight : kRowHeight,
                           .padding = view::Insets::horizontal(10),
                           .fill = fx.colors.hover.withOpacity(enabled && (hovered || item.flyoutOpen) ? 1 : 0),
                           .radius = 7,
                           .child = view::Opacity{.opacity = enabled ? 1 : kDisabledRow,
                                                  .child = view::Row{.children = content}}},
                .duration = fx.motion.hover}};
      },
      .cursor = enabled ? view::Cursor::click : view::Cursor::basic};
  // Pressing through assistive technology uses the same `run` as a tap, so it closes the menu or
  // opens the flyout in the same way.
  row = view::Semantics{.role = view::Role::menuItem,
                        .label = entry.label,
                        .enabled = enabled,
                        .checked = entry.checked,
                        .onPress = run,
                        .child = row};
  if (!onHover && !onLeave) return row;
  return view::MouseRegion{.onEnter = onHover, .onExit = onLeave, .child = row};
}

View FxMenuRadio::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // Both states measure 9 by 9: selected is a filled dot without a border, unselected an empty
  // ring 1.2 wide.
  return Box{.width = 9,
             .height = 9,
             .fill = selected ? Color(0xFF6FCF97) : Color::transparent,
             .circle = true,
             .border = {selected ? 0.0 : 1.2, selected ? Color::transparent : fx.colors.faint}};
}

View FxMenuButton::build(view::Context& context) const {
  // On the desktop the menu is reached with a secondary click; touch has no such click, so the button always shows.
  if (!always && !kTouchPlatform) return Box{.width = 0, .height = 0};
  // The tap handler holds a copy of this handle, and the button is attached to it below; that is
  // how the handler finds the view to open under.
  view::Handle<> anchor;
  const auto make = entries;
  return View(FxIconButton{.icon = kDots,
                           .onTap =
                               [anchor, make] {
                                 // The entries are asked for at each tap, so the menu shows their
                                 // current state; a button without `entries` does nothing.
                                 if (!anchor.element() || !make) return;
                                 base::spawn(showFxMenuBelow(*anchor.element(), make(), MenuAlign::bottomRight));
                               },
                           .tooltip = "More",
                           .box = box,
                           .iconSize = 16,
                           .color = color,
                           .outlined = outlined})
      .withHandle(anchor);
}

}  // namespace fx
