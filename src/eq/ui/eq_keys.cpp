/*
 * Builds the equalizer's keys, threshold meter and preamp slider from painters, boxes and press
 * handling. The keys keep no state: a build copies the key data into a face callback, and KeyPress
 * hands that to EqPress together with the tap. Keycaps in a row are tied together by litAt(),
 * which feeds both the glow behind the row and the light on a cap's sides. The two sliders are
 * stateful: pointer, key and screen-reader input ends in set() or ask(), which reports to the
 * owner and remembers the request in asked_ until updated() clears it. What is drawn comes from
 * the owner's view, not from asked_.
 */
#include "eq/ui/eq_keys.hpp"

#include <algorithm>
#include <cmath>

#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "ui/fx/tip.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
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

constexpr Color kIdleInk = 0xFFA1A1AC;
constexpr Color kDivider = 0xFF0B0B0E;
// 18 px wider than the meter itself, which gives the caption and the value text room on one line.
constexpr double kThresholdWidth = 58;
constexpr double kMeterWidth = 40;
// One arrow press or one screen-reader step. thresholdAt() rounds pointer positions to the same
// 0.5 dB grid, so the two have to change together.
constexpr double kThresholdStep = 0.5;
constexpr double kThresholdPage = 3;
constexpr double kPreampStep = 0.5;
constexpr double kPreampPage = 3;
constexpr double kPreampHeight = 30;
// Half the slider's span, in dB. The painted position, levelAt(), the reader's range and the clamp
// in ask() all use it, so they stay in step when it changes.
constexpr double kPreampRange = 12;

/// A key's tap with the context of the key itself, so that what it opens can open below it.
struct KeyPress {
  EqKey key;
  double radius = 8;
  std::function<View(view::Context&, bool hovered, bool focused)> face;
  View build(view::Context& context) const {
    // Stays empty for a key without onTap, so that EqPress is given no action.
    view::Action tap;
    if (key.onTap) {
      // The tap runs after this build has returned, when the key may have left the tree, so it
      // holds a ContextRef and does nothing once get() gives null.
      tap = [fn = key.onTap, ref = view::ContextRef(context)] {
        if (auto* c = ref.get()) fn(*c);
      };
    }
    return EqPress{.onTap = tap,
                   .face = face,
                   .radius = radius,
                   .semanticLabel = key.semanticLabel,
                   .tooltip = key.tooltip,
                   .toggled = key.toggled,
                   .ringInset = -2};
  }
};

View flatKeyFace(const EqKey& key, bool hovered, view::Radii corners, double height) {
  // A lit key glows only if it also names a colour. Without litColor it still gets the darker
  // ground, but its ink follows hover as on an unlit key.
  const bool glow = key.lit && key.litColor;
  // Lit is tested before hovered, so the ground of a lit key does not change under the pointer.
  const Color top = key.lit ? Color(0xFF141418) : hovered ? Color(0xFF35353F) : Color(0xFF2E2E37);
  const Color bottom = key.lit ? Color(0xFF1C1C22) : hovered ? Color(0xFF24242C) : Color(0xFF1F1F26);
  const Color ink = glow ? *key.litColor : hovered ? Color(eqInk) : kIdleInk;
  std::vector<View> layers{Box{.gradient = view::Gradient{.stops = {{0, top}, {1, bottom}}}, .corners = corners}};
  if (glow) {
    const Color lit = *key.litColor;
    layers.push_back(Box{.gradient = view::Gradient{.kind = view::Gradient::Kind::radial,
                                                    .from = view::Alignment::center(),
                                                    .radius = 0.5,
                                                    .stops = {{0, lit.withOpacity(0.24)}, {0.9, lit.withOpacity(0)}}},
                         .corners = corners});
    layers.push_back(view::Positioned{
        .left = 6, .right = 6, .bottom = 2, .height = 2, .child = Box{.fill = lit.withOpacity(0.8), .radius = 1}});
  }
  layers.push_back(
      view::Positioned::fill(Box{.align = view::Alignment::center(), .child = key.face ? key.face(ink) : View()}));
  return Box{
      .width = key.width, .height = height, .child = view::Stack{.children = layers, .fit = view::StackFit::expand}};
}

}  // namespace

