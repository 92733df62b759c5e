/*
 * These are the controls that sit on the visualizer's plates. The buttons, the switch and the icon
 * groups hold no state: they pass a face to `platePress`, which supplies hover, focus and press,
 * and they change their look only when their owner rebuilds them. The knob keeps its own step in a
 * state object and hands a snapshot to `KnobPainter`. Drag, wheel, keys, double tap and assistive
 * technology all end in the knob's `set`, which limits the step, starts the pointer's glide and
 * tells the owner.
 */
#include "ui/visualizer/plate_controls.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/tip.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::visualizer {

namespace {

using view::Color;
using view::View;

constexpr double kGroupHeight = 32;
constexpr double kIconWidth = 38;
constexpr double kIconHeight = 30;
constexpr double kIconSize = 16;
constexpr Color kIconDisabled = Color(0xFF8C8995).withAlpha(110);
constexpr Color kOff = 0xFF8C8995;
constexpr Color kLedOff = 0xFF35333C;
constexpr double kLed = 7;
constexpr double kNameWidth = 420;
constexpr double kDial = 56;
/// Pixels of vertical drag per step of the knob.
constexpr double kDragPerStep = 26;
constexpr auto kKnobGlide = std::chrono::milliseconds(150);
constexpr Color kTickOn = 0xFF7C4DFF;
constexpr Color kTickOff = Color(0xFF8C8995).withAlpha(150);

/// A plate's press target: the pointer, Enter or Space and assistive technology all run `onTap`; `face` is built
/// with whether the pointer is over it and whether its focus shows.
View platePress(std::string label, view::Action onTap, std::optional<bool> pressed, std::string value,
                std::function<View(view::Context&, bool hovered, bool ring)> face) {
  // An empty action means disabled; it is looked at here because `label` and `onTap` are only
  // passed on below.
  const bool enabled = static_cast<bool>(onTap);
  View press = fx::FxFocusable{.onTap = onTap,
                               .builder =
                                   [face](view::Context& c, bool ring) {
                                     // Hover is nested inside the focus builder so that the face
                                     // receives both flags in one call. The face is captured by
                                     // value, since these builders run after this function has
                                     // returned.
                                     return View(view::Hover{.builder = [face, ring](view::Context& at, bool hovered) {
                                       return face(at, hovered, ring);
                                     }});
                                   },
                               .label = label,
                               .pressed = pressed};
  // The outer semantics exist only to carry a value; without one the focusable's own label and
  // pressed state are enough.
  if (value.empty()) return press;
  return view::Semantics{.value = std::move(value), .enabled = enabled, .child = press};
}

// The first match wins: a disabled icon ignores its own colour, an icon with its own colour
// ignores being lit, and hover matters only to the rest. A missing `lit` counts as unlit.
Color iconColor(const PlateIcon& icon, bool hovered) {
  if (!icon.onTap) return kIconDisabled;
  if (icon.color) return *icon.color;
  if (icon.lit.value_or(false)) return kPlateAccent;
  return hovered ? kPlateBright : kPlateDim;
}

/// The direction of an angle measured clockwise from straight up, in screen coordinates.
view::Point dir(double theta) { return {std::sin(theta), -std::cos(theta)}; }

}  // namespace

View PlateIcons::build(view::Context&) const {
  std::vector<View> children;
  for (std::size_t i = 0; i < icons.size(); ++i) {
    if (i > 0) children.push_back(view::Box{.width = 1, .height = 16, .fill = kPlateBorder});
    // A copy, because the face below outlives this loop and this object may be gone when it runs.
    const auto icon = icons[i];
    // The first icon rounds its two left corners and the last its two right ones, so that focus
    // rings follow the group's rounded ends. A lone icon is both and rounds all four.
    const bool first = i == 0;
    const bool last = i + 1 == icons.size();
    View button = platePress(
        icon.tip, icon.onTap, icon.lit, "", [icon, first, last](view::Context&, bool hovered, bool ring) -> View {
          const double r = kGroupHeight / 2;
          return view::Box{.width = kIconWidth,
                           .height = kIconHeight,
                           .align = view::Alignment::center(),
                           .corners = view::Radii{first ? r : 0, last ? r : 0, last ? r : 0, first ? r : 0},
                           .border = {.width = ring ? 1.0 : 0.0, .color = ring ? kPlateAccent : Color::transparent},
                           .child = fx::FxIcon{.icon = icon.icon,
                                               .size = kIconSize,
                                               .color = iconColor(icon, hovered && static_cast<bool>(icon.onTap))}};
        });
    children.push_back(fx::FxTip{.text = icon.tip, .side = fx::TipSide::top, .child = button});
  }
  // The height of 32 less one pixel of padding above and below leaves exactly the 30 of an icon.
  return view::Box{.height = kGroupHeight,
                   .padding = view::Insets::vertical(1),
                   .fill = kPlateFill,
                   .radius = kGroupHeight / 2,
                   .border = {.width = 1, .color = kPlateBorder},
                   .child = view::Row{.children = std::move(children), .shrink = true}};
}

