/*
 * Builds the preset rows, the folder rows and the tab bar as nested views. From the inside out, a
 * row is an animated plate with gestures, then hover, focus, a listener for presses, and the
 * spoken semantics. The listener notes the held modifiers in a slot on the stage and the preset
 * row's tap collects them, because the tap action itself receives no event. Builders can run again
 * after build has returned, so they capture copies of the row and its callbacks. Pointer, keyboard
 * and assistive presses share one action per row.
 */
#include "ui/visualizer/preset_rows.hpp"

#include <numbers>

#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/inline_name.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::visualizer {

namespace {

using view::View;

constexpr double kRowRadius = 8;
constexpr double kSideMargin = 8;
constexpr double kDraggedOpacity = 0.4;
constexpr double kButtonBox = 28;
constexpr double kButtonIcon = 15;

/// The modifiers held at the last primary press on a row, taken by the click that follows it.
struct PressedModifiers {
  // Sits in a slot of the stage, so the rows of one stage share it.
  view::Modifiers held;
};

/// The row's keys while it has the focus: Enter or Space clicks it, the menu key opens its menu under it.
std::function<bool(const view::KeyEvent&)> rowKeys(view::Action tap, std::function<void(view::Point)> menu,
                                                   view::ContextRef self) {
  // Either callback may be empty, and its keys are then not consumed here. Menu and activation
  // keys act on `down` only; an event of theirs that is neither down nor up is consumed without
  // acting, so holding the key does not run the action again.
  return [tap, menu, self](const view::KeyEvent& event) {
    if (event.action == view::KeyAction::up) return false;
    if (menu && fx::isMenuKey(event)) {
      if (event.action == view::KeyAction::down) {
        // The position is read at the key press, not at build, since the row may have scrolled in
        // between. Without a context it falls back to an empty rect.
        const auto* held = self.get();
        const view::Rect box = held ? held->globalRect() : view::Rect{};
        menu({box.x + 24, box.bottom()});
      }
      return true;
    }
    if (!tap || !view::isActivation(event)) return false;
    if (event.action == view::KeyAction::down) tap();
    return true;
  };
}

/// A primary press on a row keeps its modifiers for the click that follows.
View pressesOn(view::Stage* stage, View child) {
  return view::PointerListener{.onEvent =
                                   [stage](const view::PointerEvent& e, view::Point) {
                                     // Only the primary button counts, so a secondary click for
                                     // the menu does not overwrite what the next tap reads.
                                     if (e.kind == view::PointerKind::down && e.button == view::Button::primary)
                                       stage->slot<PressedModifiers>().held = e.modifiers;
                                   },
                               .child = std::move(child)};
}

}  // namespace

const fx::FxIconData& filledStar() {
  // Made once, on the first call, from a copy, so the icon starIcon gives stays as it is; later
  // calls return the same object.
  static const fx::FxIconData icon = [] {
    auto star = fx::starIcon();
    star.filled = {0};
    return star;
  }();
  return icon;
}

