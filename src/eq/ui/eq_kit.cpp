/*
 * Supplies the equalizer's small controls: a hold-to-bypass button, a switch, a segmented choice,
 * several buttons, a menu line and a few drawn marks. Most are stateless: build() copies the
 * settings into a face callback, EqPress calls it with the hover flag, and an AnimatedBox eases
 * from one look to the next. Taps go straight to the owner, and the look changes when the owner
 * passes new values. The bypass button alone has a state here, because a hold must be ended
 * however it breaks off; its input paths meet in hold(), which compares the wish with the
 * controller's present state before calling out.
 */
#include "eq/ui/eq_kit.hpp"

#include <algorithm>

#include "base/loop.hpp"
#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace eq::ui {

using view::Box;
using view::Color;
using view::View;

namespace {

// Far more than half the height of the quiet button that uses it, to ask for fully round ends.
constexpr double kFullRadius = 999;
constexpr base::Duration kHoverMotion{120};
// Shared by the switch's track colour and its knob, so that both finish together.
constexpr base::Duration kSwitchMotion{150};
constexpr base::Duration kLineMotion{100};
constexpr Color kSurface = 0xFF1C1C22;
constexpr Color kSurfaceBorder = 0xFF34343E;
constexpr Color kNearBlack = 0xFF121212;
constexpr Color kFocusViolet = 0xFF9D85FF;
constexpr Color kOptionIdle = 0xFF9A9AA6;

/// Hold-to-bypass's icon: two vertical strokes with an offset tick on each.
const fx::FxIconData& bypassIcon() {
  // Built on first use and kept for the rest of the program, so the returned reference stays
  // valid.
  static const fx::FxIconData icon{.paths = {"M7 4v16 M17 4v16 M3 8h4 M17 16h4"}};
  return icon;
}

// The keys that act as a press of the bypass button. The keypad's Enter has a name of its own and
// must be listed beside Return.
bool isHoldKey(const view::KeyEvent& e) { return e.key == "space" || e.key == "Return" || e.key == "KP_Enter"; }

// Turns a press into a bypass that lasts as long as the press. Release, cancel, the pointer
// leaving, loss of focus and disposal each end it, and several of them may come for one hold;
// hold() lets the surplus ones pass without effect.
class BypassState : public view::State<EqBypassButton> {
  View build(view::Context&) override {
    const auto& b = view();
    View surface = view::Focusable{.onKey =
                                       [this](const view::KeyEvent& e) {
                                         // Other keys are left unclaimed. For a hold key, actions
                                         // besides down and up are claimed but change nothing, so
                                         // holding it does not switch the bypass again and again.
                                         if (!isHoldKey(e)) return false;
                                         if (e.action == view::KeyAction::down) hold(true);
                                         if (e.action == view::KeyAction::up) hold(false);
                                         return true;
                                       },
                                   .builder = [b](view::Context&, bool, bool ring) { return face(b, ring); },
                                   .onFocusChange =
                                       [this](bool focused) {
                                         // Once focus has moved on, the key's release may go
                                         // elsewhere, and the bypass would stay on without this.
                                         if (!focused) hold(false);
                                       }};
    // Leaving the button ends the hold, since a release outside it may not reach this listener.
    surface =
        view::MouseRegion{.onExit = [this] { hold(false); },
                          .cursor = view::Cursor::click,
                          .child = view::PointerListener{
                              .onEvent =
                                  [this](const view::PointerEvent& e, view::Point) {
                                    if (e.kind == view::PointerKind::down && e.button == view::Button::primary) {
                                      // Taking the focus also means that losing it later ends a
                                      // hold begun with the pointer.
                                      requestFocus(focus_);
                                      hold(true);
                                    } else if (e.kind == view::PointerKind::up || e.kind == view::PointerKind::cancel) {
                                      hold(false);
                                    }
                                  },
                              .child = surface.withHandle(focus_)}};
    // This only dims the button. The refusal to start a hold while disabled is in hold().
    if (!b.enabled) surface = view::Opacity{.opacity = 0.4, .child = surface};
    return view::Semantics{.role = view::Role::toggle,
                           .label = b.bypassed ? "Bypassed" : "Hold to bypass",
                           .enabled = b.enabled,
                           .checked = b.bypassed,
                           // A reader cannot hold a key down: its press turns the bypass over.
                           .onPress = b.enabled ? view::Action([this] { hold(!current()); }) : view::Action(),
                           .child = surface};
  }

