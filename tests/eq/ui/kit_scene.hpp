// One scene with every control of the equalizer's kit in its states, for pictures and for walking it with the
// keyboard: the headless picture test and the real window's test show the same.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "eq/eq_band.hpp"
#include "eq/eq_numbers.hpp"
#include "eq/ui/eq_keys.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_knob.hpp"
#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_value_text.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/inline_name.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/text.hpp"

namespace eq::ui::testing {

/// What the scene's controls change, as the panel's controller would hold it.
class SceneState : public base::ChangeNotifier {
 public:
  // Both the value of the loud switch in HEADER and what enables the first bypass button beside
  // it. Turning it off greys out no other section: they take nothing from this field.
  bool on = true;
  // Written by the first bypass button's hold callback. The button gets it twice: as a value when
  // it is built, and through bypassedNow as it stands at that moment.
  bool bypassed = false;
  // Holds 12 or 24, the two options of the Scale segment. The slider columns in METERS use a
  // literal eqRange(12), so they keep their range when this changes.
  int scale = 12;
  // Decibels within the gain knob's -24 to 24.
  double gain = 4.5;
  // In hertz, 20 to 20000. The start value sits exactly where the readout changes unit: 1000
  // passes the >= 1000 test and is shown as 1 kHz, while 999 would be shown in Hz.
  double frequency = 1000;
  // Shown on a logarithmic knob from 0.1 to 18, so it has to stay above zero.
  double q = 1.41;
  // Moves with the first threshold meter only; the disabled one beside it has a fixed -40.
  double threshold = -24;
  // Shared by two controls, the value text in KNOBS and the first slider in METERS, so an edit in
  // one shows in the other. The slider stores half decibels within ±12; the value text stores what
  // it is given.
  double preamp = -3.5;
  // Cleared by either way of setting the preamp by hand. No control in the scene sets it to true;
  // the second preamp slider shows that state with a literal instead.
  bool automatic = false;
  // Each value the first bypass button passed to its hold callback, oldest first: one press and
  // release adds true, then false. The scene only appends, so a reader that wants a fresh record
  // clears it first.
  std::vector<bool> holds;
  // Runs the edit at once and notifies afterwards. The order matters: listeners build from the
  // fields, so notifying first would show the old values. Since fn has finished when this returns,
  // callers may capture their locals by reference. Put fields that belong together in one call, so
  // that no build sees half an edit. It notifies even if fn changed nothing, and fn must not be
  // empty, as calling an empty std::function throws.
  void change(const std::function<void()>& fn) {
    fn();
    notifyListeners();
  }
};

// The small heading style shared by all sections, kept to a single line.
inline view::View caption(const std::string& text) { return view::Text{text, eqCaps(), view::kSingleLineLeft}; }

// Stacks the caption 10 above a row of the items. The gap argument is the space between items, not
// the one below the caption. Items are taken by value and moved into the row, so a caller passing
// a named vector keeps its own copy.
inline view::View section(const std::string& title, std::vector<view::View> items, double gap = 14) {
  return view::Column{
      .children = {caption(title),
                   view::Row{
                       .children = std::move(items), .gap = gap, .cross = view::CrossAxis::center, .shrink = true}},
      .gap = 10,
      .cross = view::CrossAxis::start,
      .shrink = true};
}

// Builds the whole scene from the state and routes edits back into it: a control gets its value
// from s, its callback calls change, and the notification makes Listen build again with the new
// values. The caller keeps its own pointer to read or set the same state. It must not be null,
// since the builder dereferences it.
inline view::View kitScene(const std::shared_ptr<SceneState>& s) {
  // The builder and the callbacks copy the shared pointer, so the state lives as long as any of
  // them, even if the caller drops its own.
  return view::Listen{
      .notifier = s, .builder = [s](view::Context&) -> view::View {
        using view::View;
        // Makes a key's face: a function from a colour to a view, so the key chooses the colour
        // and the label follows its state.
        const auto text = [](const std::string& t) {
          // The string is copied into the inner function, which outlives this call; capturing the
          // parameter by reference would leave it dangling once the face is drawn.
          return
              [t](view::Color c) { return View(view::Text{t, eqText(12, {.color = c, .mono = true, .weight = 600})}); };
        };
        // The same kind of face with a shape in place of a label, again coloured by the key. The
        // glyphs in MARKS have a fixed ink instead.
        const auto glyph = [](EqShape shape) {
          return [shape](view::Color c) { return View(ShapeGlyph{.shape = shape, .width = 16, .color = c}); };
        };
        std::vector<View> glyphs;
        // One glyph for each entry of kEqShapes, so a shape added there appears in the scene
        // without a change here.
        for (auto shape : kEqShapes) glyphs.push_back(ShapeGlyph{.shape = shape, .width = 22, .color = eqInk});

        // The first bypass button and first switch are live, as is the Scale segment; the others
        // hold one state each and ignore input. The button needs bypassedNow because a press and
        // its release can both arrive before the next build, when the bypassed value it was built
        // with is still the old one.
        View header =
            section("HEADER",
                    {EqBypassButton{
                         .bypassed = s->bypassed,
                         .enabled = s->on,
                         .hold = [s](bool down) { s->change([&] { s->holds.push_back(down), s->bypassed = down; }); },
                         .bypassedNow = [s] { return s->bypassed; }},
                     EqBypassButton{.bypassed = true, .hold = [](bool) {}},
                     EqSwitch{.value = s->on,
                              .onChanged = [s](bool v) { s->change([&] { s->on = v; }); },
                              .semanticLabel = "Equalizer on",
                              .loud = true},
                     EqSwitch{.value = false, .onChanged = [](bool) {}, .semanticLabel = "Equalizer off", .loud = true},
                     EqSwitch{.value = true,
                              .onChanged = [](bool) {},
                              .semanticLabel = "Headphone correction on",
                              .trackWidth = 32,
                              .trackHeight = 18,
                              .knobDiameter = 12},
                     EqSeg<int>{.options = {{.value = 12, .label = "±12"}, {.value = 24, .label = "±24"}},
                                .selected = s->scale,
                                .onChanged = [s](int v) { s->change([&] { s->scale = v; }); },
                                .semanticLabel = "Scale",
                                .style = {.optionHeight = 22, .fontSize = 11.5, .mono = true}}});

        // Nothing here is stored: the actions are empty, and the Mode choice stays on Static
        // whatever is picked. The Unavailable pill gets no onTap, which is how a pill without an
        // action is shown.
        View buttons = section("BUTTONS", {EqPillButton{.label = "Make 10 graphic bands",
                                                        .onTap = [] {},
                                                        .background = 0xFF7C5CFF,
                                                        .border = 0xFF9D85FF,
                                                        .textColor = 0xFFFFFFFF},
                                           EqPillButton{.label = "Back to Parametric", .onTap = [] {}},
                                           EqPillButton{.label = "Unavailable"},
                                           EqIconButton{.icon = fx::namedIcon("headphones"),
                                                        .onTap = [] {},
                                                        .semanticLabel = "Headphones",
                                                        .tooltip = "Headphone correction"},
                                           EqQuietButton{.label = "Back to the output in use", .onTap = [] {}},
                                           EqChoice<bool>{.caption = "Mode",
                                                          .options = {{false, "Static", "Static: always applied"},
                                                                      {true, "Dynamic", "Dynamic: follows the level"}},
                                                          .selected = false,
                                                          .onChanged = [](bool) {},
                                                          .width = 150.0}});

        // A menu with fixed content. Stretching across makes both lines and the hairline fill the
        // box's inner width. The name field accepts any name by returning true, and the name goes
        // nowhere.
        View lines = view::Box{
            .width = 220,
            .padding = view::Insets::all(6),
            .fill = 0xFF16161B,
            .radius = 10,
            .border = {1, 0xFF26262E},
            .child = view::Column{
                .children = {MenuLine{.content = view::Text{"Flat", eqText(13, {.weight = 500})},
                                      .onTap = [] {},
                                      .selected = true,
                                      .semanticLabel = "Flat"},
                             MenuLine{.content = view::Text{"Rock", eqText(13, {.weight = 500})},
                                      .onTap = [] {},
                                      .semanticLabel = "Rock"},
                             EqHairline{},
                             view::Box{.padding = view::Insets::horizontal(6),
                                       .child = fx::InlineName{.text = "My preset 1",
                                                               .label = "New preset name",
                                                               .onDone = [](const std::string&) { return true; },
                                                               .onCancel = [] {},
                                                               .style = eqText(13, {.weight = 500})}}},
                .cross = view::CrossAxis::stretch,
                .shrink = true}};

        std::vector<View> marks{EqDot{.color = eqLive, .diameter = 8}, EqDot{.color = 0xFFFF7A59, .diameter = 8},
                                DashSwatch{.color = eqViolet}, DashSwatch{.color = eqDisabled}};
        // The shapes follow the two dots and two dashes, in kEqShapes order.
        for (auto& g : glyphs) marks.push_back(g);
        View menus = view::Row{.children = {lines, section("MARKS", marks, 10)},
                               .gap = 24,
                               .cross = view::CrossAxis::start,
                               .shrink = true};

        // Gain, Freq, Q and the preamp text are live; Range is disabled and fixed. On the
        // logarithmic knobs the step is a ratio: 2^(1/12) is a semitone, about 1.0595, so twelve
        // of them double the frequency. Freq picks its number and its unit with the same >= 1000
        // test; change both together or the readout will be off by a factor of 1000.
        View knobs = section(
            "KNOBS",
            {EqKnob{.label = "Gain",
                    .value = s->gain,
                    .min = -24,
                    .max = 24,
                    .valueText = fmtDb(s->gain),
                    .unit = "dB",
                    .onChanged = [s](double v) { s->change([&] { s->gain = v; }); },
                    .semanticLabel = "Band 1 gain",
                    .step = 0.5,
                    .origin = 0.0},
             EqKnob{
                 .label = "Freq",
                 .value = s->frequency,
                 .min = 20,
                 .max = 20000,
                 .resetValue = 1000,
                 .valueText = s->frequency >= 1000 ? fixedNumber(s->frequency / 1000, 2) : fixedNumber(s->frequency, 0),
                 .unit = s->frequency >= 1000 ? "kHz" : "Hz",
                 .onChanged = [s](double v) { s->change([&] { s->frequency = v; }); },
                 .semanticLabel = "Band 1 frequency",
                 .logarithmic = true,
                 .step = std::pow(2.0, 1.0 / 12),
                 .frequencyInput = true,
                 .snap = snapFreq},
             EqKnob{.label = "Q",
                    .value = s->q,
                    .min = 0.1,
                    .max = 18,
                    .resetValue = 0.71,
                    .valueText = fixedNumber(s->q, 2),
                    .onChanged = [s](double v) { s->change([&] { s->q = v; }); },
                    .semanticLabel = "Band 1 Q",
                    .logarithmic = true,
                    .step = 1.05},
             EqKnob{.label = "Range",
                    .value = 6,
                    .min = 0,
                    .max = 24,
                    .valueText = "6.0",
                    .unit = "dB",
                    .semanticLabel = "Band 1 range",
                    .enabled = false},
             EqValueText{.displayText = fmtDb(s->preamp),
                         .value = s->preamp,
                         .onChanged = [s](double v) { s->change([&] { s->preamp = v, s->automatic = false; }); },
                         .semanticLabel = "Preamp",
                         .unit = "dB",
                         .height = 24,
                         .background = 0xFF16161B}});

        // Unlit but tinted: litAt gives such a key its tint at reduced opacity, so it still glows
        // faintly. Lit and toggled are separate fields, one for the look and one for the reported
        // state, and are set to agree by hand.
        const EqKey on{.semanticLabel = "Band 1 on",
                       .onTap = [](view::Context&) {},
                       .face = text("ON"),
                       .lit = false,
                       .tint = 0xFFFF5A5A,
                       .toggled = false,
                       .width = 44};
        // Lit in its own colour. It stands between the other two in the row, so its light on a
        // neighbour can be seen on both sides.
        const EqKey solo{.semanticLabel = "Solo band 1",
                         .onTap = [](view::Context&) {},
                         .face = text("S"),
                         .lit = true,
                         .litColor = eqLive,
                         .toggled = true,
                         .width = 36};
        // Neither lit nor tinted, so it gives no light itself and shows only what reaches it from
        // the solo key.
        const EqKey dyn{.semanticLabel = "Dynamics", .onTap = [](view::Context&) {}, .face = text("DYN"), .width = 50};
        // The same key type in its two containers, a keycap row and plain keys. Each key has a
        // tap, though an empty one, because a key without a tap takes no focus and would be
        // skipped when walking the scene by keyboard.
        View keys = section("KEYS",
                            {EqKeycapRow{.keys = {on, solo, dyn}}, EqKeys{.keys = {{.semanticLabel = "Slope 24 dB",
                                                                                    .onTap = [](view::Context&) {},
                                                                                    .face = text("24"),
                                                                                    .lit = true,
                                                                                    .litColor = eqViolet,
                                                                                    .width = 40},
                                                                                   {.semanticLabel = "Shape",
                                                                                    .onTap = [](view::Context&) {},
                                                                                    .face = glyph(EqShape::bell),
                                                                                    .width = 40},
                                                                                   {.semanticLabel = "Delete band",
                                                                                    .onTap = [](view::Context&) {},
                                                                                    .face = text("DEL"),
                                                                                    .width = 44}}}},
                            28);

        // Wraps a slider column's painter in a fixed 28 × 140 drawing. It has no callbacks, so
        // these columns are pictures of states and do not respond to input.
        const auto column = [](SliderColumnPainter p) {
          return View(Painted<SliderColumnPainter>{.painter = p, .size = view::Size{28, 140}});
        };
        // The first threshold meter is live, the second disabled with only a left level. The four
        // columns then show a plain boost, a modified cut with a saved value, a focused one and an
        // inactive one with a smaller thumb.
        View meters = section(
            "METERS",
            {EqThresholdMeter{.leftDb = -9.0,
                              .rightDb = -31.0,
                              .thresholdDb = s->threshold,
                              .onChanged = [s](double v) { s->change([&] { s->threshold = v; }); },
                              .semanticLabel = "Band 1 threshold"},
             EqThresholdMeter{
                 .enabled = false, .leftDb = -9.0, .thresholdDb = -40, .semanticLabel = "Band 2 threshold"},
             column({.gainDb = 6, .rangeDb = eqRange(12), .thumbSize = 18}),
             column({.gainDb = -4, .rangeDb = eqRange(12), .thumbSize = 18, .savedDb = 2.0, .modified = true}),
             column({.gainDb = 9, .rangeDb = eqRange(12), .thumbSize = 18, .focused = true}),
             column({.gainDb = 3, .rangeDb = eqRange(12), .thumbSize = 14, .active = false}),
             view::Column{.children = {EqPreampSlider{.levelDb = s->preamp,
                                                      .onSet =
                                                          [s](double v) {
                                                            // Level and automatic change in one call, so the
                                                            // next build shows the new level already as set by
                                                            // hand.
                                                            s->change([&] {
                                                              // Rounds to the nearest half decibel, then clamps:
                                                              // -3.3 doubles to -6.6, rounds to -7 and gives -3.5.
                                                              // The clamp is needed because the slider can ask for
                                                              // a level past its end: 12.5 from a key press at +12
                                                              // becomes 12. Both limits are themselves on the
                                                              // half-decibel grid, so a clamped level is too.
                                                              s->preamp =
                                                                  std::clamp(std::round(v * 2) / 2, -12.0, 12.0);
                                                              s->automatic = false;
                                                            });
                                                          },
                                                      .automatic = s->automatic},
                                       EqPreampSlider{.levelDb = 4.5, .onSet = [](double) {}, .automatic = true},
                                       Painted<Meter>{.painter = {.valueDb = -4.2,
                                                                  .targetDb = -6.5,
                                                                  .active = true,
                                                                  .trackColor = 0xFF24242C,
                                                                  .markColor = 0xFF4A4A56,
                                                                  .fillColor = 0xFF7C5CFF},
                                                      .size = view::Size{200, 14}}},
                          .gap = 12,
                          .cross = view::CrossAxis::start,
                          .shrink = true}},
            18);

        // The sections run from top to bottom in the order listed, at their natural size from the
        // top left corner, with the fill covering the rest.
        return view::Box{.padding = view::Insets::all(28),
                         .align = view::Alignment::topLeft(),
                         .fill = 0xFF0E0E12,
                         .child = view::Column{.children = {header, buttons, menus, knobs, keys, meters},
                                               .gap = 26,
                                               .cross = view::CrossAxis::start,
                                               .shrink = true}};
      }};
}

}  // namespace eq::ui::testing