// The face captures copies of the style and text instead of `this`, as it is run after `build`
// returns.
View PlateButton::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.small;
  const auto text = label;
  return platePress(semanticLabel.empty() ? label : semanticLabel, onTap, std::nullopt, "",
                    [style, text](view::Context&, bool hovered, bool ring) -> View {
                      return view::Box{.padding = view::Insets::symmetric(14, 8),
                                       .fill = kPlateFill,
                                       .radius = 12,
                                       .border = {.width = 1, .color = ring ? kPlateAccent : kPlateBorder},
                                       .child = view::Text{text, style.withColor(hovered ? kPlateBright : kPlateDim)}};
                    });
}

View LedSwitch::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.small;
  const auto text = label;
  // The tap sends the opposite of the value the switch was built with. The lamp does not move by
  // itself: it follows when the owner builds the switch again with a new `on`.
  const bool lit = on;
  auto change = onChanged;
  // Stays empty without `onChanged`, which `platePress` takes as disabled.
  view::Action tap;
  if (change) tap = [change, lit] { change(!lit); };
  return platePress(
      semanticLabel.empty() ? label : semanticLabel, tap, lit, "",
      [style, text, lit](view::Context&, bool hovered, bool ring) -> View {
        View led =
            view::Box{.width = kLed,
                      .height = kLed,
                      .fill = lit ? kPlateAccent : kLedOff,
                      .circle = true,
                      .shadows = lit ? std::vector<view::Shadow>{{.color = kPlateAccent.withAlpha(190), .blur = 6}}
                                     : std::vector<view::Shadow>{}};
        return view::Box{
            .padding = view::Insets::symmetric(12, 8),
            .fill = kPlateFill,
            .radius = 12,
            .border = {.width = 1, .color = ring ? kPlateAccent : kPlateBorder},
            .child = view::Row{.children = {led, view::Gap{6},
                                            view::Text{text, style.withColor(lit || hovered ? kPlateBright : kOff)}},
                               .shrink = true}};
      });
}

View PresetNameButton::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.small;
  const auto text = name;
  const bool isOpen = open;
  // The label stays fixed while the preset's name travels as the value, so assistive technology
  // can tell the control from its content; whether the list is open is given as the pressed state.
  // Names too long for the maximum width end in an ellipsis on one line.
  View press =
      platePress("Presets", onTap, isOpen, name, [style, text, isOpen](view::Context&, bool hovered, bool ring) {
        return View(view::Box{.height = kGroupHeight,
                              .maxWidth = kNameWidth,
                              .padding = view::Insets::horizontal(16),
                              .align = view::Alignment::centerLeft(),
                              .fill = kPlateFill,
                              .radius = kGroupHeight / 2,
                              .border = {.width = 1, .color = ring || isOpen ? kPlateAccent : kPlateBorder},
                              .child = view::Text{text,
                                                  style.withColor(isOpen || hovered ? kPlateBright : kPlateDim),
                                                  {.ellipsis = true, .wrap = false}}});
      });
  return fx::FxTip{.text = "Presets", .side = fx::TipSide::top, .child = press};
}

