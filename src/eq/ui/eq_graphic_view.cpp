/*
 * Draws the graphic equalizer's sliders and the row of gains and frequencies that goes with them.
 * Pointer, key and accessibility input to a slider all end in its gain(), which bounds the value
 * with sliderGain and stores a copy of the band through the panel, and typed values take the same
 * bounds. The focused slider is kept in the panel, not in the slider, so the value row can
 * highlight the same band. Sliders and values both compare against the saved gains to mark what
 * has been changed.
 */
#include "eq/ui/eq_graphic_view.hpp"

#include <algorithm>
#include <cmath>

#include "base/clock.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_value_text.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

constexpr base::Duration kDoublePress{350};
constexpr double kStep = 0.5;
constexpr double kFineStep = 0.1;
constexpr double kPageStep = 3;
// Gains closer than this count as equal, so tiny floating-point differences do not mark a band as
// changed.
constexpr double kSavedApart = 0.001;
constexpr view::Color kFocusedValueGround = 0xFF2A2340;

/// The saved gain of band `index` when it differs from the gain now.
std::optional<double> savedGain(const EqViewModel& vm, int index) {
  // The saved list may be absent or shorter than the bands; a band without a saved partner counts
  // as unchanged.
  if (!vm.saved || index >= int(vm.saved->size())) return std::nullopt;
  const double saved = (*vm.saved)[size_t(index)].gain;
  if (std::abs(saved - vm.bands[size_t(index)].gain) <= kSavedApart) return std::nullopt;
  return saved;
}

std::string gainValue(double hz, double gain) { return isoLabel(hz) + " Hz, " + fmtDb(gain) + " dB"; }

// Keeps the drag flag and the time of the last press for one slider. The gain is read from the
// view model for drawing and from the panel for editing.
class EqGraphicSliderState : public view::State<EqGraphicSlider> {
 protected:
  view::View build(view::Context&) override {
    const auto& v = view();
    const auto* shown = v.shown();
    if (!shown) return {};
    const auto& vm = *v.vm;
    const auto& band = *shown;
    const int count = int(vm.bands.size());
    const double w = sliderWidth(count);
    // The column takes the full height of the plot, the same height that at() uses to turn a
    // pointer position into decibels.
    const auto size = v.panel->plotSize();
    const auto saved = savedGain(vm, v.index);
    const bool focused = v.panel->focusedSlider() == v.index;
    const double s = vm.scale;
    auto* self = this;
    const std::string label = isoLabel(band.freq) + " Hz";
    return view::Box{
        .width = w,
        .height = size.height,
        .child = view::Semantics{
            .role = view::Role::slider,
            .label = label,
            .value = gainValue(band.freq, band.gain),
            .range = view::SemanticsRange{.current = band.gain, .min = -s, .max = s, .step = kStep},
            .onIncrease = [self] { self->nudge(kStep); },
            .onDecrease = [self] { self->nudge(-kStep); },
            .actions = {},
            .child =
                view::MouseRegion{
                    .cursor = view::Cursor::resizeRow,
                    .child = view::PointerListener{
                        .onEvent = [self](const view::PointerEvent& e, view::Point) { self->pointer(e); },
                        .child = view::View(
                                     view::Focusable{
                                         .onKey = [self](const view::KeyEvent& e) { return self->key(e); },
                                         .builder =
                                             [painter = SliderColumnPainter{.gainDb = band.gain,
                                                                            .rangeDb = vm.range,
                                                                            .thumbSize = count == 31 ? 14.0 : 18.0,
                                                                            .savedDb = saved,
                                                                            .active = vm.eq->on(),
                                                                            .modified = saved.has_value(),
                                                                            .focused = focused}](view::Context&, bool,
                                                                                                 bool) {
                                               // The painter was captured by value with everything
                                               // it draws, so this builder does not go back to the
                                               // view model.
                                               return view::View(Painted<SliderColumnPainter>{.painter = painter});
                                             },
                                         .onFocusChange =
                                             [self](bool on) {
                                               // Reports both gaining and losing focus, with the
                                               // index, so the panel can tell which slider the
                                               // notice is about.
                                               self->view().panel->focusGraphic(self->view().index, on);
                                             },
                                     })
                                     .withHandle(focus_)}}}};
  }

