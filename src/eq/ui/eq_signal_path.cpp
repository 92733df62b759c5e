/*
 * Draws the card that follows a track from its source through the equalizer to the output.
 * SignalPath gathers the player, speaker and settings state into inputs, and SignalPathView turns
 * these and the controller into three steps. SignalFlow hands its builder a list of handles, the
 * steps attach them to their markers, and the painter reads the markers' laid-out positions back
 * to draw the rail between them. Motion comes from two repeating animations, one for the rail's
 * dots and one for the output's waves, both started and stopped through the same helper.
 */
#include "eq/ui/eq_signal_path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "cast/cast_controller.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_format_tag.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_menus.hpp"
#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_window.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/track_columns.hpp"
#include "theme/codec_family.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/icon.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace eq::ui {

using view::Color;
using view::View;

namespace {

constexpr Color kCard = kEqCardFill;
constexpr Color kCardBorder = kEqCardBorder;
constexpr Color kRing = 0xFF85858F;
constexpr Color kCapFill = 0xFF24242C;
constexpr Color kAuto = 0xFFC9BCFF;
constexpr Color kWaves = 0xFF5BE38F;
constexpr Color kMuted = 0xFFFF6B6B;
constexpr double kWavesWidth = 9;  // the output marker's waves, beside its icon
constexpr Color kPowerFill = 0x1FEFFF3D;
constexpr Color kPowerBorder = 0x73EFFF3D;
// Dots stand 14 units apart and one phase lasts 500 ms, so a dot travels 28 units a second. Since
// a full phase moves the row by exactly one step, the restart shows no jump.
constexpr double kDotStep = 14;
constexpr auto kPhase = std::chrono::milliseconds(500);
constexpr auto kWave = std::chrono::milliseconds(1400);
constexpr auto kChange = std::chrono::milliseconds(120);

// Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through untouched.
// The text is taken by value and the caller's string stays as it was.
std::string upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string rateText(int hz) {
  // Whole kilohertz drop the decimal: 48000 gives "48 kHz", while 44100 leaves a remainder of 100
  // and gives "44.1 kHz".
  if (hz % 1000 == 0) return fmt::format("{} kHz", hz / 1000);
  return fmt::format("{:.1f} kHz", hz / 1000.0);
}

}  // namespace

std::vector<SourceFact> sourceFacts(const kz::Track& track) {
  std::vector<SourceFact> facts;
  // A missing value becomes 0, which the tests below treat like a stored zero or a negative
  // number: the fact is left out.
  const int rate = track->sampleRate.value_or(0);
  const int depth = track->bitDepth.value_or(0);
  const int bitrate = track->bitrate.value_or(0);
  if (rate >= 1) facts.push_back({"Sample rate", rateText(rate)});
  std::optional<std::string_view> codec;
  // The view borrows the track's own string, so it must not be kept beyond this call.
  if (track->codec) codec = *track->codec;
  // A lossy track gets no bit depth even when it carries one. The tier is judged from depth, codec
  // and sample rate together.
  if (depth > 0 && state::formatTierOf(track->bitDepth, codec, track->sampleRate) != state::FormatTier::lossy)
    facts.push_back({"Bit depth", fmt::format("{}-bit", depth)});
  if (bitrate > 0) facts.push_back({"Bitrate", fmt::format("{} kbps", bitrate)});
  return facts;
}

// ---- the preamp tag and the power button ----

namespace {

// Corners are rounded per side so that neighbouring caps read as one tag: only the outer ends of
// the row are round.
View cap(const std::string& text, Color ink, bool roundLeft, bool roundRight) {
  return view::Box{.height = 18,
                   .padding = {5, 0, 5, 0},
                   .align = view::Alignment::center(),
                   .fill = kCapFill,
                   .corners = view::Radii{roundLeft ? 4.0 : 0.0, roundRight ? 4.0 : 0.0, roundRight ? 4.0 : 0.0,
                                          roundLeft ? 4.0 : 0.0},
                   .child = view::Text{text, eqText(10.5, {.color = ink, .mono = true})}};
}

}  // namespace

