/*
 * Builds the strip that edits one band: knobs for its filter on the left, keys and choices in the
 * centre, then a threshold meter and the knobs for its dynamics. Everything is drawn from the view
 * model's copy of the band, while an edit goes through `Put`, which reads the band stored at that
 * moment, changes a copy and hands it to the panel. The views therefore keep no band of their own.
 * The functions ahead of the inspector round and clamp what the knobs report, or fill the two
 * menus when they are opened. Level readings take a separate path, through a listener around the
 * threshold meter.
 */
#include "eq/ui/eq_band_inspector.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "eq/eq_controller.hpp"
#include "eq/ui/eq_keys.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_knob.hpp"
#include "eq/ui/eq_style.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/tip.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

// Ascending, because `nearestSlope` settles a tie for the earlier entry and the menu lists them in
// this order. The slope knob's limits repeat the first and last entry, and its step of 2 matches
// the doubling from one to the next.
constexpr int kSlopes[] = {12, 24, 48, 96};
constexpr double kCentreWidth = 400;
constexpr view::Color kFrame = 0xFF141418;
constexpr view::Color kFrameBorder = 0xFF24242C;
constexpr view::Color kDivider = 0xFF26262E;
constexpr view::Color kOnLight = 0xFF5BE38F;
constexpr view::Color kOffTint = 0xFFFF4A3D;
constexpr view::Color kCurrentMark = 0xFF6FCF97;
constexpr view::Color kCurrentGlyph = 0xFFC9BCFF;
constexpr view::Color kOtherMark = 0xFF5E5E6A;

/// The band stored now at `index`, and a change of it handed back to the panel.
struct Put {
  // Not owned. `Put` is copied into callbacks that run long after the view is built, so the panel
  // must outlive every view and menu entry made here.
  EqPanelState* panel;
  int index;
  std::optional<EqBand> now() const { return panel->bandAt(index); }
  // The change is applied to the band as stored at the time of the call, not as last drawn, so an
  // edit of one field doesn't bring back older values of the others. With no band at the index any
  // more, nothing happens.
  void operator()(const std::function<EqBand(const EqBand&)>& change) const {
    if (const auto band = now()) panel->setBand(index, change(*band));
  }
};

// The full wording for `semanticLabel`; the option itself shows the shorter `labelOf` text.
std::string placeLabel(EqPlace place) {
  switch (place) {
    case EqPlace::both:
      return "Both channels";
    case EqPlace::left:
      return "Left only";
    case EqPlace::right:
      return "Right only";
    case EqPlace::mid:
      return "Mid";
    case EqPlace::side:
      return "Side";
  }
  // Reached only by a value outside the listed places; the switch has no default, so a compiler
  // can warn when a new place is left out.
  return "Both channels";
}

// Gives the number alone: the caller adds Hz or kHz and must switch at the same 1000. 440.4 gives
// "440", 2500 gives "2.50" and 12500 gives "12.5".
std::string freqText(double hz) {
  if (hz < 1000) return fmt::format("{}", std::lround(hz));
  return hz < 10000 ? fmt::format("{:.2f}", hz / 1000) : fmt::format("{:.1f}", hz / 1000);
}

// Changes precision at 10 ms like `attackFor`, so a stored attack shows in full: 7.3 as "7.3", 24
// as "24".
std::string msText(double ms) { return ms >= 10 ? fmt::format("{}", std::lround(ms)) : fmt::format("{:.1f}", ms); }

// Both states are 9 px wide, a filled dot or an empty ring, so the menu labels line up whichever
// entry is current.
view::View marker(bool current) {
  return view::Box{.width = 9,
                   .height = 9,
                   .fill = current ? kCurrentMark : view::Color::transparent,
                   .circle = true,
                   .border = {.width = current ? 0.0 : 1.0, .color = kOtherMark}};
}

// With the 400 px centre column and the threshold meter, the room left in the frame holds a cut's three knobs
// (58 + 58 + 70 px) on either side only with the dividers this close and the knobs side by side.
view::View divider() {
  // Takes 13 px of the row in all: the line and 6 px on either side.
  return view::Box{.width = 1, .height = 84, .margin = view::Insets::horizontal(6), .fill = kDivider};
}

}  // namespace

// Distance is measured as a ratio, to suit the knob's logarithmic scale. For 34 the ratio to 48
// (1.41) is slightly smaller than the one from 24 (1.42), so the result is 48, although 24 is
// nearer by plain difference. Zero, a negative value or NaN never compares as nearer and leaves
// 12.
int nearestSlope(double value) {
  int best = kSlopes[0];
  double distance = INFINITY;
  for (int slope : kSlopes) {
    const double d = std::abs(std::log(value / slope));
    // The small margin keeps rounding noise from deciding a tie: halfway between 24 and 48, at
    // about 33.94, the lower slope stays.
    if (d < distance - 1e-12) {
      distance = d;
      best = slope;
    }
  }
  return best;
}