 private:
  // The slider's one way to store a gain. Callers may pass values beyond the scale, since
  // sliderGain bounds them here, and a band that is gone is left alone.
  void gain(double db) {
    auto* panel = view().panel;
    const auto band = panel->bandAt(view().index);
    if (!band) return;
    panel->setBand(view().index, band->copyWith({.gain = sliderGain(db, panel->eq().scale())}));
  }
  void nudge(double by) {
    if (const auto band = view().panel->bandAt(view().index)) gain(band->gain + by);
  }
  void at(view::Point global, bool fine) {
    auto* panel = view().panel;
    const double y = panel->plotLocal(global).y;
    const double step = fine ? kFineStep : kStep;
    // Snaps to the nearest step: a pointer at 3.37 dB gives 3.5, or 3.4 with Shift. The rounding
    // to tenths in sliderGain then clears the floating-point remainder of multiplying by 0.1.
    gain(std::round(eqDbAt(y, eqRange(panel->eq().scale()), panel->plotSize().height) / step) * step);
  }
  void pointer(const view::PointerEvent& e) {
    switch (e.kind) {
      case view::PointerKind::down: {
        if (e.button != view::Button::primary) return;
        // The handle may have no element, or the element no focus node, so both are tested before
        // focus is requested.
        if (auto* element = focus_.element(); element && element->focusNode()) element->focusNode()->request();
        const auto time = base::now();
        // A second press within 350 ms resets the gain to 0. Clearing the drag flag keeps moves
        // made while the button is still down from overwriting that zero, and clearing the time
        // makes a third quick press count as a first one.
        if (lastPress_ && time - *lastPress_ < kDoublePress) {
          gain(0);
          dragging_ = false;
          lastPress_.reset();
          return;
        }
        lastPress_ = time;
        dragging_ = true;
        // The press itself sets the gain, so the thumb jumps to the pointer without waiting for a
        // move. The first press of a double press does this too, before the second one sets 0.
        at(e.position, e.modifiers.shift);
        break;
      }
      case view::PointerKind::move:
        if (dragging_) at(e.position, e.modifiers.shift);
        break;
      case view::PointerKind::up:
      case view::PointerKind::cancel:
        // No setState is needed, as the drag flag does not affect what build draws.
        dragging_ = false;
        break;
      default:
        break;
    }
  }
  bool key(const view::KeyEvent& e) {
    // Key repeats pass, so holding an arrow keeps moving the gain. Shift is let through too,
    // because sliderKeyGain reads it as the fine step.
    if (e.action == view::KeyAction::up || e.modifiers.control || e.modifiers.alt) return false;
    const auto band = view().panel->bandAt(view().index);
    if (!band) return false;
    const auto wanted = sliderKeyGain(band->gain, e);
    if (!wanted) return false;
    // Returns true even when the bounds leave the gain where it was, so a key at the end of the
    // scale still counts as handled.
    gain(*wanted);
    return true;
  }

  view::Handle<> focus_;
  bool dragging_ = false;
  std::optional<base::TimePoint> lastPress_;
};

}  // namespace

// More bands get narrower columns: 10 bands give 44 px, 15 give 38 and 31 give 24.
double sliderWidth(int count) { return count >= 31 ? 24 : count >= 15 ? 38 : 44; }

// The result is not bounded: 11.8 plus a page step is 14.8 even at scale 12, and the caller must
// pass it through sliderGain. Shift refines the arrows but not the page keys.
std::optional<double> sliderKeyGain(double gain, const view::KeyEvent& event) {
  const double step = event.modifiers.shift ? kFineStep : kStep;
  const auto& key = event.key;
  if (key == "Up" || key == "Right") return gain + step;
  if (key == "Down" || key == "Left") return gain - step;
  if (key == "Page_Up") return gain + kPageStep;
  if (key == "Page_Down") return gain - kPageStep;
  if (key == "0" || key == "KP_0" || key == "Delete" || key == "BackSpace") return 0.0;
  return std::nullopt;
}