View PresetRow::build(view::Context& context) const {
  // The local `fx` does not hide the namespace of that name, because a name before `::` is looked
  // up among namespaces and types only. Both `fx.colors` and `fx::starIcon` therefore work below.
  const auto& fx = theme::fxOf(context);
  // Without `presets` the row is drawn as neither current, favorite nor hidden.
  const bool current = presets && presets->current() == preset;
  const bool favorite = presets && presets->isFavorite(preset);
  const bool hidden = presets && presets->isHidden(preset);
  const double height = compact ? kCompactLineHeight : kPresetLineHeight;
  view::Stage* stage = &context.stage();
  const auto clicked = onTap;
  const view::Action tap = [stage, clicked] {
    // Taking the modifiers also clears them, so those of one press are not applied to a second
    // tap.
    const auto held = std::exchange(stage->slot<PressedModifiers>().held, {});
    if (clicked) clicked(held);
  };
  const auto row = *this;
  const std::string group = preset.group();
  // The current preset keeps its accent color even when it is hidden; the selection shows in the
  // fill instead.
  const auto nameStyle = fx.rowTitle.withColor(current  ? fx.colors.accentSoft
                                               : hidden ? fx.colors.faint
                                                        : fx.colors.text);
  View body = view::Focusable{
      .onKey = rowKeys(tap, onMenu, view::ContextRef(context)),
      .builder = [row, tap, current, favorite, hidden, height, group, nameStyle](view::Context&, bool, bool ring) {
        return View(view::Hover{
            .builder =
                [row, tap, current, favorite, hidden, height, group, nameStyle, ring](view::Context& c2, bool hovered) {
                  const auto& fx2 = theme::fxOf(c2);
                  // The first match wins: selected, then current, then hovered. A selected row
                  // still answers the pointer, going from 0.20 to 0.26 opacity, while a current
                  // row that is not selected keeps one fill.
                  view::Color fill = view::Color::transparent;
                  if (row.selected)
                    fill = fx2.colors.accent.withOpacity(hovered ? 0.26 : 0.20);
                  else if (current)
                    fill = fx2.colors.hover;
                  else if (hovered)
                    fill = fx2.colors.raised;
                  std::vector<View> lines = {view::Text{row.preset.name(), nameStyle, view::kSingleLineLeft}};
                  // The second line belongs to the 44 px rows. Compact rows have 36 px and stand
                  // in the kinds tree, where the folder lines above already name the group.
                  if (!row.compact && !group.empty())
                    lines.push_back(view::Text{group, fx2.rowSub.withSize(11.5).withColor(fx2.colors.faint),
                                               view::kSingleLineLeft});
                  const bool showButtons = hovered;
                  std::vector<View> content = {view::Expanded{
                      .child = view::Column{.children = std::move(lines), .cross = view::CrossAxis::start}}};
                  // A favorite keeps its star without the pointer, so it can be told apart in the
                  // list; otherwise both buttons wait for hovering.
                  if (showButtons || favorite) {
                    const auto onFavorite = row.onFavorite;
                    content.push_back(fx::FxIconButton{
                        .icon = favorite ? filledStar() : fx::starIcon(),
                        .onTap =
                            [onFavorite, favorite] {
                              // Passes the state wanted, the opposite of the one read when the row
                              // was built. The star itself changes only when the row is built
                              // again with the new state.
                              if (onFavorite) onFavorite(!favorite);
                            },
                        .tooltip = favorite ? "Remove from favorites" : "Add to favorites",
                        .box = kButtonBox,
                        .iconSize = kButtonIcon,
                        .color = favorite ? std::optional<view::Color>(fx2.colors.love) : std::nullopt});
                  }
                  if (showButtons) {
                    const auto onHide = row.onHide;
                    // Icon and tooltip stand for what the click will do, not for the present
                    // state: a hidden preset gets "eye".
                    content.push_back(
                        fx::FxIconButton{.icon = fx::namedIcon(hidden ? "eye" : "eye-off"),
                                         .onTap =
                                             [onHide, hidden] {
                                               if (onHide) onHide(!hidden);
                                             },
                                         .tooltip = hidden ? "Show in the rotation" : "Hide from the rotation",
                                         .box = kButtonBox,
                                         .iconSize = kButtonIcon});
                  }
                  // Each tree level adds 18 px of padding, so depth 2 gives 10 + 36 = 46. The
                  // indent is inside the box, and the fill still spans the full row.
                  View plate = view::AnimatedBox{.box = {.height = height,
                                                         .padding = {10.0 + 18.0 * row.depth, 0, 4, 0},
                                                         .align = view::Alignment::centerLeft(),
                                                         .fill = fill,
                                                         .radius = kRowRadius,
                                                         .child = view::Row{.children = std::move(content)}},
                                                 .duration = fx2.motion.hover};
                  // The focus ring is a layer of its own over the plate, so gaining the focus does
                  // not change the plate's size or its fill.
                  return View(
                      view::Stack{.children = {view::Gestures{.onTap = tap,
                                                              .onSecondaryTap = row.onMenu,
                                                              .cursor = view::Cursor::click,
                                                              .child = plate},
                                               view::Positioned::fill(fx::focusRingLayer(c2, ring, kRowRadius))}});
                },
            .cursor = view::Cursor::click});
      }};
  // Assistive tools get a single flag for both highlights, current and selected.
  body = view::Semantics{.role = view::Role::button,
                         .label = preset.name(),
                         .selected = current || selected,
                         .onPress = tap,
                         .child = pressesOn(stage, std::move(body))};
  // This height must equal what lineExtent returns for the same line, or the scroll start computed
  // from it would miss the row. The side margin narrows the row without adding to its height.
  return view::Box{.height = height,
                   .padding = view::Insets::horizontal(kSideMargin),
                   .child = view::Opacity{.opacity = dragged ? kDraggedOpacity : 1.0, .child = std::move(body)}};
}