// Lays the keys side by side with 1 px dividers between them and a faint sheen over the whole
// group.
View EqKeys::build(view::Context&) const {
  std::vector<View> row;
  const double h = height;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = keys[i];
    // Only the outer ends of the group are rounded, by the frame's 8 px radius less its 1 px
    // border. A group of one key passes both tests and gets four round corners.
    view::Radii corners{};
    if (i == 0) corners.topLeft = corners.bottomLeft = 7;
    if (i + 1 == keys.size()) corners.topRight = corners.bottomRight = 7;
    if (i > 0) row.push_back(Box{.width = 1, .height = h, .fill = kDivider});
    // The face captures copies of the key, corners and height, because it is called after this
    // loop's variables are gone.
    row.push_back(KeyPress{.key = key, .radius = 8, .face = [key, corners, h](view::Context&, bool hovered, bool) {
                             return flatKeyFace(key, hovered, corners, h);
                           }});
  }
  // The sheen lies on top of the keys, so its Barrier ignores the pointer; otherwise it would
  // stand between the pointer and the keys. Its white fades out over the first 12 % of the
  // gradient.
  return Box{.padding = view::Insets::all(1),
             .radius = 8,
             .border = {1, 0xFF2E2E38},
             .shadows = {{.color = 0x66000000, .offset = {0, 2}, .blur = 4}},
             .child = view::Stack{
                 .children = {view::Row{.children = row, .shrink = true},
                              view::Positioned::fill(view::Barrier{
                                  .ignore = true,
                                  .child = Box{.gradient = view::Gradient{.stops = {{0, Color(0x10FFFFFF)},
                                                                                    {0.12, Color(0x00FFFFFF)}}},
                                               .radius = 7}})},
                 .fit = view::StackFit::pass}};
}

// Takes an index outside the list and gives no light for it, so the caps at both ends of a row can
// ask for neighbours at -1 and keys.size() without a test of their own.
std::optional<Color> litAt(const std::vector<EqKey>& keys, int i) {
  if (i < 0 || i >= static_cast<int>(keys.size())) return std::nullopt;
  // The cast has to come after the range test: -1 would turn into a huge unsigned index.
  const auto& key = keys[static_cast<std::size_t>(i)];
  if (key.lit) return key.litColor;
  if (key.tint) return key.tint->withOpacity(0.4);
  return std::nullopt;
}

// Walks the keys once, building the caps and, in step with them, the rectangles the glow is
// painted from. x repeats the layout the Row makes of widths and gaps, so a change to one needs
// the same change in the other: keys 40 px wide with a gap of 6 start at 0, 46 and 92.
View EqKeycapRow::build(view::Context&) const {
  // How far the glow's canvas reaches past the row. The Positioned below uses the same numbers
  // negated.
  constexpr double kSpillX = 20, kSpillTop = 10, kSpillBottom = 20;
  std::vector<View> caps;
  SpillPainter spill;
  double x = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int at = static_cast<int>(i);
    // The rectangle is in the canvas's coordinates, whose origin lies 20 px left of the row and 10
    // px above it. A key that starts at 46 in the row is therefore at 66 here.
    if (auto light = litAt(keys, at)) {
      spill.lit.emplace_back(view::Rect{x + kSpillX, kSpillTop, keys[i].width, height}, *light);
    }
    if (i > 0) caps.push_back(view::Gap{gap});
    caps.push_back(EqKeycap{
        .key = keys[i], .height = height, .leftLight = litAt(keys, at - 1), .rightLight = litAt(keys, at + 1)});
    x += keys[i].width + gap;
  }
  // The glow comes first so that the caps are drawn over it. Its negative offsets let it spread
  // outside the row without adding to the row's size.
  return view::Stack{.children = {view::Positioned{.left = -kSpillX,
                                                   .top = -kSpillTop,
                                                   .right = -kSpillX,
                                                   .bottom = -kSpillBottom,
                                                   .child = Painted<SpillPainter>{.painter = spill}},
                                  view::Row{.children = caps, .shrink = true}},
                     .fit = view::StackFit::pass};
}