void KnobPainter::paint(view::Canvas& canvas, view::Size size) const {
  const double r = size.width / 2;
  const view::Point c{size.width / 2, size.height / 2};
  // Spreads the steps over 270 degrees, from -135 to +135 measured from straight up. With 5 steps
  // they are 67.5 degrees apart and step 2 points upwards. The argument is fractional so that a
  // gliding pointer can stand between steps, and the `max` avoids dividing by zero when there is a
  // single step, which then sits at -135.
  const auto theta = [this](double x) {
    return x * 3 * std::numbers::pi / 2 / std::max(steps - 1, 1) - 3 * std::numbers::pi / 4;
  };
  // The point at `k` radii from the centre: on a dial 56 wide, 0.9 is 25.2 pixels out.
  const auto at = [&](double angle, double k) {
    const auto d = dir(angle);
    return view::Point{c.x + d.x * k * r, c.y + d.y * k * r};
  };
  for (int i = 0; i < steps; ++i) {
    // The lit tick follows the chosen step and the pointer follows `position`, so during a glide
    // the tick is already lit while the pointer is still on its way.
    const bool selected = i == step;
    view::Path tick;
    tick.moveTo(at(theta(i), 0.72)).lineTo(at(theta(i), selected ? 0.99 : 0.9));
    canvas.strokePath(
        tick, {.width = selected ? 2.6 : 1.8, .color = selected ? kTickOn : kTickOff, .cap = view::LineCap::round});
  }
  // The disc reaches 0.6 of the radius. The ticks start at 0.72 and the pointer ends at 0.52, so
  // neither touches its edge.
  const view::Rect body{c.x - 0.6 * r, c.y - 0.6 * r, 1.2 * r, 1.2 * r};
  view::Path disc;
  disc.addOval(body);
  view::Gradient g{.kind = view::Gradient::Kind::radial,
                   .from = view::Alignment{-0.35, -0.4},
                   .radius = 1.0,
                   .stops = {{0, 0xFF28262E}, {1, 0xFF16151A}}};
  canvas.fillPath(disc, g, body);
  canvas.strokePath(disc, {.width = focused ? 1.6 : 1.0, .color = focused ? kTickOn : kLedOff});
  view::Path pointer;
  pointer.moveTo(at(theta(position), 0.14)).lineTo(at(theta(position), 0.52));
  canvas.strokePath(pointer, {.width = 2.6, .color = kPlateBright, .cap = view::LineCap::round});
}

namespace {

// Keeps two things apart: `cur_`, the whole step that counts for the owner and for assistive
// technology, and the drawn position, which runs between `from_` and `to_` as the glide goes on.
class SpeedKnobState final : public view::State<SpeedKnob> {
 protected:
  void init() override {
    cur_ = view().value;
    // With both ends equal, the pointer rests on the value whatever the animation reads.
    from_ = to_ = cur_;
    glide_ = std::make_unique<view::Animation>(context(), kKnobGlide, 1);
    glideChanges_ = glide_->listen([this] { setState(); });
  }

  // The owner's value replaces `cur_` at each update, but only a changed value starts a glide, so
  // unrelated rebuilds do not restart the motion.
  void updated(const SpeedKnob& before) override {
    cur_ = view().value;
    if (view().value != before.value) glideTo(view().value);
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    // The handlers below hold the state weakly: they may be called after it has gone, and then do
    // nothing.
    auto self = base::weakFrom(this);
    const int steps = view().steps;
    // A snapshot by value, so that painting does not reach back into the state.
    const KnobPainter look{.position = position(), .step = cur_, .steps = steps, .focused = focused_};
    View dial =
        view::CustomPaint{.painter = [look](view::Canvas& canvas, view::Size size) { look.paint(canvas, size); },
                          .size = view::Size{kDial, kDial}};
    dial = view::Gestures{.onDoubleTap =
                              [self] {
                                if (auto s = self.lock()) s->set(s->view().defaultStep);
                              },
                          .onDragStart =
                              [self](view::Point) {
                                if (auto s = self.lock()) s->dragStart();
                              },
                          .onDragUpdate =
                              [self](view::Point delta, view::Point) {
                                // Screen y grows downwards, so the sign is turned to make an
                                // upward drag raise the step.
                                if (auto s = self.lock()) s->dragBy(-delta.y);
                              },
                          .onDragEnd =
                              [self] {
                                if (auto s = self.lock()) s->dragEnd();
                              },
                          .cursor = view::Cursor::resizeRow,
                          .child = View(dial).keyed("speedKnob.dial")};
    View plate =
        view::Box{.padding = view::Insets::all(8),
                  .fill = kPlateFill,
                  .radius = 14,
                  .border = {.width = 1, .color = kPlateBorder},
                  .child = view::Row{.children = {dial, view::Gap{6}, view::Text{"Speed", fx.small}}, .shrink = true}};
    View keyed = view::Focusable{.onKey =
                                     [self](const view::KeyEvent& event) {
                                       auto s = self.lock();
                                       return s && s->key(event);
                                     },
                                 .builder = [plate](view::Context&, bool, bool) { return plate; },
                                 .onFocusChange =
                                     [self](bool on) {
                                       if (auto s = self.lock()) s->focusChanged(on);
                                     }};
    View wheel = view::PointerListener{.onScroll =
                                           [self](const view::PointerEvent& event, view::Point) {
                                             auto s = self.lock();
                                             // A purely sideways scroll is left unhandled for
                                             // others. Otherwise one event moves one step however
                                             // large it is, and a positive amount lowers the
                                             // speed.
                                             if (!s || event.scrollY == 0) return false;
                                             s->step(event.scrollY > 0 ? -1 : 1);
                                             return true;
                                           },
                                       .child = keyed};
    // Steps count from 0 inside but are read out from 1: step 2 of 7 is given as "3 of 7", while
    // the range runs from 0 to 6.
    return view::Semantics{
        .role = view::Role::slider,
        .label = "Speed",
        .value = std::to_string(cur_ + 1) + " of " + std::to_string(steps),
        .range =
            view::SemanticsRange{
                .current = static_cast<double>(cur_), .min = 0, .max = static_cast<double>(steps - 1), .step = 1},
        .onIncrease =
            [self] {
              if (auto s = self.lock()) s->step(1);
            },
        .onDecrease =
            [self] {
              if (auto s = self.lock()) s->step(-1);
            },
        .child = wheel};
  }