View FolderRow::build(view::Context& context) const {
  view::Stage* stage = &context.stage();
  const auto row = *this;
  // Both actions are empty while the name is edited, which makes rowKeys return false for every
  // key. Space or Enter in the name therefore cannot toggle the folder.
  const view::Action toggle = naming ? view::Action() : onToggle;
  const auto menu = naming ? std::function<void(view::Point)>() : onMenu;
  View body = view::Focusable{
      .onKey = rowKeys(toggle, menu, view::ContextRef(context)),
      .builder =
          [row, toggle, menu](view::Context&, bool, bool ring) {
            return View(view::Hover{
                .builder =
                    [row, toggle, menu, ring](view::Context& c2, bool hovered) {
                      const auto& fx2 = theme::fxOf(c2);
                      view::Color fill = view::Color::transparent;
                      // Being a drop target outranks hovering, and it also recolors the folder
                      // icon and the border further down.
                      if (row.dropTarget)
                        fill = fx2.colors.accent.withOpacity(0.18);
                      else if (hovered && !row.naming)
                        fill = fx2.colors.raised;
                      // An empty folder's chevron is invisible but keeps its width, so the names
                      // of neighbouring folders line up. `turn` moves from 0 to 1 and is scaled to
                      // a quarter turn, so halfway through the animation the icon stands at 45
                      // degrees.
                      const View chevron =
                          view::Opacity{.opacity = row.empty ? 0.0 : 1.0,
                                        .child = view::AnimatedValue{
                                            .value = row.open ? 1.0 : 0.0,
                                            .duration = fx2.motion.hover,
                                            .builder = [](view::Context& c3, double turn) {
                                              return View(view::Transform{
                                                  .matrix = view::Matrix::rotation(turn * std::numbers::pi / 2),
                                                  .child = fx::FxIcon{.icon = fx::chevronRightIcon(),
                                                                      .size = 13,
                                                                      .color = theme::fxOf(c3).colors.faint}});
                                            }}};
                      const auto style = fx2.rowTitle.withColor(fx2.colors.text);
                      // The edit field is 28 px high and fits the 36 px row, so the lines below do
                      // not shift when naming starts.
                      View name = row.naming ? View(fx::InlineName{.text = row.folder.name,
                                                                   .label = "Folder name",
                                                                   .onNamed = row.onNamed,
                                                                   .maxLength = 120,
                                                                   .style = style,
                                                                   .height = 28})
                                             : View(view::Text{row.folder.name, style, view::kSingleLineLeft});
                      std::vector<View> content = {
                          chevron, view::Gap{6},
                          fx::FxIcon{.icon = fx::namedIcon("folder"),
                                     .size = 15,
                                     .color = row.dropTarget ? fx2.colors.accentSoft : fx2.colors.muted},
                          view::Gap{8}, view::Expanded{.child = std::move(name)}};
                      // A count of 0 is left out, and the number makes way for the field during
                      // naming. "tnum" asks the font for digits of equal width.
                      if (!row.naming && row.count > 0) {
                        content.push_back(view::Gap{8});
                        content.push_back(view::Text{fx::groupedNumber(row.count),
                                                     fx2.small.withColor(fx2.colors.faint).withFeature("tnum")});
                      }
                      // The border stays 1 px wide and only changes color, so a drag passing over
                      // does not move the contents. At depth 1 the padding is 6 + 18 = 24.
                      View plate = view::AnimatedBox{
                          .box = {.height = kFolderLineHeight,
                                  .padding = {6.0 + 18.0 * row.depth, 0, 12, 0},
                                  .align = view::Alignment::centerLeft(),
                                  .fill = fill,
                                  .radius = kRowRadius,
                                  .border = {1, row.dropTarget ? fx2.colors.accent : view::Color::transparent},
                                  .child = view::Row{.children = std::move(content)}},
                          .duration = fx2.motion.hover};
                      return View(view::Stack{
                          .children = {view::Gestures{.onTap = toggle,
                                                      .onSecondaryTap = menu,
                                                      .cursor = row.naming ? view::Cursor::basic : view::Cursor::click,
                                                      .child = plate},
                                       view::Positioned::fill(fx::focusRingLayer(c2, ring, kRowRadius))}});
                    },
                .cursor = row.naming ? view::Cursor::basic : view::Cursor::click});
          },
      // While the name is edited the field has the keys.
      .tabStop = !naming};
  // The label says "folder" because the role tells only that this is a button. onPress is empty
  // during naming, just like the click.
  body = view::Semantics{.role = view::Role::button,
                         .label = folder.name + ", folder",
                         .expanded = open,
                         .onPress = toggle,
                         .child = pressesOn(stage, std::move(body))};
  return view::Box{.height = kFolderLineHeight, .padding = view::Insets::horizontal(kSideMargin), .child = body};
}