View PreampTag::build(view::Context&) const {
  const auto value = fmtDb(db);
  // The value cap closes the tag on the right unless "AUTO" follows, in which case that cap takes
  // over the rounded end.
  std::vector<View> caps{cap("PRE", eqInkDim, true, false), cap(value + " dB", eqInk, false, !automatic)};
  if (automatic) caps.push_back(cap("AUTO", kAuto, false, true));
  std::string label = "preamp " + value + " dB";
  if (automatic) label += ", automatic";
  // The outer node carries one spoken sentence and the inner one hides the caps, so a screen
  // reader doesn't read the pieces as well.
  return view::Semantics{
      .label = label,
      .child = view::Semantics{.hidden = true, .child = view::Row{.children = caps, .gap = 1, .shrink = true}}};
}

View EqPowerButton::build(view::Context& context) const {
  std::string tip = on ? "Turn off the equalizer" : "Turn on the equalizer";
  if (auto hint = fx::commandHint(context, "playback.equalizer")) tip += "\nOn or off: " + *hint;
  // Copied to a local so that the face callback holds the value itself and not a pointer to this
  // view. Lit wins over hovered in each colour choice, so hovering changes the colours only while
  // the equalizer is off.
  const bool lit = on;
  return EqPress{.onTap = onPressed,
                 .face = [lit](view::Context&, bool hovered, bool) -> View {
                   return view::AnimatedBox{
                       .box = {.width = 28,
                               .height = 28,
                               .align = view::Alignment::center(),
                               .fill = lit       ? kPowerFill
                                       : hovered ? Color(0xFF2E2E38)
                                                 : Color(0xFF24242C),
                               .circle = true,
                               .border = {.width = 1, .color = lit ? kPowerBorder : Color(0xFF34343E)},
                               .child = fx::FxIcon{.icon = fx::namedIcon("power"),
                                                   .size = 14,
                                                   .color = lit       ? eqLive
                                                            : hovered ? eqInk
                                                                      : eqInkDim}},
                       .duration = kChange};
                 },
                 .radius = 14,
                 .semanticLabel = on ? "Equalizer on. Turn it off" : "Equalizer off. Turn it on",
                 .tooltip = tip,
                 .toggled = on,
                 .ringInset = -2};
}

// ---- the rail ----

std::vector<FlowDot> flowDots(const std::vector<FlowMarker>& markers, double phase) {
  // Lists the dots from the first marker down to just above the last, at the first marker's x. For
  // markers at y 10, 60 and 110 and phase 0.5, the first dot is at 10 + 7 = 17 and the others
  // follow at 31, 45, 59, 73, 87 and 101. Those up to 59 take the first marker's colour, the rest
  // the second's.
  std::vector<FlowDot> dots;
  // Fewer than three markers give no dots; this also keeps front() and back() below from being
  // called on an empty list.
  if (markers.size() < 3) return dots;
  const double bottom = markers.back().centre.y;
  const double x = markers.front().centre.x;
  std::size_t i = 0;
  for (double y = markers.front().centre.y + phase * kDotStep; y < bottom; y += kDotStep) {
    while (i + 2 < markers.size() && y > markers[i + 1].centre.y) ++i;
    dots.push_back({{x, y}, markers[i].color});
  }
  return dots;
}

// Markers must come in order from top to bottom. Each stretch of line takes the colour of the
// marker above it, like the dots, which are drawn afterwards so that they lie on top of the faint
// line.
void FlowPainter::paint(view::Canvas& canvas, view::Size) const {
  if (markers.size() < 3) return;
  const double x = markers.front().centre.x;
  for (std::size_t i = 0; i + 1 < markers.size(); ++i) {
    view::Path line;
    line.moveTo({x, markers[i].centre.y}).lineTo({x, markers[i + 1].centre.y});
    canvas.strokePath(line, {.width = 1.5, .color = markers[i].color.withOpacity(0.35)});
  }
  for (const auto& dot : flowDots(markers, phase))
    canvas.fillOval({dot.centre.x - 1.6, dot.centre.y - 1.6, 3.2, 3.2}, dot.color);
}

