/*
 * Turns plain state into views for the menu's lines and keeps nothing between calls, so hover,
 * focus, open and busy all arrive as arguments. The header, library and footer builders each make
 * a row of content and hand it to `menuLine`, which puts the fill, the Only button and the focus
 * ring around it. `issueButton` draws its own smaller box instead. What assistive technology hears
 * of a header or a library comes from separate functions that return semantics without a child, so
 * the caller has to join them to the look.
 */
#include "ui/scope/source_menu_lines.hpp"

#include <utility>
#include <vector>

#include "ui/fx/focusable.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/tip.hpp"
#include "ui/scope/source_tokens.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::scope {

using view::Box;
using view::Color;
using view::View;

namespace menu_icons {

// These constants have external linkage only because the header declares them `extern`; a
// namespace-scope `const` is otherwise private to its source file.
const fx::FxIconData checklist{{"M13 5h8", "M13 12h8", "M13 19h8", "m3 17 2 2 4-4", "m3 7 2 2 4-4"}, {}};
const fx::FxIconData refresh{{"M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8", "M21 3v5h-5",
                              "M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16", "M8 16H3v5"},
                             {}};
// Path data has no circle command, so each knob is two half arcs. The first starts at x 14 with
// radius 2 and spans 14 to 18, just the gap left between its two line pieces.
const fx::FxIconData sliders{
    {"M4 6h10", "M18 6h2", "M4 12h4", "M12 12h8", "M4 18h12", "M14 6a2 2 0 1 0 4 0a2 2 0 1 0 -4 0",
     "M8 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0", "M16 18a2 2 0 1 0 4 0a2 2 0 1 0 -4 0"},
    {}};
const fx::FxIconData copy{{"M10 8h10a2 2 0 0 1 2 2v10a2 2 0 0 1 -2 2h-10a2 2 0 0 1 -2 -2v-10a2 2 0 0 1 2 -2z",
                           "M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2"},
                          {}};

}  // namespace menu_icons

namespace {

constexpr Color kHoverFill = 0xFF25252C;
constexpr Color kWarn = 0xFFFF9F43;
constexpr Color kSoftWarn = 0xFFFFC48F;

/// The offline mark after a server's name.
View offlineMark() {
  // The word is given twice: the tip serves the pointer, the label serves assistive technology,
  // which would get nothing from the icon's shape.
  return view::Semantics{
      .role = view::Role::image,
      .label = "Offline",
      .child =
          fx::FxTip{.text = "Offline",
                    .child = fx::FxIcon{.icon = fx::warningIcon(), .size = 14, .color = kWarn, .strokeWidth = 2.4}}};
}

}  // namespace

// Stacks the layers in order: the filled box, then the Only button, then the ring. Keyboard focus
// fills the line just as hover does.
View menuLine(bool hovered, bool ring, View content, view::Action onOnly, const std::string& onlyLabel) {
  std::vector<View> layers = {Box{.height = kMenuLine,
                                  .padding = {8, 0, 8, 0},
                                  .align = view::Alignment::centerLeft(),
                                  .fill = hovered || ring ? kHoverFill : Color::transparent,
                                  .radius = 6,
                                  .child = content}};
  // An empty `onOnly` leaves the button out altogether. Otherwise it stays in the tree while
  // hidden, at opacity 0 and with the barrier ignoring the pointer, so an unseen button can't take
  // a click meant for the line. Its 22 px height with 5 px above leaves 5 px below in the 32 px
  // line.
  if (onOnly) {
    const bool shown = hovered || ring;
    layers.push_back(view::Positioned{
        .top = 5,
        .right = 6,
        .child = view::Semantics{
            .role = view::Role::button,
            .label = onlyLabel,
            .onPress = onOnly,
            .child = view::Opacity{
                .opacity = shown ? 1.0 : 0.0,
                .child = view::Barrier{
                    .ignore = !shown, .child = view::Hover{.builder = [onOnly](view::Context&, bool over) -> View {
                                        // The builder runs after `menuLine` has returned, so it
                                        // holds its own copy of `onOnly`. `over` is hover on the
                                        // button itself, not on the line.
                                        return view::Tap{
                                            .onTap = onOnly,
                                            .child = Box{.height = 22,
                                                         .padding = {8, 0, 8, 0},
                                                         .align = view::Alignment::center(),
                                                         .fill = over ? 0xFF3A3A44 : 0xFF303038,
                                                         .radius = 5,
                                                         .child = view::Text{"Only", SourceTokens::onlyButtonStyle()}}};
                                      }}}}}});
  }
  if (ring) layers.push_back(fx::focusRingLayer(fx::FocusRing::standard(), 6));
  return view::Stack{.children = std::move(layers)};
}

