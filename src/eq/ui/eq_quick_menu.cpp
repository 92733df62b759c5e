/*
 * Builds the two-part equalizer pill and the quick menu that opens from it. The left half toggles
 * the equalizer; the right half passes its own element to `showEqQuickMenu`, which places the menu
 * above it. The menu's entries are made from the controller's state, and made again through the
 * rebuild callback while it is open. Actions go back to the controller through weak pointers, so a
 * tap after it has gone does nothing.
 */
#include "eq/ui/eq_quick_menu.hpp"

#include <algorithm>

#include "eq/eq_controller.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_window.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/text.hpp"

namespace eq::ui {

using view::Color;
using view::View;

namespace {

// Also used to line up the menu's right edge with that of the control it opens from.
constexpr double kMenuWidth = 240;
constexpr std::size_t kMostPresets = 5;
constexpr Color kLitFill = 0x1AEFFF3D;
constexpr Color kLitBorder = 0x66EFFF3D;
constexpr Color kOffFill = 0xFF1C1C22;
constexpr Color kOffBorder = 0xFF3A3A45;
constexpr Color kHover = 0x0FFFFFFF;

// The profile being edited must exist, as the result of `profileFor` is used directly.
std::string editedPreset(const EqController& eq) { return eq.profileFor(eq.editing().id)->preset; }

std::vector<fx::FxMenuEntry> quickEntries(const std::shared_ptr<EqController>& eq) {
  // The entries outlive this call inside the menu; holding the controller weakly keeps their
  // actions from extending its life.
  std::weak_ptr<EqController> weak = eq;
  std::vector<fx::FxMenuEntry> entries;
  // The switch only shows the state: it is given no action and sits behind a barrier, and the
  // row's own tap toggles. The row keeps the menu open, so the change can be seen in it.
  entries.push_back({.label = "Equalizer",
                     .trailing = view::Barrier{.ignore = true,
                                               .child = EqSwitch{.value = eq->on(),
                                                                 .semanticLabel = "Equalizer on",
                                                                 .trackWidth = 34,
                                                                 .trackHeight = 20,
                                                                 .knobDiameter = 14,
                                                                 .knobInset = 3,
                                                                 .loud = true}},
                     .onTap =
                         [weak] {
                           if (auto e = weak.lock()) e->toggle();
                         },
                     .keepOpen = true,
                     .checked = eq->on()});
  // The header names the profile in use, while the check mark below follows the preset of the
  // profile being edited.
  entries.push_back({.header = true, .label = eq->inUse().name});
  entries.push_back(fx::kMenuDivider);
  const auto edited = editedPreset(*eq);
  for (const auto& name : eqQuickPresets(*eq)) {
    const bool current = name == edited;
    entries.push_back({.label = name,
                       .icon = current ? std::optional(fx::namedIcon("check")) : std::nullopt,
                       .onTap =
                           [weak, name] {
                             if (auto e = weak.lock()) {
                               // Choosing a preset also turns the equalizer on, even if it was off
                               // when the menu opened.
                               e->applyPreset(name);
                               e->setOn(true);
                             }
                           },
                       .accent = current});
  }
  entries.push_back(fx::kMenuDivider);
  entries.push_back({.label = "Open equalizer\u2026", .onTap = [] { base::spawn(EqPopover::open()); }});
  return entries;
}

}  // namespace

// Lists the edited preset first, then recent ones, then built-in ones to fill up, at most five in
// all. With "Rock" edited and "Jazz" and "Rock" recent, and bands known for each name, the result
// is Rock, Jazz, Flat, Classical.
std::vector<std::string> eqQuickPresets(const EqController& eq) {
  // Added without the checks below, so the menu has a row to mark as current.
  std::vector<std::string> names{editedPreset(eq)};
  auto candidates = eq.recentPresets();
  for (const char* builtIn : {"Flat", "Rock", "Classical"}) candidates.emplace_back(builtIn);
  for (const auto& name : candidates) {
    if (names.size() >= kMostPresets) break;
    if (std::ranges::find(names, name) != names.end()) continue;
    // A name for which the controller has no bands is passed over and does not use up one of the
    // five places.
    if (!eq.presetBands(name)) continue;
    names.push_back(name);
  }
  return names;
}

base::Task<> showEqQuickMenu(view::Context& context) {
  auto eq = context.service<EqController>();
  // The position below needs a laid-out control; without one, or without a controller, no menu
  // opens.
  if (!eq || !context.hasSize()) co_return;
  auto entries = quickEntries(eq);
  // Dividers and the header are left out, as the fixed part of the height below stands apart from
  // the rows.
  const auto rows = std::ranges::count_if(entries, [](const auto& e) { return !e.divider && !e.header; });
  const auto box = context.globalRect();
  // Right-aligned with the control and 6 px above it by an estimated height. Five presets make 7
  // rows: 32 · 7 + 56 = 280, so the menu starts 286 px above the control's top. This is worked out
  // once, from the rows at opening.
  const view::Point at{box.left() + box.width - kMenuWidth, box.top() - (32.0 * static_cast<double>(rows) + 56) - 6};
  std::weak_ptr<EqController> weak = eq;
  co_await fx::showFxMenu(context, at, std::move(entries),
                          {.minWidth = kMenuWidth,
                           .listenable = eq,
                           .rebuild = [weak]() -> std::optional<std::vector<fx::FxMenuEntry>> {
                             // Makes the whole list anew, so the switch, the check mark and the
                             // order of the presets follow the controller.
                             if (auto e = weak.lock()) return quickEntries(e);
                             return std::nullopt;
                           },
                           .label = "Equalizer"});
}

View EqSplitPill::build(view::Context& context) const {
  auto eq = context.service<EqController>();
  if (!eq) return View();
  // The pill shows the preset of the profile in use, not of the one being edited, which the menu
  // marks.
  const auto [on, preset] = context.selectService<EqController>(
      [](EqController& e) { return std::pair(e.on(), e.profileFor(e.inUse().id)->preset); });
  std::weak_ptr<EqController> weak = eq;
  const Color ink = on ? eqLive : eqInkDim;
  // The spoken label names the preset only while the equalizer is on; the toggle state is given in
  // both cases.
  View left = EqPress{
      .onTap =
          [weak] {
            if (auto e = weak.lock()) e->toggle();
          },
      .face = [ink](view::Context&, bool hovered, bool) -> View {
        return view::AnimatedBox{
            .box = {.height = 30,
                    .padding = {10, 0, 8, 0},
                    .fill = hovered ? kHover : Color::transparent,
                    .corners = view::Radii::left(15),
                    .child = view::Row{
                        .children = {EqDot{.color = ink, .diameter = 6},
                                     view::Text{"EQ", eqText(11.5, {.color = ink, .mono = true, .weight = 600})}},
                        .gap = 6,
                        .shrink = true}}};
      },
      .radius = 999,
      .semanticLabel = on ? "Equalizer on, " + preset : std::string("Equalizer off"),
      .toggled = on,
      .ringInset = -2};
  // Shared because the tap action is made before the handle is attached to the view: both must
  // refer to the same handle for the tap to find the element.
  auto right = std::make_shared<view::Handle<>>();
  const double widest = maxPresetWidth;
  View rightHalf =
      View(
          EqPress{
              .onTap =
                  [right] {
                    // The element can be gone by the time of the tap, so it is checked first. It
                    // then serves as the menu's context, which makes the right half, not the whole
                    // pill, the menu's anchor.
                    if (auto* place = right->element(); place && place->isMounted())
                      base::spawn(showEqQuickMenu(*place));
                  },
              .face = [preset, widest](view::Context&, bool hovered, bool) -> View {
                return view::AnimatedBox{
                    .box = {.height = 30,
                            .padding = {8, 0, 9, 0},
                            .fill = hovered ? kHover : Color::transparent,
                            .corners = view::Radii::right(15),
                            .child = view::Row{
                                .children = {view::Flexible{
                                                 .child = view::Box{.maxWidth = widest,
                                                                    .child = view::Text{preset,
                                                                                        eqText(12, {.color = eqInk}),
                                                                                        {.maxLines = 1,
                                                                                         .ellipsis = true}}}},
                                             fx::FxIcon{
                                                 .icon = fx::namedIcon("chevron-down"), .size = 12, .color = eqInkDim}},
                                .gap = 4,
                                .shrink = true}}};
              },
              .radius = 999,
              .semanticLabel = "Equalizer preset, " + preset,
              .ringInset = -2})
          .withHandle(*right);
  // The outer sizes fit the halves: 32 less a 1 px border on both sides leaves their height of 30,
  // and the radius of 16 less 1 gives their 15. The right half is the flexible one, so a long
  // preset name gives way before the "EQ" part does.
  return view::AnimatedBox{
      .box = {.height = 32,
              .padding = view::Insets::all(0),
              .fill = on ? kLitFill : kOffFill,
              .radius = 16,
              .border = {.width = 1, .color = on ? kLitBorder : kOffBorder},
              .child = view::Row{
                  .children = {left, view::Box{.width = 1, .height = 16, .fill = on ? kLitBorder : kOffBorder},
                               view::Flexible{.child = rightHalf}},
                  .shrink = true}}};
}

}  // namespace eq::ui