// Draws the cap pressed or raised according to key.lit. The neighbours' light arrives ready made
// in leftLight and rightLight, so a cap needs to know nothing of its row.
View EqKeycap::build(view::Context&) const {
  const auto k = key;
  const Color lit = k.litColor.value_or(kKeyLight);
  const auto left = leftLight, right = rightLight;
  const double h = height;
  return KeyPress{.key = k, .radius = 9, .face = [k, lit, left, right, h](view::Context&, bool hovered, bool) -> View {
                    // A lit cap has equal insets above and below, a raised one 2 px above and 6
                    // below. In a 32 px cap this moves the glyph's centre from 14 px down to 16,
                    // so the key seems to sink.
                    const view::Insets inset = k.lit ? view::Insets{4, 3, 4, 3} : view::Insets{4, 2, 4, 6};
                    Color ink;
                    if (k.lit) {
                      // Mixed 35 % towards white so that the glyph stands out from the light of
                      // the same colour around it.
                      ink = Color::lerp(lit, Color::white, 0.35);
                    } else {
                      ink = hovered ? Color(eqInk) : kIdleInk;
                      // The tint is mixed in after hover has chosen the base ink, so a tinted key
                      // still responds to the pointer.
                      if (k.tint) ink = Color::lerp(ink, *k.tint, 0.55);
                    }
                    // An unlit cap passes its tint, or nothing. The painter gets it at strength
                    // 0.4, the same share that litAt() gives the neighbours.
                    const std::optional<Color> light = k.lit ? std::optional(lit) : k.tint;
                    const auto shadow = k.lit ? view::Shadow{.color = 0x80000000, .offset = {0, 1}, .blur = 1.5}
                                              : view::Shadow{.color = 0x99000000, .offset = {0, 4}, .blur = 5};
                    return Box{.width = k.width,
                               .height = h,
                               .radius = 9,
                               .shadows = {shadow},
                               .child = view::Stack{
                                   .children = {Painted<KeycapPainter>{.painter = {.pressed = k.lit,
                                                                                   .hovered = hovered,
                                                                                   .litColor = light,
                                                                                   .strength = k.lit ? 1.0 : 0.4,
                                                                                   .spillLeft = left,
                                                                                   .spillRight = right,
                                                                                   .faceInset = inset}},
                                                view::Positioned::fill(Box{.padding = inset,
                                                                           .align = view::Alignment::center(),
                                                                           .child = k.face ? k.face(ink) : View()})},
                                   .fit = view::StackFit::expand}};
                  }};
}

// ---- threshold meter ----

double EqThresholdMeter::thresholdAt(double y) const {
  // Clamping y first holds a drag that leaves the meter at 0 or -60 dB. meterHeight must be above
  // zero, as it divides.
  const double db = -60 * std::clamp(y, 0.0, meterHeight) / meterHeight;
  // Doubling, rounding and halving snaps to 0.5 dB. In a 76 px meter y = 20 gives about -15.79,
  // doubled -31.58, rounded -32, hence -16 dB.
  return std::round(2 * db) / 2;
}

namespace {

// Keeps what the view cannot: the focus handle, whether a drag is on and the last value asked for.
// The callbacks call view() when they run instead of holding the build's reference, so they work
// with the current settings.
class ThresholdState : public view::State<EqThresholdMeter> {
  View build(view::Context&) override {
    const auto& m = view();
    const bool enabled = m.enabled;
    View meter = view::Focusable{
        .onKey = [this](const view::KeyEvent& e) { return key(e); },
        .builder = [this](view::Context&, bool, bool ring) -> View {
          const auto& v = view();
          // A disabled meter loses both live levels but still shows where the threshold stands.
          return withRing(Painted<MeterPainter>{.painter = {.leftDb = v.enabled ? v.leftDb : std::nullopt,
                                                            .rightDb = v.enabled ? v.rightDb : std::nullopt,
                                                            .thresholdDb = v.thresholdDb,
                                                            .enabled = v.enabled},
                                                .size = view::Size{kMeterWidth, v.meterHeight}},
                          ring, 4, 0);
        },
        .enabled = enabled};
    // focus_ is tied to the focusable view inside the listener, so that a press seen here can give
    // it the keyboard.
    meter = view::MouseRegion{
        .cursor = enabled ? view::Cursor::resizeRow : view::Cursor::basic,
        .child = view::PointerListener{.onEvent = [this](const view::PointerEvent& e, view::Point p) { pointer(e, p); },
                                       .child = meter.withHandle(focus_)}};
    meter = fx::FxTip{.text = "Where the band starts to act",
                      .keys = {{"Set", "Drag"}, {"Reset", "Double-click"}},
                      .side = fx::TipSide::top,
                      .child = meter};
    // The caption and the figure are hidden from screen readers, because the Semantics around the
    // column already gives the slider's name and value.
    View column = view::Column{
        .children = {view::Semantics{.hidden = true,
                                     .child = view::Text{"Threshold", eqText(11, {.color = eqInkDim, .weight = 500}),
                                                         view::kSingleLine}},
                     view::Gap{4}, meter, view::Gap{3},
                     view::Semantics{.hidden = true,
                                     .child = Box{.height = 20,
                                                  .align = view::Alignment::center(),
                                                  .child = view::Text{fmtDb(m.thresholdDb) + " dB",
                                                                      eqText(11.5, {.mono = true, .weight = 500}),
                                                                      view::kSingleLine}}}},
        .shrink = true};
    column = Box{.width = kThresholdWidth, .child = column};
    if (!enabled) column = view::Opacity{.opacity = 0.4, .child = column};
    // A disabled meter gets empty step actions, so a reader cannot change what keys and pointer
    // leave alone. The range has to match the limits in set().
    return view::Semantics{
        .role = view::Role::slider,
        .label = m.semanticLabel,
        .value = fmtDb(m.thresholdDb) + " dB",
        .enabled = enabled,
        .range = view::SemanticsRange{.current = m.thresholdDb, .min = -60, .max = 0, .step = kThresholdStep},
        .onIncrease = enabled ? view::Action([this] { set(current() + kThresholdStep); }) : view::Action(),
        .onDecrease = enabled ? view::Action([this] { set(current() - kThresholdStep); }) : view::Action(),
        .child = column};
  }