View Tab::build(view::Context& context) const {
  const auto tab = *this;
  return fx::FxFocusable{
      .onTap = onTap,
      .builder =
          [tab](view::Context&, bool ring) {
            return View(view::Hover{
                .builder =
                    [tab, ring](view::Context& c2, bool hovered) {
                      const auto& fx = theme::fxOf(c2);
                      const auto color = tab.selected ? fx.colors.text : hovered ? fx.colors.muted : fx.colors.faint;
                      // Selection shows in the fill and focus in the border, so a tab can show
                      // both at once.
                      return View(view::AnimatedBox{
                          .box = {.align = view::Alignment::center(),
                                  .fill = tab.selected ? fx.colors.hover : view::Color::transparent,
                                  .radius = 14,
                                  .border = {ring ? 1.5 : 0.0, ring ? fx.colors.accent : view::Color::transparent},
                                  .child =
                                      view::Text{tab.label, fx.small.withSize(12.5).withWeight(600).withColor(color),
                                                 view::kSingleLine}},
                          .duration = fx.motion.hover});
                    },
                .cursor = view::Cursor::click});
          },
      .label = label,
      .selected = selected};
}

// Draws `shown` and reports clicks without switching by itself: another tab lights up when the
// owner passes a new value. A click on the tab already shown is reported too.
View Tabs::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  struct Entry {
    PresetsShown value;
    const char* label;
  };
  static constexpr Entry kTabs[] = {
      {PresetsShown::all, "All"}, {PresetsShown::favorites, "Favs"}, {PresetsShown::hidden, "Hidden"}};
  std::vector<View> tabs;
  for (const auto& entry : kTabs) {
    const auto select = onSelect;
    const auto value = entry.value;
    tabs.push_back(
        view::Expanded{.child = Tab{.label = entry.label, .selected = shown == value, .onTap = [select, value] {
                                      if (select) select(value);
                                    }}});
  }
  // The 32 px height less 2 px of padding on both sides leaves 28 px for the tabs, so their radius
  // of 14 and the plate's 16 both give round ends. The tabs set no height themselves and rely on
  // the stretch.
  return view::Semantics{
      .role = view::Role::group,
      .label = "Presets shown",
      .child = view::Box{.height = 32,
                         .padding = view::Insets::all(2),
                         .fill = fx.colors.raised,
                         .radius = 16,
                         .child = view::Row{.children = std::move(tabs), .cross = view::CrossAxis::stretch}}};
}

}  // namespace ui::visualizer