  // Static and fed with a copy of the button, so the drawing depends on the settings of its build
  // and not on the state. The focus ring is drawn as a thicker border in its own colour, which
  // wins over the live colour.
  static View face(const EqBypassButton& b, bool ring) {
    const bool on = b.bypassed;
    const Color ink = on ? kNearBlack : eqInk;
    const auto style = eqText(12.5, {.color = ink, .weight = 500});
    // Both labels are laid out over one another, so that the button keeps its width as it changes.
    View label =
        view::Stack{.children = {view::Opacity{.opacity = on ? 0.0 : 1.0,
                                               .child = view::Text{"Hold to bypass", style, view::kSingleLine}},
                                 view::Opacity{.opacity = on ? 1.0 : 0.0,
                                               .child = view::Text{"Bypassed", style, view::kSingleLine}}},
                    .align = view::Alignment::center()};
    // Takes the width its content needs, which is that of the wider label, as both are laid out
    // whichever is visible.
    return view::IntrinsicWidth{
        .child = view::AnimatedBox{
            .box = Box{.height = b.height,
                       .padding = view::Insets::horizontal(12),
                       .fill = on ? Color(eqLive) : kSurface,
                       .radius = b.height / 2,
                       .border = {ring ? 2.0 : 1.0, ring ? kFocusViolet
                                                    : on ? Color(eqLive)
                                                         : kSurfaceBorder},
                       .child = view::Row{.children = {fx::FxIcon{.icon = bypassIcon(), .size = 14, .color = ink},
                                                       view::Gap{6}, label},
                                          .shrink = true}},
            .duration = kHoverMotion}};
  }

  // A button removed in mid-hold will get no release, so it ends the hold itself. The posted call
  // owns a copy of the function, because this state may be gone by the time it runs.
  void dispose() override {
    if (!current() || !view().hold) return;
    // Released after the teardown, never during it: the hold reaches the controller, whose listeners rebuild.
    base::post([hold = view().hold] { hold(false); });
  }

  // Prefers bypassedNow, which is asked at the moment of the call. Without it the answer is the
  // value of the last build, and a change made since then goes unseen.
  bool current() const {
    const auto& b = view();
    return b.bypassedNow ? b.bypassedNow() : b.bypassed;
  }

  // The single way to the owner's hold callback while the button lives. It forwards changes only:
  // after a release has cleared the bypass, the pointer leaving asks for false again, finds
  // current() already false and sends nothing.
  void hold(bool down) {
    const auto& b = view();
    // Only starting is refused while disabled. A button disabled in mid-hold must still be able to
    // let go.
    if (down && !b.enabled) return;
    // Against the controller's state now, not the one this build shows: a press and a release before the next
    // rebuild must still release.
    if (down != current() && b.hold) b.hold(down);
  }

  view::Handle<> focus_;
};

}  // namespace

std::shared_ptr<view::StateBase> EqBypassButton::createState() const { return std::make_shared<BypassState>(); }

// Keeps no value of its own: a tap reports the opposite of the value shown, and the switch moves
// once the owner passes the new one.
View EqSwitch::build(view::Context&) const {
  const bool on = value;
  view::Action tap;
  // Without onChanged the tap stays empty. Otherwise it holds copies of the callback and the
  // value, as it runs after this build.
  if (onChanged) tap = [change = onChanged, on] { change(!on); };
  const double w = trackWidth, h = trackHeight, d = knobDiameter, inset = knobInset;
  const bool isLoud = loud;
  return EqPress{
      .onTap = tap,
      .face = [on, w, h, d, inset, isLoud](view::Context&, bool, bool) -> View {
        // An off track looks the same in both styles. The loud style takes the live colour when
        // on, with a near-black knob on it, and a greyer knob when off.
        const Color track = !on ? Color(0xFF383842) : isLoud ? Color(eqLive) : Color(0xFF7C5CFF);
        const Color knob = on ? (isLoud ? kNearBlack : Color::white) : (isLoud ? Color(0xFFC4C4CC) : Color::white);
        return view::AnimatedBox{
            .box =
                Box{.width = w,
                    .height = h,
                    .fill = track,
                    .radius = h / 2,
                    .child = view::AnimatedValue{.value = on ? 1.0 : 0.0,
                                                 .duration = kSwitchMotion,
                                                 .curve = view::curves::easeOut,
                                                 .builder = [w, h, d, inset, knob](view::Context&, double t) -> View {
                                                   // t runs from 0 to 1, taking the knob from one inset
                                                   // to the other. With a 40 px track, a 16 px knob and
                                                   // an inset of 2 the left edge goes from 2 to 22, so
                                                   // the knob ends at 38, again 2 px from the edge. The
                                                   // knob and both insets must fit within the track.
                                                   const double x = inset + t * (w - 2 * inset - d);
                                                   return view::Stack{.children = {view::Positioned{
                                                                          .left = x,
                                                                          .top = (h - d) / 2,
                                                                          .width = d,
                                                                          .height = d,
                                                                          .child = Box{.fill = knob, .circle = true}}}};
                                                 }}},
            .duration = kSwitchMotion,
            .curve = view::curves::linear};
      },
      .radius = h / 2,
      .semanticLabel = semanticLabel,
      .toggled = on,
      .ringInset = -2};
}