  // Returns whether the key was used. Releases, other keys and input while disabled give false. A
  // step past the end still gives true although set() then reports nothing, so Up at 0 dB counts
  // as used.
  bool key(const view::KeyEvent& e) {
    if (!view().enabled || e.action == view::KeyAction::up) return false;
    // Steps count from current(), so presses that come faster than rebuilds add up: two Up presses
    // from -30 ask for -29.5 and then -29.
    const double now = current();
    if (e.key == "Up")
      set(now + kThresholdStep);
    else if (e.key == "Down")
      set(now - kThresholdStep);
    else if (e.key == "Page_Up")
      set(now + kThresholdPage);
    else if (e.key == "Page_Down")
      set(now - kThresholdPage);
    else
      return false;
    return true;
  }

  // A primary press moves the threshold to the pointer at once and starts a drag; the second press
  // of a pair resets it instead. The first press of a double-click has thus already moved the
  // threshold when the reset comes.
  void pointer(const view::PointerEvent& e, view::Point local) {
    const auto& m = view();
    if (!m.enabled) return;
    if (e.kind == view::PointerKind::down && e.button == view::Button::primary) {
      requestFocus(focus_);
      if (pairs_.second(context())) {
        // No drag follows a reset, or the slightest movement before the release would replace
        // resetDb with the pointer's position.
        dragging_ = false;
        set(m.resetDb);
        return;
      }
      // Later moves need e.pressed as well as this flag, which covers a release that never cleared
      // it, such as one that came while the meter was disabled.
      dragging_ = true;
      set(m.thresholdAt(local.y));
    } else if (e.kind == view::PointerKind::move && dragging_ && e.pressed) {
      set(m.thresholdAt(local.y));
    } else if (e.kind == view::PointerKind::up || e.kind == view::PointerKind::cancel) {
      dragging_ = false;
    }
  }

  // A new view carries the owner's answer, which may differ from what was asked, so the request is
  // dropped.
  void updated(const EqThresholdMeter&) override { asked_.reset(); }

  /// The threshold as the owner has it, counting what was asked since its last rebuild.
  double current() const { return asked_.value_or(view().thresholdDb); }

  // Clamps first and then reports real changes only: a drag within the same 0.5 dB step, or a key
  // at the end of the range, calls nothing.
  void set(double v) {
    const double next = std::clamp(v, -60.0, 0.0);
    if (next == current() || !view().onChanged) return;
    // Stored before the call: if the owner rebuilds inside onChanged, updated() must find the
    // request and clear it, while storing it afterwards would leave an old one behind.
    asked_ = next;
    view().onChanged(next);
  }