namespace {

/// Starts `animation` repeating while `wanted` and motion is allowed, else stops it where it is.
void runWhile(view::Context& context, view::Animation& animation, bool wanted) {
  if (wanted && !view::reduceMotion(context)) {
    // This runs again on every update, so an animation already running is left alone and not told
    // to repeat anew.
    if (!animation.running()) animation.repeat();
  } else {
    animation.stop();
  }
}

// Owns the handles, the rail's own handle and the phase animation, so they survive rebuilds of the
// view. The animation is brought in line with the view's running flag at the start, on each update
// and when a dependency such as the reduced-motion setting changes.
class SignalFlowState final : public view::State<SignalFlow> {
 protected:
  void init() override {
    // The builder receives these by index, so it may use 0 to 3. A handle it attaches to nothing
    // is passed over when the rail is painted.
    for (int i = 0; i < 4; ++i) anchors_.emplace_back();
    phase_ = std::make_shared<view::Animation>(context(), kPhase);
    runWhile(context(), *phase_, view().running);
  }
  void dependenciesChanged() override { runWhile(context(), *phase_, view().running); }
  void updated(const SignalFlow&) override { runWhile(context(), *phase_, view().running); }
  void dispose() override { phase_->stop(); }

  View build(view::Context& c) override {
    auto content = view().builder ? view().builder(c, anchors_) : View();
    const auto colours = view().colours;
    // The painter runs after this build has returned, so it gets copies of the handles and colours
    // and a shared hold on the animation.
    const auto anchors = anchors_;
    const auto rail = rail_;
    const auto phase = phase_;
    View painted =
        view::CustomPaint{.painter =
                              [colours, anchors, rail, phase](view::Canvas& canvas, view::Size size) {
                                auto* self = rail.element();
                                // Positions exist only after layout. The test for an empty colour
                                // list also protects the size() - 1 further down, which would wrap
                                // around at zero.
                                if (!self || !self->hasSize() || colours.empty()) return;
                                // Markers sit at different depths of the tree, so both sides are
                                // taken in global coordinates and subtracted. With the rail at
                                // (100, 200), a marker centred at (126, 240) lands at (26, 40).
                                const auto origin = self->globalRect();
                                FlowPainter painter{.phase = phase->value()};
                                for (std::size_t i = 0; i < anchors.size(); ++i) {
                                  auto* marker = anchors[i].element();
                                  if (!marker || !marker->isMounted() || !marker->hasSize()) continue;
                                  const auto box = marker->globalRect();
                                  // Handles beyond the colour list reuse its last entry: with two
                                  // colours, handle 0 takes the first, and handles 1 and 3 the
                                  // second.
                                  painter.markers.push_back({{box.center().x - origin.x, box.center().y - origin.y},
                                                             colours[std::min(i, colours.size() - 1)]});
                                }
                                painter.paint(canvas, size);
                              },
                          .repaint = phase};
    // The rail comes first so that the content is painted over it; the markers' card-coloured
    // backgrounds then cover the line where it passes behind them.
    return view::Stack{
        .children = {view::Positioned::fill(view::Semantics{.hidden = true, .child = View(painted).withHandle(rail_)}),
                     content}};
  }

 private:
  std::vector<view::Handle<>> anchors_;
  view::Handle<> rail_;
  std::shared_ptr<view::Animation> phase_;
};

}  // namespace

std::shared_ptr<view::StateBase> SignalFlow::createState() const { return std::make_shared<SignalFlowState>(); }

// ---- the output marker ----

double WavesPainter::opacity(int index) const {
  // The sine is shifted into 0 to 1 and then scaled, so opacity stays between 0.3 and 0.9. The
  // second wave trails the first by 0.18 of a cycle, about 250 ms. A still wave uses 0.6, which
  // gives a fixed 0.66.
  const double a = still ? 0.6 : 0.5 + 0.5 * std::sin(2 * std::numbers::pi * (wave - 0.18 * index));
  return 0.3 + 0.6 * a;
}