View groupLine(const ::shell::GroupView& group, bool longMode, bool open, view::Action onOnly, bool hovered,
               bool ring) {
  const auto& server = group.server;
  const auto countColor = group.selected == 0 ? Color(0xFF8A8A94) : Color(0xFFD4D4DC);
  std::vector<View> row;
  // The chevron follows `t` from 0 to 1 as the group opens: halfway it stands at 45 degrees, at
  // the end at a quarter turn.
  if (longMode)
    row.push_back(view::AnimatedValue{
        .value = open ? 1.0 : 0.0, .duration = base::Duration(120), .builder = [](view::Context&, double t) -> View {
          return view::Transform{
              .matrix = view::Matrix::rotation(t * 3.14159265358979323846 / 2),
              .child = fx::FxIcon{
                  .icon = fx::chevronRightIcon(), .size = 12, .color = Color(0xFF8A8A94), .strokeWidth = 2.5}};
        }});
  row.push_back(KindTile{.kind = server.kind});
  row.push_back(view::Flexible{.child = view::Text{server.name, SourceTokens::groupName(), view::kSingleLine}});
  if (server.shownOffline()) row.push_back(offlineMark());
  // The spacer pushes the count to the right end, where the Only button covers it while the line
  // is hovered or focused.
  if (longMode) {
    row.push_back(view::Spacer{});
    row.push_back(Box{.minWidth = 24,
                      .align = view::Alignment::centerRight(),
                      .child = view::Text{group.count(), SourceTokens::count(countColor)}});
  }
  View content = view::Row{.children = std::move(row), .gap = 8};
  return menuLine(hovered, ring, content, std::move(onOnly), "Only " + server.name);
}

// A header that can't fold is announced as a heading and carries no expanded state, so `open` is
// ignored then.
view::Semantics groupSaid(const std::string& label, bool foldable, bool open) {
  if (!foldable) return {.role = view::Role::heading, .label = label};
  return {.role = view::Role::button, .label = label, .expanded = open};
}

View libraryLine(const ::shell::ScopeSource& source, bool longMode, bool folders, bool offline, view::Action onOnly,
                 bool hovered, bool ring) {
  // Being on wins over being offline: a library that is on keeps the bright ink even when its
  // server is offline.
  const Color ink = source.on ? Color(0xFFEDEDF2) : offline ? Color(0xFF85858F) : Color(0xFFA6A6B0);
  std::vector<View> row = {
      view::AnimatedOpacity{
          .opacity = source.on ? 1.0 : 0.35,
          .duration = base::Duration(120),
          .child = Box{.width = 8,
                       .height = 8,
                       .fill = source.color,
                       .circle = true,
                       .shadows = source.on ? SourceTokens::rowDotGlow(source.color) : std::vector<view::Shadow>{}}},
      view::Flexible{.child = view::Text{source.name, SourceTokens::row(ink), view::kSingleLine}}};
  // The 12 px box is there for every folder library, empty when no scan runs, so the name keeps
  // its room when the spinner comes or goes.
  if (folders)
    row.push_back(Box{.width = 12, .height = 12, .child = source.scanning ? View(SourceSpinner{.size = 12}) : View()});
  // This padding adds to the line's own 8 px, so the lamp starts 32 px in under a folding header
  // and 12 px in otherwise.
  View content =
      Box{.padding = {longMode ? 24.0 : 4.0, 0, 0, 0}, .child = view::Row{.children = std::move(row), .gap = 8}};
  return menuLine(hovered, ring, content, std::move(onOnly), "Only " + source.name);
}

view::Semantics librarySaid(const ::shell::ScopeSource& source) {
  return {.role = view::Role::checkBox, .label = source.name, .checked = source.on};
}

View issueButton(bool signIn, bool busy, const std::string& tip, bool hovered, bool ring) {
  // Busy is tested first, so the spinner replaces either icon. The explicit `View` gives both
  // branches one type.
  View glyph = busy ? View(SourceSpinner{.size = 14, .color = kSoftWarn, .stroke = 2})
                    : View(fx::FxIcon{.icon = signIn ? menu_icons::sliders : menu_icons::refresh,
                                      .size = 14,
                                      .color = kSoftWarn,
                                      .strokeWidth = 2});
  // While busy, the hover fill and the tip are held back, but the focus ring still shows, so
  // keyboard users keep their place.
  View body = Box{.width = 24,
                  .height = 24,
                  .align = view::Alignment::center(),
                  .fill = hovered && !busy ? kHoverFill : Color::transparent,
                  .radius = 6,
                  .child = glyph};
  if (ring) body = view::Stack{.children = {body, fx::focusRingLayer(fx::FocusRing::standard(), 6)}};
  return fx::FxTip{.text = tip, .side = fx::TipSide::bottom, .show = !busy, .child = body};
}

View footerLine(const fx::FxIconData& icon, const std::string& label, bool enabled, bool hovered, bool ring) {
  View content = view::Row{.children = {fx::FxIcon{.icon = icon, .size = 14, .color = kMenuMuted, .strokeWidth = 2},
                                        view::Text{label, SourceTokens::footerItem(), {.maxLines = 1, .wrap = false}}},
                           .gap = 10};
  // A disabled entry gets no hover fill, yet focus still fills and rings it, because `ring` is
  // passed on unchanged.
  return view::Opacity{.opacity = enabled ? 1.0 : 0.45, .child = menuLine(hovered && enabled, ring, content)};
}

}  // namespace ui::scope