// Builds one press per item in a framed row. The selection belongs to the caller: an option shows
// item.selected as given, and nothing here keeps two items from being selected at once. An empty
// list leaves an empty frame.
View eqSegView(std::vector<EqSegItem> items, std::string semanticLabel, EqSegStyle style) {
  std::vector<View> children;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // The face copies the item and the style, because items is a parameter and is gone when the
    // face is called.
    View option = EqPress{
        .onTap = item.onTap,
        .face = [item, style](view::Context&, bool hovered, bool) -> View {
          const Color ink = item.selected ? Color::white : kOptionIdle;
          // An icon takes the place of the label, which is then not drawn; semanticLabel has to
          // name such an option. The icon is 3 px larger than the font size, so 12 gives 15.
          View content = item.icon
                             ? View(fx::FxIcon{.icon = *item.icon, .size = style.fontSize + 3, .color = ink})
                             : View(view::Text{
                                   item.label,
                                   eqText(style.fontSize, {.color = ink, .mono = style.mono, .weight = 500}),
                                   {.maxLines = 1, .ellipsis = true, .wrap = false, .align = view::TextAlign::center}});
          // Selected is tested before hovered, so the chosen option keeps its fill under the
          // pointer.
          return view::AnimatedBox{.box = Box{.height = style.optionHeight,
                                              .padding = view::Insets::horizontal(style.sidePadding),
                                              .align = view::Alignment::center(),
                                              .fill = item.selected ? Color(0xFF2B2B34)
                                                      : hovered     ? Color(0xFF1F1F27)
                                                                    : Color::transparent,
                                              .radius = style.innerRadius,
                                              .child = content},
                                   .duration = kHoverMotion,
                                   .curve = view::curves::linear};
        },
        .radius = style.innerRadius,
        .semanticLabel = item.semanticLabel,
        .tooltip = item.tooltip,
        .selected = item.selected,
        .ringInset = 0};
    if (i > 0) children.push_back(view::Gap{2});
    // Expanded options share the row's free width, so the row must not shrink to its content; the
    // shrink flag below is the opposite of expand for that reason.
    children.push_back(style.expand ? View(view::Expanded{.child = option}) : option);
  }
  return view::Semantics{.role = view::Role::group,
                         .label = std::move(semanticLabel),
                         .child = Box{.padding = view::Insets::all(2),
                                      .fill = eqPlotGround,
                                      .radius = style.outerRadius,
                                      .border = {1, 0xFF26262E},
                                      .child = view::Row{.children = children, .shrink = !style.expand}}};
}

// Sets a caption above a control and stretches both to one width. That is the given width or,
// without one, the width the wider of the two needs; IntrinsicWidth supplies the bound that
// stretching requires.
View eqChoiceLayout(const std::string& caption, View seg, std::optional<double> width, bool enabled) {
  View column = view::Column{
      .children = {view::Text{caption, eqText(11, {.color = eqInkDim, .weight = 500}), view::kSingleLineLeft},
                   view::Gap{6}, seg},
      .cross = view::CrossAxis::stretch,
      .shrink = true};
  column = width ? View(Box{.width = width, .child = column}) : View(view::IntrinsicWidth{.child = column});
  // Disabling only dims the column. Whether the options inside act is decided by the onTap of
  // their own items.
  return enabled ? column : View(view::Opacity{.opacity = 0.4, .child = column});
}

// Hover lightens the fill by 5 % and the edge by 8 % towards white, so the effect works from
// whatever colours the owner chose. The whole button is copied into the face, which needs most of
// its settings.
View EqPillButton::build(view::Context&) const {
  const auto pill = *this;
  // A screen reader gets the visible label unless semanticLabel replaces it.
  View press = EqPress{
      .onTap = onTap,
      .face = [pill](view::Context&, bool hovered, bool) -> View {
        const Color fill = hovered ? Color::lerp(pill.background, Color::white, 0.05) : pill.background;
        const Color edge = hovered ? Color::lerp(pill.border, Color::white, 0.08) : pill.border;
        return view::AnimatedBox{
            .box =
                Box{.height = pill.height,
                    .padding = view::Insets::horizontal(pill.sidePadding),
                    .align = view::Alignment::center(),
                    .fill = fill,
                    .radius = pill.height / 2,
                    .border = {1, edge},
                    .child =
                        view::Text{pill.label,
                                   eqText(13, {.color = pill.textColor, .weight = double(pill.fontWeight)}),
                                   {.maxLines = 1, .ellipsis = true, .wrap = false, .align = view::TextAlign::center}}},
            .duration = kHoverMotion};
      },
      .radius = height / 2,
      .semanticLabel = semanticLabel ? semanticLabel : std::optional<std::string>(label),
      .ringInset = -2};
  // Shrinks the button to its label. With expand set, the width is left to the parent, and a label
  // that is too long ends in an ellipsis.
  if (!expand) press = view::IntrinsicWidth{.child = press};
  // A missing onTap is what marks the pill as disabled, so it is dimmed here.
  return onTap ? press : View(view::Opacity{.opacity = 0.4, .child = press});
}