// Tenths are kept below 10 ms because whole milliseconds would swallow a knob step there: a
// quarter octave up from 1 ms is 1.19, which becomes 1.2 here but would round back to 1. Above
// that, 23.8 becomes 24. Both limits are already round values, so the clamp doesn't undo the
// rounding.
double attackFor(double ms) {
  const double rounded = ms >= 10 ? std::round(ms) : std::round(ms * 10) / 10;
  return std::clamp(rounded, 0.5, 500.0);
}

// Whole milliseconds suffice from 10 up, where a quarter-octave step already moves the value: 10
// goes to 11.9, stored as 12.
double releaseFor(double ms) { return std::clamp(std::round(ms), 10.0, 2000.0); }

// Hundredths still let the smallest Q move: a sixth of an octave above 0.1 is 0.112, stored as
// 0.11.
double qFor(double q) { return std::clamp(std::round(q * 100) / 100, 0.1, 18.0); }

// The marks show the band as it is when the menu is built, while a tap changes the band as stored
// by then. Only the shape is replaced in the copy. Returns no entries when there is no band at
// `index`.
std::vector<fx::FxMenuEntry> shapeEntries(EqPanelState& panel, int index) {
  std::vector<fx::FxMenuEntry> entries;
  const auto band = panel.bandAt(index);
  if (!band) return entries;
  const Put put{&panel, index};
  for (EqShape shape : kEqShapes) {
    const bool current = band->shape == shape;
    entries.push_back(
        {.label = std::string(labelOf(shape)),
         .leading = view::Row{.children = {marker(current), view::Gap{8},
                                           ShapeGlyph{.shape = shape, .color = current ? kCurrentGlyph : eqInkDim}},
                              .shrink = true},
         .onTap = [put, shape] { put([shape](const EqBand& b) { return b.copyWith({.shape = shape}); }); }});
  }
  return entries;
}

// Doesn't check that the band's shape has a slope; the inspector's slope key opens this menu for
// cuts only.
std::vector<fx::FxMenuEntry> slopeEntries(EqPanelState& panel, int index) {
  std::vector<fx::FxMenuEntry> entries;
  const auto band = panel.bandAt(index);
  if (!band) return entries;
  const Put put{&panel, index};
  for (int slope : kSlopes) {
    // `put` and `slope` are captured by value, since the entry is tapped after this function has
    // returned.
    entries.push_back(
        {.label = fmt::format("{} dB/oct", slope), .leading = marker(band->slope == slope), .onTap = [put, slope] {
           put([slope](const EqBand& b) { return b.copyWith({.slope = slope}); });
         }});
  }
  return entries;
}