  view::Handle<> focus_;
  bool dragging_ = false;
  std::optional<double> asked_;
  PressPairs pairs_;
};

// Follows the threshold's state but tracks hover itself, takes keys and focus through EqPress, and
// passes on a request even when it equals the present level.
class PreampState : public view::State<EqPreampSlider> {
  View build(view::Context&) override {
    const auto& s = view();
    const double level = s.levelDb;
    const bool automatic = s.automatic;
    const double w = s.width;
    // Built outside the press and captured by its face callback, which ignores the flags EqPress
    // offers because hot_ drives the painter. The position is a share of the 24 dB span: 0 dB lies
    // at 0.5 and +6 dB at 0.75.
    View face = view::MouseRegion{
        .onEnter = [this] { setHot(true); },
        .onExit = [this] { setHot(false); },
        .child =
            view::PointerListener{
                .onEvent = [this](const view::PointerEvent& e, view::Point p) { pointer(e, p); },
                .child = Painted<SliderPainter>{
                    .painter = {.position = std::clamp((level + kPreampRange) / (2 * kPreampRange), 0.0, 1.0),
                                .automatic = automatic,
                                .hot = hot_},
                    .size = view::Size{w, kPreampHeight},
                    .ignorePointer = false}}};
    // No onTap is given, since the listener inside handles presses and needs their position. The
    // Semantics below supplies the slider's role, value and steps.
    View press = EqPress{.face = [face](view::Context&, bool, bool) { return face; },
                         .radius = 8,
                         .onKey = [this](const view::KeyEvent& e) { return key(e); },
                         .focus = focus_,
                         .focusable = true,
                         .ringInset = 0,
                         .cursor = view::Cursor::resizeColumn,
                         .announce = false};
    return view::Semantics{
        .role = view::Role::slider,
        .label = automatic ? "Preamp level, set by Auto" : "Preamp level",
        .value = fmtDb(level) + " dB",
        .range = view::SemanticsRange{.current = level, .min = -kPreampRange, .max = kPreampRange, .step = kPreampStep},
        .onIncrease = [this] { ask(current() + kPreampStep); },
        .onDecrease = [this] { ask(current() - kPreampStep); },
        .child = press};
  }

  KeyResult key(const view::KeyEvent& e) {
    if (e.action == view::KeyAction::up) return KeyResult::ignored;
    const double now = current();
    if (e.key == "Right" || e.key == "Up")
      ask(now + kPreampStep);
    else if (e.key == "Left" || e.key == "Down")
      ask(now - kPreampStep);
    else if (e.key == "Page_Up")
      ask(now + kPreampPage);
    else if (e.key == "Page_Down")
      ask(now - kPreampPage);
    else
      return KeyResult::ignored;
    return KeyResult::handled;
  }

  // The meter's press, drag and double-press pattern, read from the horizontal position and with 0
  // dB as the reset level.
  void pointer(const view::PointerEvent& e, view::Point local) {
    if (e.kind == view::PointerKind::down && e.button == view::Button::primary) {
      requestFocus(focus_);
      if (pairs_.second(context())) {
        dragging_ = false;
        ask(0);
        return;
      }
      dragging_ = true;
      ask(view().levelAt(local.x));
    } else if (e.kind == view::PointerKind::move && dragging_ && e.pressed) {
      ask(view().levelAt(local.x));
    } else if (e.kind == view::PointerKind::up || e.kind == view::PointerKind::cancel) {
      dragging_ = false;
    }
  }

  void updated(const EqPreampSlider&) override { asked_.reset(); }

  /// The level as the controller has it, counting what was asked since the last rebuild (within its range).
  double current() const { return asked_.value_or(view().levelDb); }

  // Clamps only the remembered level, from which the next step counts; onSet gets the request as
  // it stands. Page_Up at 12 dB passes 15 on while asked_ holds 12.
  void ask(double db) {
    if (!view().onSet) return;
    asked_ = std::clamp(db, -kPreampRange, kPreampRange);
    view().onSet(db);
  }

  void setHot(bool inside) {
    // Leaves out the rebuild when hover has not changed.
    if (hot_ != inside) setState([&] { hot_ = inside; });
  }

  view::Handle<> focus_;
  std::optional<double> asked_;
  bool hot_ = false;
  bool dragging_ = false;
  PressPairs pairs_;
};

}  // namespace

std::shared_ptr<view::StateBase> EqThresholdMeter::createState() const { return std::make_shared<ThresholdState>(); }

double EqPreampSlider::levelAt(double x) const {
  // The travel starts 7 px in from either end, so width must be more than 14. At width 200, x = 7
  // gives -12 dB, x = 100 gives 93 / 186 = 0.5 and so 0 dB, and x = 193 gives +12.
  return std::clamp((x - 7) / (width - 14), 0.0, 1.0) * 2 * kPreampRange - kPreampRange;
}

std::shared_ptr<view::StateBase> EqPreampSlider::createState() const { return std::make_shared<PreampState>(); }

}  // namespace eq::ui