// Hover swaps the owner's iconColor for the common ink and fills the square behind it. Unlike the
// pill, the button is not dimmed here when onTap is missing.
View EqIconButton::build(view::Context&) const {
  const auto b = *this;
  return EqPress{.onTap = onTap,
                 .face = [b](view::Context&, bool hovered, bool) -> View {
                   return view::AnimatedBox{
                       .box = Box{.width = b.boxSize,
                                  .height = b.boxSize,
                                  .align = view::Alignment::center(),
                                  .fill = hovered ? Color(0xFF26262E) : Color::transparent,
                                  .radius = b.cornerRadius,
                                  .child = fx::FxIcon{.icon = b.icon,
                                                      .size = b.iconSize,
                                                      .color = hovered ? Color(eqInk) : b.iconColor}},
                       .duration = kHoverMotion};
                 },
                 .radius = cornerRadius,
                 .semanticLabel = semanticLabel,
                 .tooltip = tooltip,
                 .ringInset = -2};
}

// Shows plain text at rest and a translucent violet ground under the pointer. The ground's radius
// of 14 is half the fixed height of 28, so change the two together.
View EqQuietButton::build(view::Context&) const {
  const std::string text = label;
  return view::IntrinsicWidth{
      .child = EqPress{.onTap = onTap,
                       .face = [text](view::Context&, bool hovered, bool) -> View {
                         return view::AnimatedBox{
                             .box = Box{.height = 28,
                                        .padding = view::Insets::horizontal(12),
                                        .align = view::Alignment::center(),
                                        .fill = hovered ? Color(0x249D85FF) : Color::transparent,
                                        .radius = 14,
                                        .child = view::Text{text, eqText(12.5, {.color = 0xFFC9BCFF, .weight = 500}),
                                                            view::kSingleLine}},
                             .duration = kHoverMotion};
                       },
                       .radius = kFullRadius,
                       .semanticLabel = text,
                       .ringInset = -2}};
}

// Draws content when there is some and the label otherwise. The label also serves as the reader's
// name when semanticLabel is missing, so a line with custom content needs one of the two.
View MenuLine::build(view::Context&) const {
  const auto line = *this;
  return EqPress{
      .onTap = onTap,
      .face = [line](view::Context&, bool hovered, bool) -> View {
        // As in the segmented choice, the selected fill wins over the hovered one.
        return view::AnimatedBox{
            .box = Box{.height = line.height,
                       .padding = view::Insets::horizontal(10),
                       .align = view::Alignment::centerLeft(),
                       .fill = line.selected ? Color(0xFF26232F)
                               : hovered     ? Color(0xFF26262E)
                                             : Color::transparent,
                       .radius = 7,
                       .child = line.content
                                    ? line.content
                                    : View(view::Text{line.label, eqText(13, {.color = line.textColor, .weight = 500}),
                                                      view::kSingleLineLeft})},
            .duration = kLineMotion,
            .curve = view::curves::linear};
      },
      .radius = 7,
      .semanticLabel = semanticLabel.value_or(label),
      .selected = selected,
      .ringInset = 0};
}

View EqDot::build(view::Context&) const {
  return Box{.width = diameter, .height = diameter, .fill = color, .circle = true};
}

View EqHairline::build(view::Context&) const { return Box{.height = 1, .margin = margin, .fill = color}; }

// The height follows from the width in the ratio 16 to 12: a glyph 16 px wide is 12 px high, one
// of 24 px is 18.
View ShapeGlyph::build(view::Context&) const {
  return Painted<GlyphPainter>{.painter = {.glyph = shape, .strokeColor = color},
                               .size = view::Size{width, 12 * width / 16}};
}

// The size is fixed at 14 by 2 px; only the colour comes from the owner.
View DashSwatch::build(view::Context&) const {
  return Painted<DashPainter>{.painter = {.dashColor = color}, .size = view::Size{14, 2}};
}

}  // namespace eq::ui