 private:
  // Eased between the two ends: from 1 to 3 at half time the curve gives 0.875, so the pointer
  // stands at 2.75.
  double position() const { return from_ + (to_ - from_) * view::curves::easeOutCubic(glide_->value()); }

  // The order matters: `position()` must be read while the old ends and progress still hold. A new
  // target in the middle of a glide then starts from where the pointer is, without a jump.
  void glideTo(int target) {
    from_ = position();
    to_ = target;
    glide_->setValue(0);
    glide_->forward();
  }

  // `steps` must be at least 1, because `clamp` needs its bounds in order. An unchanged step
  // returns early, so pushing against either end neither restarts the glide nor calls the owner.
  // The owner is told last, when the step and the glide already agree with what it hears.
  void set(int v) {
    v = std::clamp(v, 0, view().steps - 1);
    if (v == cur_) return;
    setState([&] { cur_ = v; });
    glideTo(v);
    if (view().onChanged) view().onChanged(v);
  }
  void step(int d) { set(cur_ + d); }

  void dragStart() {
    dragFrom_ = cur_;
    dragDistance_ = 0;
    dragging_ = true;
    active();
  }
  // The step is worked out from the whole distance since the drag began, not from the last move,
  // so small movements add up instead of being rounded away. 12 pixels up give 0 steps, 13 give 1
  // and 40 give 2. Distance past an end counts too and has to be dragged back before the step
  // changes.
  void dragBy(double up) {
    if (!dragging_) return;
    dragDistance_ += up;
    set(dragFrom_ + static_cast<int>(std::lround(dragDistance_ / kDragPerStep)));
  }
  void dragEnd() {
    dragging_ = false;
    active();
  }

  // Anything but a release acts. A known key counts as handled even when the knob is already at
  // its end; other keys return false so that they can be used elsewhere.
  bool key(const view::KeyEvent& event) {
    if (event.action == view::KeyAction::up) return false;
    const auto& k = event.key;
    if (k == "Up" || k == "Right") {
      step(1);
    } else if (k == "Down" || k == "Left") {
      step(-1);
    } else if (k == "Home") {
      set(0);
    } else if (k == "End") {
      set(view().steps - 1);
    } else {
      return false;
    }
    return true;
  }

  void focusChanged(bool on) {
    setState([&] { focused_ = on; });
    active();
  }

  // Dragging and focus share one signal: ending a drag while focused still reports true, as does
  // losing focus in the middle of a drag. The same value may be reported twice running.
  void active() {
    if (view().onActive) view().onActive(dragging_ || focused_);
  }

  int cur_ = 0;
  int dragFrom_ = 0;
  // Pixels moved upwards since the drag began; negative below the starting point.
  double dragDistance_ = 0;
  bool dragging_ = false;
  bool focused_ = false;
  // Fractional, because a glide may begin between two steps.
  double from_ = 0;
  double to_ = 0;
  std::unique_ptr<view::Animation> glide_;
  // Declared after `glide_` and so destroyed before it, which ends the listening while the
  // animation still exists.
  base::Subscription glideChanges_;
};

}  // namespace

std::shared_ptr<view::StateBase> SpeedKnob::createState() const { return base::make<SpeedKnobState>(); }

}  // namespace ui::visualizer