view::View bandInspector(EqPanelState& panel, const std::shared_ptr<const EqViewModel>& shared, int i) {
  const auto& vm = *shared;
  // An index without a band gives an empty view. The access to `vm.bands` below relies on this
  // check.
  if (i < 0 || i >= int(vm.bands.size())) return {};
  auto* state = &panel;
  const Put put{state, i};
  // A reference into the view model, good for this call. The callbacks below run later, so they
  // capture copies of single values or go through `put`, and must not capture `band` itself.
  const auto& band = vm.bands[size_t(i)];
  const std::string name = fmt::format("Band {}", i + 1);
  const bool hasGain = carriesGain(band.shape);
  const bool isCut = carriesSlope(band.shape);
  // Empty when the band may be dynamic, otherwise the reason, which is shown as a tip on the mode
  // choice.
  const auto whyNot = vm.eq->capabilities().whyNotDynamic(band);
  // What the inspector treats as dynamic: the band must ask for it and nothing may stand against
  // it. The stored `dyn` is left alone, so a band that asks in vain shows as Static here, and as
  // Dynamic again once the reason is gone.
  const bool dynamic = band.dyn && !whyNot;
  const bool soloed = vm.eq->solo() == i;
  // Names both the control and the band, such as "f2" for the frequency at index 2, so that
  // controls of different bands don't share a key. Each control needs a letter of its own; release
  // uses `l` because range has `r`.
  const auto key = [i](char kind) { return std::string(1, kind) + std::to_string(i); };

  // The left knobs: frequency, gain or tilt, slope or Q.
  std::vector<view::View> left;
  // One step is a semitone, a factor of about 1.059. From 1000 Hz up the text offered for editing
  // has two decimals and a "k", so 12340 shows as "12.3" but is edited as "12.34k".
  left.push_back(
      view::View(
          EqKnob{.label = "Freq",
                 .value = band.freq,
                 .min = 20,
                 .max = 20000,
                 .resetValue = 1000,
                 .valueText = freqText(band.freq),
                 .unit = band.freq < 1000 ? "Hz" : "kHz",
                 .onChanged =
                     [put](double hz) {
                       // Clamped again here, so that the stored frequency stays within 20 to 20000
                       // whatever value the knob hands over.
                       put([hz](const EqBand& b) { return b.copyWith({.freq = std::clamp(hz, 20.0, 20000.0)}); });
                     },
                 .semanticLabel = name + " frequency",
                 .logarithmic = true,
                 .step = std::exp2(1.0 / 12),
                 .tooltip = "Frequency",
                 .width = 58,
                 .editText = band.freq >= 1000 ? std::optional(fmt::format("{:.2f}k", band.freq / 1000)) : std::nullopt,
                 .frequencyInput = true,
                 .snap = [](double hz) { return snapFreq(hz); }})
          .keyed(key('f')));
  const std::string gainWord = band.shape == EqShape::tilt ? "Tilt" : "Gain";
  // The knob keeps its place for shapes without gain, showing a dash at 0 with no callback. The
  // band's stored gain isn't touched by this.
  left.push_back(
      view::View(EqKnob{.label = gainWord,
                        .value = hasGain ? band.gain : 0,
                        .min = -24,
                        .max = 24,
                        .resetValue = 0,
                        .valueText = hasGain ? fmtDb(band.gain) : "\u2014",
                        .unit = hasGain ? std::optional<std::string>("dB") : std::nullopt,
                        .onChanged = hasGain ? std::function<void(double)>([put](double db) {
                          put([db](const EqBand& b) { return b.copyWith({.gain = std::clamp(r1(db), -24.0, 24.0)}); });
                        })
                                             : nullptr,
                        .semanticLabel = name + (band.shape == EqShape::tilt ? " tilt" : " gain"),
                        .step = 0.5,
                        .origin = 0.0,
                        .enabled = hasGain,
                        .width = 58})
          .keyed(key('g')));
  // A cut has a slope where the other shapes have a Q, so one of the two knobs takes the third
  // place, each under its own key.
  if (isCut) {
    left.push_back(view::View(EqKnob{.label = "Slope",
                                     .value = double(band.slope),
                                     .min = 12,
                                     .max = 96,
                                     .resetValue = 24,
                                     .valueText = std::to_string(band.slope),
                                     .unit = "dB/oct",
                                     .onChanged =
                                         [put](double v) {
                                           // The knob can report values between the slopes, but
                                           // only one of the four is stored: 30 becomes 24.
                                           put([v](const EqBand& b) { return b.copyWith({.slope = nearestSlope(v)}); });
                                         },
                                     .semanticLabel = name + " slope, dB per octave",
                                     .logarithmic = true,
                                     .step = 2,
                                     .tooltip = "Slope, dB per octave",
                                     .width = 70})
                       .keyed(key('s')));
  } else {
    left.push_back(
        view::View(
            EqKnob{.label = "Q",
                   .value = band.q,
                   .min = 0.1,
                   .max = 18,
                   .resetValue = 1,
                   .valueText = band.q >= 10 ? fmt::format("{:.1f}", band.q) : fmt::format("{:.2f}", band.q),
                   .onChanged = [put](double q) { put([q](const EqBand& b) { return b.copyWith({.q = qFor(q)}); }); },
                   .semanticLabel = name + " Q",
                   .logarithmic = true,
                   .step = std::exp2(1.0 / 6),
                   .width = 58})
            .keyed(key('q')));
  }

  // The right knobs: range, attack, release.
  std::vector<view::View> right;
  // These three knobs stay in view for a static band and still show its stored values. Unlike the
  // gain knob they keep their callbacks, and `enabled` alone turns them off.
  right.push_back(view::View(EqKnob{.label = "Range",
                                    .value = band.range,
                                    .min = -24,
                                    .max = 24,
                                    .resetValue = -4,
                                    .valueText = fmtDb(band.range),
                                    .unit = "dB",
                                    .onChanged =
                                        [put](double db) {
                                          put([db](const EqBand& b) {
                                            return b.copyWith({.range = std::clamp(r1(db), -24.0, 24.0)});
                                          });
                                        },
                                    .semanticLabel = name + " range",
                                    .step = 0.5,
                                    .origin = 0.0,
                                    .enabled = dynamic,
                                    .tooltip = "How far the band moves past its gain",
                                    .width = 58})
                      .keyed(key('r')));
  right.push_back(view::View(EqKnob{.label = "Attack",
                                    .value = band.attack,
                                    .min = 0.5,
                                    .max = 500,
                                    .resetValue = 20,
                                    .valueText = msText(band.attack),
                                    .unit = "ms",
                                    .onChanged =
                                        [put](double ms) {
                                          put([ms](const EqBand& b) { return b.copyWith({.attack = attackFor(ms)}); });
                                        },
                                    .semanticLabel = name + " attack",
                                    .logarithmic = true,
                                    .step = std::exp2(0.25),
                                    .enabled = dynamic,
                                    .tooltip = "How fast the band follows the level up",
                                    .width = 58})
                      .keyed(key('a')));
  right.push_back(
      view::View(EqKnob{.label = "Release",
                        .value = band.release,
                        .min = 10,
                        .max = 2000,
                        .resetValue = 200,
                        .valueText = msText(band.release),
                        .unit = "ms",
                        .onChanged =
                            [put](double ms) {
                              put([ms](const EqBand& b) { return b.copyWith({.release = releaseFor(ms)}); });
                            },
                        .semanticLabel = name + " release",
                        .logarithmic = true,
                        .step = std::exp2(0.25),
                        .enabled = dynamic,
                        .tooltip = "How fast the band lets go as the level falls",
                        .width = 58})
          .keyed(key('l')));

  // The centre: on and solo, slope, shape and delete; then channels and mode.
  const EqKeycapRow onSolo{
      .keys = {EqKey{.semanticLabel = name + " on",
                     .onTap = [put](view::Context&) { put([](const EqBand& b) { return b.copyWith({.on = !b.on}); }); },
                     .face =
                         [](view::Color c) {
                           return view::View(fx::FxIcon{.icon = fx::powerIcon(), .size = 14, .color = c});
                         },
                     .lit = band.on,
                     .litColor = kOnLight,
                     .tint = band.on ? std::nullopt : std::optional<view::Color>(kOffTint),
                     .toggled = band.on,
                     .tooltip = band.on ? "Turn this band off" : "Turn this band on",
                     .width = 40},
               EqKey{.semanticLabel = soloed ? "Stop solo" : "Solo",
                     .onTap = [state, i](view::Context&) { state->toggleSolo(i); },
                     .face =
                         [](view::Color c) {
                           return view::View(view::Text{"Solo", eqText(12.5, {.color = c, .weight = 600})});
                         },
                     .lit = soloed,
                     .litColor = kKeyLight,
                     .tooltip = "Hear just this band",
                     .width = 58}}};
  // Copied out of the band because the key's face is drawn after this call.
  const int slope = band.slope;
  const EqKeys slopeKey{
      .keys = {EqKey{
          .semanticLabel = fmt::format("{} slope, {} dB per octave", name, slope),
          .onTap = isCut ? std::function<void(view::Context&)>([state, i](view::Context& c) {
            // The entries are made at the tap, so the mark follows the slope stored then.
            state->fxMenu(c, slopeEntries(*state, i), std::nullopt, 150);
          })
                         : nullptr,
          .face =
              [slope](view::Color c) {
                return view::View(view::Row{
                    .children = {view::Text{fmt::format("{} dB", slope), eqText(12.5, {.color = c, .weight = 500})},
                                 view::Gap{4}, fx::FxIcon{.icon = fx::chevronDownIcon(), .size = 12, .color = c}},
                    .shrink = true});
              },
          .tooltip = isCut ? "Slope, dB per octave" : "Only cuts have a slope",
          .width = 76}}};
  const EqShape shape = band.shape;
  const view::Color bandColor = Eq::band(i);
  const EqKeys shapeKeys{
      .keys = {
          EqKey{.semanticLabel = fmt::format("{} shape, {}", name, labelOf(shape)),
                .onTap = [state, i](view::Context& c) { state->fxMenu(c, shapeEntries(*state, i), std::nullopt, 200); },
                .face =
                    [shape, bandColor](view::Color c) {
                      // The glyph keeps the band's own colour, while the label and the chevron
                      // take the colour the key passes in.
                      return view::View(view::Row{
                          .children = {ShapeGlyph{.shape = shape, .color = bandColor}, view::Gap{6},
                                       view::Text{std::string(labelOf(shape)),
                                                  eqText(13, {.color = c, .weight = 500}),
                                                  {.wrap = false}},
                                       view::Gap{4}, fx::FxIcon{.icon = fx::chevronDownIcon(), .size = 12, .color = c}},
                          .shrink = true});
                    },
                .width = 118},
          EqKey{.semanticLabel = "Delete " + name,
                .onTap = [state, i](view::Context&) { state->deleteBand(i); },
                .face =
                    [](view::Color c) {
                      return view::View(fx::FxIcon{.icon = fx::namedIcon("trash"), .size = 14, .color = c});
                    },
                .tooltip = "Delete this band",
                .width = 32}}};
  std::vector<EqChoiceOption<EqPlace>> places;
  for (EqPlace place : kEqPlaces)
    places.push_back({.value = place, .label = std::string(labelOf(place)), .semanticLabel = placeLabel(place)});
  // Selects by `dynamic` rather than the stored flag, so the choice agrees with the knobs and the
  // meter. Not const, as the next step may wrap it in a tip.
  view::View mode =
      EqChoice<bool>{.caption = "Mode",
                     .options = {{.value = false, .label = "Static", .semanticLabel = "Static: always applied"},
                                 {.value = true, .label = "Dynamic", .semanticLabel = "Dynamic: follows the level"}},
                     .selected = dynamic,
                     .onChanged = [put](bool on) { put([on](const EqBand& b) { return b.copyWith({.dyn = on}); }); },
                     .enabled = !whyNot,
                     .width = 150.0};
  if (whyNot) mode = fx::FxTip{.text = *whyNot, .side = fx::TipSide::top, .child = mode};
  // The width is fixed so that the knobs beside it don't shift as the keys change. The upper row's
  // keys and gaps come to 348 px (40 + 58, 12, 76, 12, 118 + 32) before any spacing inside the key
  // groups.
  const view::View centre = view::Box{
      .width = kCentreWidth,
      .child = view::Column{
          .children = {view::Row{.children = {onSolo, view::Gap{12},
                                              view::Opacity{.opacity = isCut ? 1.0 : 0.4, .child = slopeKey},
                                              view::Gap{12}, shapeKeys},
                                 .main = view::MainAxis::center},
                       view::Gap{14},
                       view::Row{.children = {EqChoice<EqPlace>{.caption = "Stereo",
                                                                .options = places,
                                                                .selected = band.place,
                                                                .onChanged = [put](EqPlace p) {
                                                                  put([p](const EqBand& b) { return b.copyWith({.place = p}); });
                                                                }},
                                              view::Gap{12}, mode},
                                 .main = view::MainAxis::center}},
          .shrink = true}};

  // The levels move with the band meter, which rebuilds the threshold meter alone.
  const auto levelled = [state, i, dynamic, live = vm.live, meterOn = vm.meterOn](EqThresholdMeter meter) {
    // Without a dynamic band, live sound and the meter switched on, the meter is returned with its
    // levels unset. `live` and `meterOn` are copies from this build, so a change of either shows
    // only once the inspector is built again.
    if (dynamic && live && meterOn) {
      if (const auto reading = state->meter()->reading(i)) {
        meter.leftDb = reading->left;
        meter.rightDb = reading->right;
      }
    }
    // `meter` came in by value, so each rebuild starts from the one without levels and an old
    // reading can't linger.
    return meter;
  };
  // Everything about the threshold meter except its levels, which `levelled` adds to a copy on
  // each rebuild.
  const EqThresholdMeter meter{
      .enabled = dynamic,
      .thresholdDb = band.threshold,
      .resetDb = -30,
      .onChanged = [put](double db) { put([db](const EqBand& b) { return b.copyWith({.threshold = db}); }); },
      .semanticLabel = name + " threshold",
      .meterHeight = 76};
  // Both groups expand, so they share equally what the fixed middle leaves, with the knobs centred
  // in each.
  auto group = [](std::vector<view::View> knobs) {
    return view::Expanded{.child = view::Row{.children = std::move(knobs), .main = view::MainAxis::center}};
  };
  // The listener encloses the threshold meter alone, so a new reading doesn't rebuild the knobs,
  // perhaps in the middle of a drag. Its builder holds copies of `levelled` and `meter` because it
  // runs after this function returns. `left` and `right` are moved from here and can't be used
  // afterwards.
  return view::Box{
      .height = kInspectorHeight,
      .padding = view::Insets::horizontal(10),
      .fill = kFrame,
      .radius = 14,
      .border = {.width = 1, .color = kFrameBorder},
      .child = view::Row{
          .children = {group(std::move(left)), divider(), centre, divider(),
                       view::View(view::Listen{.notifier = panel.meter(),
                                               .builder = [levelled, meter](
                                                              view::Context&) { return view::View(levelled(meter)); }})
                           .keyed(key('t')),
                       group(std::move(right))}}};
}

}  // namespace eq::ui