double sliderGain(double db, int scale) { return std::clamp(r1(db), -double(scale), double(scale)); }

std::shared_ptr<view::StateBase> EqGraphicSlider::createState() const { return base::make<EqGraphicSliderState>(); }

// Lays out one editable value per band, placed by the plot's own frequency mapping. The callbacks
// keep a pointer to the panel, so the panel must outlive the returned view.
view::View graphicValues(EqPanelState& panel, const std::shared_ptr<const EqViewModel>& vm) {
  const int count = int(vm->bands.size());
  const bool many = count >= 31;
  const double width = count >= 31 ? 48 : count >= 15 ? 46 : 52;
  const double plotWidth = panel.plotSize().width;
  std::vector<view::View> entries;
  auto* state = &panel;
  for (int i = 0; i < count; ++i) {
    const auto& band = vm->bands[size_t(i)];
    const bool changed = savedGain(*vm, i).has_value();
    const bool focused = panel.focusedSlider() == i;
    std::string shown = fmtDb(band.gain);
    // Shortens whole numbers to save room with many bands, so a text ending in .0 loses those two
    // characters. The exact gain still goes to the editor as its value.
    if (many && shown.ends_with(".0")) shown.resize(shown.size() - 2);
    // With 31 bands the values are wider than the columns, so they alternate between two lines:
    // even indexes start at 2 and odd ones at 17, just below the first line's 16 px with a 1 px
    // overlap.
    const double valueTop = many ? (i % 2 == 1 ? 17 : 2) : 8;
    const double valueHeight = many ? 16 : 20;
    // Centres the value on its band's frequency, so it lines up with the plot only while both use
    // the same width.
    const double left = eqX(band.freq, plotWidth) - width / 2;
    entries.push_back(
        view::View(view::Positioned{.left = left,
                                    .top = valueTop,
                                    .width = width,
                                    .height = valueHeight,
                                    .child = view::Box{.fill = focused ? kFocusedValueGround : view::Color::transparent,
                                                       .radius = 4,
                                                       .child = EqValueText{.displayText = shown,
                                                                            .value = band.gain,
                                                                            .onChanged =
                                                                                [state, i](double typed) {
                                                                                  // Typing can finish after the band has changed or
                                                                                  // gone, so the band is looked up again and the gain
                                                                                  // is applied to its present settings.
                                                                                  const auto now = state->bandAt(i);
                                                                                  if (!now) return;
                                                                                  state->setBand(
                                                                                      i,
                                                                                      now->copyWith(
                                                                                          {.gain = sliderGain(
                                                                                               typed,
                                                                                               state->eq().scale())}));
                                                                                },
                                                                            .semanticLabel =
                                                                                gainValue(band.freq, band.gain) +
                                                                                ". Double-click to type a value",
                                                                            .fontSize = many ? 10.0 : 12.0,
                                                                            .height = valueHeight,
                                                                            .editWidth = 52,
                                                                            .editFontSize = 12.0,
                                                                            .textColor =
                                                                                changed ? eqModified : eqInk}}})
            .keyed("v" + std::to_string(i)));
    // With 31 bands every second frequency is left out, which leaves 16 labels, from indexes 0, 2
    // and so on to 30.
    if (many && i % 2 == 1) continue;
    // The labels start below the values in both layouts: at 34 under the two lines, which end at
    // 33, or at 8 + 20 + 5 = 33 under the single line.
    const double labelTop = many ? 34 : valueTop + valueHeight + 5;
    // Widening the box by 20 px on each side keeps its centre on the band while giving the
    // unwrapped text more room.
    entries.push_back(view::Positioned{
        .left = left - 20,
        .top = labelTop,
        .width = width + 40,
        .child = view::Box{
            .align = view::Alignment::topCenter(),
            .child = view::Text{
                isoLabel(band.freq), eqText(many ? 9.5 : 11, {.color = eqInkDim, .mono = true}), {.wrap = false}}}});
  }
  return view::Box{.width = plotWidth, .height = 46, .child = view::Stack{.children = std::move(entries)}};
}

}  // namespace eq::ui