void WavesPainter::paint(view::Canvas& canvas, view::Size size) const {
  const double h = size.height;
  // Muted draws a cross in place of the waves and returns, so the wave value has no effect on it.
  // Its x runs from 1.9 to 7.1, centred in a width of 9.
  if (muted) {
    const view::Stroke stroke{.width = 1.5, .color = kMuted, .cap = view::LineCap::round};
    canvas.strokePath(view::Path().moveTo({1.9, h / 2 - 2.6}).lineTo({7.1, h / 2 + 2.6}), stroke);
    canvas.strokePath(view::Path().moveTo({1.9, h / 2 + 2.6}).lineTo({7.1, h / 2 - 2.6}), stroke);
    return;
  }
  for (int i = 0; i < 2; ++i) {
    // Radii are 3.5 and 7 around a centre one unit left of the canvas, so the arcs reach x 2.5 and
    // 6. They span 0.85 radians, about 49 degrees, above and below the middle.
    const double r = 3.5 * (i + 1);
    const view::Point centre{-1, h / 2};
    const auto at = [&](double angle) {
      return view::Point{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
    };
    view::Path arc;
    arc.moveTo(at(-0.85)).arcTo(r, r, 0, false, true, at(-0.85 + 1.7));
    canvas.strokePath(arc, {.width = 1.5, .color = kWaves.withOpacity(opacity(i)), .cap = view::LineCap::round});
  }
}

namespace {

// Keeps the wave animation and the reduced-motion flag across rebuilds. run() refreshes both, and
// build() copies them into the painter.
class OutputNodeState final : public view::State<OutputNode> {
 protected:
  void init() override {
    wave_ = std::make_shared<view::Animation>(context(), kWave);
    run();
  }
  void dependenciesChanged() override { run(); }
  void updated(const OutputNode&) override { run(); }
  void dispose() override { wave_->stop(); }

  View build(view::Context&) override {
    const auto& node = view();
    View icon = view::Box{.width = 18,
                          .height = 18,
                          .align = view::Alignment::center(),
                          .fill = kCard,
                          .child = eqGlyph(outputGlyph(node.kind), 18, eqInk)};
    std::vector<View> layers{icon};
    // An output neither active nor muted shows the bare icon. When muted is set the cross is
    // drawn, whatever active says.
    if (node.active || node.muted) {
      const auto wave = wave_;
      const bool muted = node.muted;
      const bool still = still_;
      layers.push_back(view::Positioned{
          .left = 18,
          .top = 0,
          .child = view::CustomPaint{.painter =
                                         [wave, muted, still](view::Canvas& canvas, view::Size size) {
                                           WavesPainter{.wave = wave->value(), .muted = muted, .still = still}.paint(
                                               canvas, size);
                                         },
                                     .repaint = wave,
                                     .size = view::Size{kWavesWidth, 18}}});
    }
    // The box keeps the icon's 18 units although the waves begin at its right edge, so clipping
    // must stay off or they would vanish. Keeping them outside the size also leaves the marker's
    // centre, which the rail aims at, on the icon.
    View shown = view::Box{.width = 18, .height = 18, .child = view::Stack{.children = layers, .clip = false}};
    if (node.muted) shown = view::Semantics{.label = "Muted", .child = shown};
    return shown.withHandle(node.anchor);
  }

 private:
  void run() {
    // Read again on each run, because the painter needs to know that motion is off: a stopped
    // animation may rest at a value where one wave is faint and the other bright.
    still_ = view::reduceMotion(context());
    runWhile(context(), *wave_, view().active);
  }

  std::shared_ptr<view::Animation> wave_;
  bool still_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> OutputNode::createState() const { return std::make_shared<OutputNodeState>(); }

// ---- the card ----

namespace {

// With a colour the marker is a filled disc, without one a hollow ring. The handle goes on the
// padded outer box, whose even 2-unit margin keeps the centre the same and leaves a small gap
// between the rail and the disc.
View dot(const view::Handle<>& anchor, std::optional<Color> fill) {
  View inner = fill ? View(view::Box{.width = 9, .height = 9, .fill = *fill, .circle = true})
                    : View(view::Box{.width = 9, .height = 9, .circle = true, .border = {.width = 2, .color = kRing}});
  return View(view::Box{.padding = view::Insets::all(2), .fill = kCard, .circle = true, .child = inner})
      .withHandle(anchor);
}

// The label's left padding equals the 20-unit marker column, so label and content share an edge.
// The content expands, which pushes a trailing view to the far side; an empty trailing view is
// left out. The last step drops the 12-unit space below it.
View step(const std::string& label, View content, View node, View trailing = View(), bool last = false) {
  std::vector<View> row{view::Box{.width = 20, .height = 18, .align = view::Alignment::center(), .child = node},
                        view::Expanded{.child = content}};
  if (trailing) row.push_back(trailing);
  return view::Box{
      .padding = {0, 0, 0, last ? 0.0 : 12.0},
      .child = view::Column{
          .children = {view::Box{.padding = {20, 0, 0, 0}, .child = view::Text{label, eqText(11, {.color = eqInkDim})}},
                       view::Row{.children = row, .cross = view::CrossAxis::start}},
          .gap = 4,
          .cross = view::CrossAxis::stretch,
          .shrink = true}};
}

View oneLine(const std::string& text, view::TextStyle style) {
  return view::Text{text, style, {.maxLines = 1, .ellipsis = true}};
}

View sourceContent(const kz::Track& track) {
  const auto facts = sourceFacts(track);
  const std::string codec = track->codec.value_or("");
  std::vector<View> lines;
  // "Unknown" appears only when there is neither a codec nor a fact. A track without a codec but
  // with a sample rate shows just its facts.
  if (!codec.empty()) {
    lines.push_back(oneLine(upper(codec), eqText(13, {.mono = true, .weight = 600})));
  } else if (facts.empty()) {
    lines.push_back(oneLine("Unknown", eqText(13, {.mono = true, .weight = 600})));
  }
  if (!facts.empty()) {
    std::vector<View> shown;
    shown.reserve(facts.size());
    for (const auto& fact : facts)
      shown.push_back(view::Column{.children = {view::Text{fact.label, eqText(10, {.color = eqInkDim})},
                                                view::Text{fact.value, eqText(11.5, {.mono = true})}},
                                   .gap = 1,
                                   .cross = view::CrossAxis::start,
                                   .shrink = true});
    lines.push_back(view::Wrap{.children = shown, .spacing = 16, .runSpacing = 6});
  }
  return view::Column{.children = lines, .gap = 6, .cross = view::CrossAxis::start, .shrink = true};
}

}  // namespace

// Works out one state from controller and inputs, then uses it for the colours, texts and markers
// alike, so they can't disagree. Without a controller the card still shows all three steps, the
// middle one without content or power button.
View SignalPathView::build(view::Context& context) const {
  auto eq = context.service<EqController>();
  if (eq) context.watchService<EqController>();
  const bool casting = inputs.speaker.has_value();
  const bool on = eq && eq->on();
  const bool held = eq && eq->bypassHold();
  // The equalizer counts as active only when switched on, not held in bypass and not casting.
  // Failing any of these, its marker turns into a ring and its content fades to 0.45.
  const bool active = on && !held && !casting;
  const auto& fx = theme::fxOf(context);
  std::optional<std::string_view> codecName;
  if (track->codec) codecName = *track->codec;
  const auto family = inputs.formatColours ? theme::codecFamilyOf(codecName) : theme::CodecFamily::other;
  const Color source = fx.colors.cap(family).fill;
  // Colour of the rail below the equalizer. When inactive, the source colour simply carries on to
  // the output, showing the signal as unchanged.
  const Color below = active ? eqLive : source;
  const std::string outputName = casting ? *inputs.speaker : eq ? eq->inUse().name : std::string("This computer");
  const EqOutputKind kind = eq ? eq->inUse().kind : EqOutputKind::other;

  View eqContent;
  // Casting is tested first, so the profile of the local output is not shown while a speaker
  // plays.
  if (casting) {
    eqContent = view::Text{"Not used on a speaker.", eqText(12, {.color = eqInkDim})};
  } else if (eq) {
    const auto& profile = eq->profileFor(eq->inUse().id);
    std::vector<View> lines{view::Row{
        .children = {view::Flexible{.child = oneLine(profile->preset, eqText(13, {.weight = 600}))},
                     PreampTag{.db = eq->preampFor(profile, eq->inUse().id), .automatic = profile->preampAuto}},
        .gap = 8}};
    // A correction that is stored but switched off gets no line.
    if (profile->correction && profile->correction->on) {
      const auto& model = profile->correction->model;
      lines.push_back(view::Semantics{
          .label = "Headphone correction, " + model,
          .child = view::Semantics{
              .hidden = true,
              .child =
                  view::Row{.children = {eqGlyph(fx::namedIcon("headphones"), 12, eqViolet),
                                         view::Flexible{.child = oneLine(model, eqText(11.5, {.color = eqInkDim}))}},
                            .gap = 6}}});
    }
    eqContent = view::Column{.children = lines, .gap = 6, .cross = view::CrossAxis::start, .shrink = true};
  }
  eqContent = view::AnimatedOpacity{.opacity = active ? 1.0 : 0.45, .duration = kChange, .child = eqContent};
  View power;
  if (eq) {
    // The button's callback holds the controller weakly: it doesn't prolong its life, and a tap
    // after the controller is gone does nothing.
    std::weak_ptr<EqController> weak = eq;
    power = NotOnSpeaker{.child = EqPowerButton{.on = on, .onPressed = [weak] {
                                                  if (auto e = weak.lock()) e->toggle();
                                                }}};
  }
  // This local hides the member of the same name, so the builder's [=] captures a copy of the
  // track. Naming the member there would capture this, and the builder is called later, from
  // SignalFlow's own state.
  const auto track = this->track;
  const bool playing = inputs.playing;
  const bool muted = inputs.muted;
  // The rail follows playing alone, so its dots keep moving while muted; the output's waves need
  // playing and not muted. The builder attaches handles 0, 1 and 3, which gives the three markers
  // the rail needs at least.
  View flow = SignalFlow{
      .colours = {source, below},
      .running = playing,
      .builder = [=](view::Context&, const std::vector<view::Handle<>>& anchors) -> View {
        return view::Column{
            .children = {step("Source", sourceContent(track), dot(anchors[0], source)),
                         step(on && held && !casting ? "Equalizer \u00B7 bypassed" : "Equalizer", eqContent,
                              dot(anchors[1], active ? std::optional<Color>(eqLive) : std::nullopt), power),
                         // The name starts after the marker's waves, which stand beside its icon.
                         step("Output",
                              view::Box{.padding = {kWavesWidth, 0, 0, 0}, .child = oneLine(outputName, eqText(13))},
                              OutputNode{
                                  .kind = kind, .active = playing && !muted, .muted = muted, .anchor = anchors[3]},
                              View(), true)},
            .cross = view::CrossAxis::stretch,
            .shrink = true};
      }};
  return view::Semantics{
      .role = view::Role::group,
      .label = "Signal path",
      .child = view::Box{.width = kEqCardWidth,
                         .padding = view::Insets::all(16),
                         .fill = kCard,
                         .radius = 14,
                         .border = {.width = 1, .color = kCardBorder},
                         .shadows = {view::Shadow{.color = 0x99000000, .offset = {0, 8}, .blur = 16}},
                         .child = flow}};
}

View SignalPath::build(view::Context& context) const {
  // Inputs keep their defaults for each service that is absent, so the card can be built without a
  // player or settings.
  SignalPathInputs inputs;
  if (context.service<playback::PlayerService>()) {
    // Bundles the values the card needs from the player and makes them comparable as one, so a
    // selection can be told apart from the previous one.
    struct Read {
      bool playing, muted;
      std::optional<std::string> speaker;
      bool operator==(const Read&) const = default;
    };
    auto speakers = context.service<cast::CastController>();
    // The speaker's name comes from the cast controller, not the player, so that controller is
    // watched as well.
    if (speakers) context.watchService<cast::CastController>();
    const auto read = context.selectService<playback::PlayerService>([speakers](playback::PlayerService& p) {
      Read r{.playing = p.playing(), .muted = p.volume() == 0};
      if (p.player().casting()) {
        // While the player casts, the speaker is always given a name, "Speaker" if no target is
        // known. SignalPathView takes the mere presence of a name as the sign of casting, so
        // leaving it empty would show the local output.
        const auto& target = speakers ? speakers->castingTo() : nullptr;
        r.speaker = target ? target->name() : std::string("Speaker");
      }
      return r;
    });
    inputs.playing = read.playing;
    inputs.muted = read.muted;
    inputs.speaker = read.speaker;
  }
  if (context.service<state::AppSettings>())
    inputs.formatColours =
        context.selectService<state::AppSettings>([](state::AppSettings& s) { return s.formatColours(); });
  return SignalPathView{.track = track, .inputs = inputs};
}

}  // namespace eq::ui
