/*
 * Works out what volume levelling does to the current track and shows it on a card that opens when
 * the pointer rests on a control. `LevellingNow` condenses the player's gains, the track's
 * loudness data and the settings into one state with its figures, and `LevellingCardView` draws
 * that without asking any service. `LevellingCard` joins the two: it reads and watches the
 * services and sends changed settings back. `LevellingHover` keeps the card in an overlay, where
 * pointer flags, one timer and one animation decide when it appears and goes. The card is removed
 * when the hide animation has ended or the control's state is disposed.
 */
#include "eq/ui/eq_levelling_card.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/task.hpp"
#include "eq/ui/eq_format_tag.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_painters.hpp"
#include "eq/ui/eq_style.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/states.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace eq::ui {

using view::View;

namespace {

constexpr view::Color kAccent = 0xFF7C4DFF;
constexpr view::Color kIconOn = 0xFFA68BFF;
constexpr view::Color kMeterTrack = 0xFF35333C;
constexpr view::Color kMeterMark = 0xFF8C8995;
constexpr double kCardWidth = 264;
// Half of the last decimal shown. A gain below it reads as 0.0 and gets no sign, and a difference
// below it is not reported as a cap.
constexpr double kCapStep = 0.05;
constexpr double kSegGap = 2;
constexpr auto kSegFade = std::chrono::milliseconds(120);
constexpr auto kThumbSlide = std::chrono::milliseconds(200);
constexpr auto kMeterGlide = std::chrono::milliseconds(360);
constexpr auto kOpenDelay = std::chrono::milliseconds(300);
constexpr auto kCloseDelay = std::chrono::milliseconds(220);
constexpr auto kShowTime = std::chrono::milliseconds(200);
constexpr auto kHideTime = std::chrono::milliseconds(130);

// Expects a magnitude, as the callers add the sign themselves. Rounding first takes halves away
// from zero, so 0.25 gives 0.3.
std::string oneDecimal(double magnitude) { return fmt::format("{:.1f}", std::round(magnitude * 10) / 10); }

}  // namespace

std::string toString(LevelState state) {
  switch (state) {
    case LevelState::idle:
      return "LevelState.idle";
    case LevelState::off:
      return "LevelState.off";
    case LevelState::measuring:
      return "LevelState.measuring";
    case LevelState::unmeasured:
      return "LevelState.unmeasured";
    case LevelState::levelled:
      return "LevelState.levelled";
  }
  // Reached just by a value outside the enumerators. The switch has no default case, so a compiler
  // can warn when a new state is left out.
  return "LevelState.idle";
}

// The checks run in order of precedence: no track comes before levelling being off, and off comes
// before any question of measurement.
LevellingNow LevellingNow::from(const Inputs& in, const playback::LoudnessSettings& settings) {
  if (!in.track) return {};
  if (!settings.on) return {.state = LevelState::off};
  const auto& track = *in.track;
  // The gain the settings ask for before the clipping guard trims it.
  auto unguarded = settings;
  // The guard is switched off on a copy, so the caller's settings stay as they are. The distance
  // from this gain to `levelDb` then tells how much was trimmed.
  unguarded.preventClipping = false;
  const auto wanted = unguarded.levelDbFor(track);
  std::optional<playback::MeasuringAlbum> progress;
  // Album progress counts when levelling goes by album and the album being measured is this
  // track's own; work on another album is not shown.
  if (settings.byAlbum && in.measuringAlbum && track->albumId && in.measuringAlbum->albumId == *track->albumId)
    progress = in.measuringAlbum;
  // Figures need all three gains. If one is missing, the track counts as measuring when it or its
  // album is being analysed right now, and as unmeasured otherwise.
  if (!in.appliedDb || !in.levelDb || !wanted) {
    const bool measuring = (in.measuringId && *in.measuringId == track->id) || progress;
    return {.state = measuring ? LevelState::measuring : LevelState::unmeasured, .albumProgress = progress};
  }
  // Each gain stands in for the other: by track, a track without its own gain takes the album's,
  // and by album, a missing album gain falls back to the track's. The unchecked read of
  // `track->gain` below relies on `wanted` having a value just when one of the two exists.
  const bool albumInUse = track->albumGain && (settings.byAlbum || !track->gain);
  const double gain = albumInUse ? *track->albumGain : *track->gain;
  std::optional<std::string> cap;
  // The gain shrinks in two stages, from wanted to level and from level to applied, and the first
  // stage with a visible loss gives the note. Wanted 6.0 with level 4.2 reads as capped by the
  // peak, even if the volume takes more off; wanted 6.0, level 6.0 and applied 5.0 reads as capped
  // by the volume.
  if (*wanted - *in.levelDb >= kCapStep) {
    cap = "capped by its peak";
  } else if (*in.levelDb - *in.appliedDb >= kCapStep) {
    cap = "capped by the volume";
  }
  // The stored gain is what brings the track to the reference loudness, so the measured loudness
  // is the reference minus that gain: a gain of +3 dB means a track 3 below it. The preamp moves
  // the target and leaves the measured figure alone.
  return {.state = LevelState::levelled,
          .appliedDb = *in.appliedDb,
          .wantedDb = *wanted,
          .gainSource = albumInUse ? "album gain" : "track gain",
          .measuredLufs = playback::kReferenceLufs - gain,
          .targetLufs = playback::kReferenceLufs + settings.preampDb,
          .capNote = cap,
          .albumProgress = progress};
}

// Takes a snapshot of the player and leaves the decisions to `from`, which needs no player.
// Without a current entry `in.track` stays empty, and `from` then ignores the other inputs.
LevellingNow LevellingNow::of(const playback::PlayerService& player, const playback::LoudnessSettings& settings) {
  Inputs in;
  if (auto entry = player.currentEntry()) in.track = player.levelTrack(entry->track);
  in.levelDb = player.currentLevelDb();
  in.appliedDb = player.currentGainDb();
  in.measuringId = player.measuringId();
  in.measuringAlbum = player.measuringAlbum();
  return from(in, settings);
}

std::optional<std::string> LevellingNow::albumLine() const {
  if (!albumProgress) return std::nullopt;
  // A total of 0 counts as 1, so the division holds before the number of tracks is known. With 3
  // of 8 done, 37.5 rounds to "38% Analyzing".
  const int all = std::max(1, albumProgress->total);
  return fmt::format("{}% Analyzing", std::lround(albumProgress->done * 100.0 / all));
}

// The sign starts exactly where the rounded figure leaves zero: 0.04 gives "0.0" and 0.05 gives
// "+0.1". Negative values get the true minus sign and not a hyphen.
std::string levellingDbText(double db) {
  const char* sign = db >= kCapStep ? "+" : db <= -kCapStep ? "\u2212" : "";
  return sign + oneDecimal(std::abs(db));
}

std::string levellingLufsText(double lufs) { return (lufs < 0 ? "\u2212" : "") + oneDecimal(std::abs(lufs)); }

namespace {

// The emphasised item is brighter and aligned to its right end, so the two items of the box sit
// against its outer edges with the arrow between them.
View loudnessItem(const std::string& caption, double lufs, bool emphasised) {
  const auto ink = emphasised ? eqInk : eqInkDim;
  return view::Column{
      .children = {view::Text{caption, eqCaps()},
                   view::Row{
                       .children = {view::Text{levellingLufsText(lufs), eqText(12.5, {.color = ink, .mono = true})},
                                    view::Text{" LUFS", eqText(9, {.color = eqInkDim, .mono = true})}},
                       .cross = view::CrossAxis::end,
                       .shrink = true}},
      .gap = 2,
      .cross = emphasised ? view::CrossAxis::end : view::CrossAxis::start,
      .shrink = true};
}

// `value` is what a tap reports, while `chosen` is whether this half is lit now. A tap on the
// chosen half reports too.
View segHalf(const std::string& text, bool value, bool chosen, bool enabled, bool spinner,
             const std::function<void(bool)>& change) {
  View face = view::Box{
      .height = 26,
      .align = view::Alignment::center(),
      .child = view::AnimatedValue{
          .value = chosen ? 1.0 : 0.0, .duration = kSegFade, .builder = [text](view::Context&, double lit) -> View {
            return view::Text{text, eqText(12, {.color = view::Color::lerp(eqInkDim, eqInk, lit)})};
          }}};
  view::Action tap;
  // Stays empty when disabled, so the half has no action to run while levelling is off.
  if (enabled) tap = [change, value] { change(value); };
  std::vector<View> layers{EqPress{.onTap = tap,
                                   .face = [face](view::Context&, bool, bool) { return face; },
                                   .radius = 6,
                                   .semanticLabel = "Level by " + text,
                                   .selected = chosen}};
  // Lies over the half instead of beside its text, so the label does not shift when analysis
  // starts or ends. With 8 px above it, the 10 px spinner is centred in the 26 px height.
  if (spinner)
    layers.push_back(
        view::Positioned{.top = 8,
                         .right = 8,
                         .child = view::Semantics{.label = "Analyzing the album", .child = fx::FxSpinner{.size = 10}}});
  return view::Expanded{.child = view::Stack{.children = layers}};
}

/// The two halves over a raised thumb that slides to the chosen one.
View segment(View track, View album, bool byAlbum) {
  View thumb = view::AnimatedValue{
      .value = byAlbum ? 1.0 : 0.0,
      .duration = kThumbSlide,
      .curve = view::curves::easeOutCubic,
      .builder = [](view::Context&, double at) -> View {
        // The thumb's place depends on the width, which is known just at layout. In the card 228
        // px are left inside the paddings, so each half is (228 - 2) / 2 = 113 px wide and the
        // thumb slides from 0 to 115.
        return view::LayoutBuilder{.builder = [at](view::Context&, const view::Constraints& c) -> View {
          const double half = (c.maxWidth - kSegGap) / 2;
          return view::Stack{
              .children = {view::Positioned{.left = at * (half + kSegGap),
                                            .top = 0,
                                            .bottom = 0,
                                            .width = half,
                                            .child = view::Box{.fill = view::Color(0xFF2A2833), .radius = 6}}}};
        }};
      }};
  // The thumb comes first in the stack and so lies under the labels, and the barrier keeps it out
  // of pointer handling. The row uses the same gap as the thumb's arithmetic; if the two differed,
  // the thumb would miss its half.
  return view::Stack{.children = {view::Positioned::fill(view::Barrier{.ignore = true, .child = thumb}),
                                  view::Row{.children = {std::move(track), std::move(album)}, .gap = kSegGap}}};
}

/// The gain meter, its two marks gliding to each new value from wherever they were.
View glidingMeter(double appliedDb, double wantedDb, bool levelled) {
  // One animation is nested in the other so that each mark keeps its own glide. A frame of the
  // outer one hands the inner one the same target again, and a change of one gain leaves the other
  // mark's target alone.
  return view::AnimatedValue{.value = appliedDb,
                             .duration = kMeterGlide,
                             .curve = view::curves::easeOutCubic,
                             .builder = [wantedDb, levelled](view::Context&, double applied) -> View {
                               return view::AnimatedValue{
                                   .value = wantedDb,
                                   .duration = kMeterGlide,
                                   .curve = view::curves::easeOutCubic,
                                   .builder = [applied, levelled](view::Context&, double wanted) -> View {
                                     return Painted<Meter>{.painter = {.valueDb = applied,
                                                                       .targetDb = wanted,
                                                                       .active = levelled,
                                                                       .trackColor = kMeterTrack,
                                                                       .markColor = kMeterMark,
                                                                       .fillColor = kAccent},
                                                           .size = view::Size{kCardWidth - 32, 14}};
                                   }};
                             }};
}

}  // namespace

View LevellingCardView::build(view::Context&) const {
  const bool on = settings.on;
  const auto change = onChanged;
  const auto base = settings;
  View header = view::Row{
      .children = {fx::FxIcon{.icon = fx::namedIcon("audio-lines"), .size = 16, .color = on ? kIconOn : eqInkDim},
                   view::Expanded{.child = view::Text{"Volume leveling", eqText(13, {.weight = 600})}},
                   EqSwitch{.value = on,
                            .onChanged =
                                [change, base](bool v) {
                                  // The callback takes whole settings, so one field is changed on
                                  // a copy and the others go back as they were at this build.
                                  auto next = base;
                                  next.on = v;
                                  if (change) change(next);
                                },
                            .semanticLabel = "Volume leveling",
                            .trackWidth = 32,
                            .trackHeight = 18,
                            .knobDiameter = 14,
                            .knobInset = 2}},
      .gap = 8};
  const auto pick = [change, base](bool byAlbum) {
    auto next = base;
    next.byAlbum = byAlbum;
    if (change) change(next);
  };
  // Dimmed and without taps while levelling is off, yet it still shows which half will apply once
  // it is switched on.
  View seg = view::AnimatedOpacity{
      .opacity = on ? 1.0 : 0.45,
      .duration = std::chrono::milliseconds(120),
      .child =
          view::Box{.padding = view::Insets::all(2),
                    .fill = view::Color(0xFF16151B),
                    .radius = 8,
                    .child = segment(segHalf("Track", false, !settings.byAlbum, on, false, pick),
                                     segHalf("Album", true, settings.byAlbum, on, now.albumProgress.has_value(), pick),
                                     settings.byAlbum)}};

  const bool levelled = now.state == LevelState::levelled;
  // The dash stays as the reading in the states that have no figure: idle, measuring and
  // unmeasured.
  std::string big = "\u2014";
  std::string note;
  switch (now.state) {
    case LevelState::idle:
      note = "Nothing playing";
      break;
    case LevelState::off:
      big = "Off";
      note = "Every track plays as it is";
      break;
    case LevelState::measuring:
      note = now.albumLine().value_or("Measuring its loudness\u2026");
      break;
    case LevelState::unmeasured:
      note = "No loudness analysis for this track";
      break;
    case LevelState::levelled:
      big = levellingDbText(now.appliedDb);
      // While the album is being analysed, its progress takes the place of the gain's source. A
      // cap note goes on a second line, which is why the note text may have two.
      note = now.albumLine().value_or(now.gainSource);
      if (now.capNote) note += "\n" + *now.capNote;
      break;
  }
  // The reading is keyed by its own text, so the key changes exactly when the shown figure does,
  // and a rebuild with the same figure keeps it.
  std::vector<View> value{view::CrossFade{
      .child = View(view::Text{big, eqText(22, {.color = levelled ? eqInk : eqInkDim, .mono = true})}).keyed(big),
      .duration = std::chrono::milliseconds(180)}};
  if (levelled) value.push_back(view::Text{" dB", eqText(11, {.color = eqInkDim, .mono = true})});
  View reading =
      view::Row{.children = {view::Row{.children = value, .cross = view::CrossAxis::end, .shrink = true},
                             view::Expanded{.child = view::Text{note,
                                                                eqText(11, {.color = eqInkDim}),
                                                                {.maxLines = 2, .align = view::TextAlign::right}}}},
                .gap = 8,
                .cross = view::CrossAxis::end};
  // In every other state both marks are given 0, so they glide back to the middle value instead of
  // standing at the last track's gains.
  View meter = glidingMeter(levelled ? now.appliedDb : 0, levelled ? now.wantedDb : 0, levelled);
  const auto scaleText = eqText(9, {.color = eqInkDim, .mono = true});
  // The outer labels have the same number of monospaced characters, which keeps the 0 in the
  // middle of the row.
  View scale = view::Row{
      .children = {view::Text{"\u221212", scaleText}, view::Text{"0", scaleText}, view::Text{"+12", scaleText}},
      .main = view::MainAxis::spaceBetween};
  std::vector<View> column{header, seg, reading, meter, scale};
  if (levelled && now.measuredLufs)
    column.push_back(view::Box{
        .padding = view::Insets::all(10),
        .radius = 8,
        .border = {.width = 1, .color = view::Color(0xFF2A2833)},
        .child =
            view::Row{.children = {view::Expanded{.child = loudnessItem("MEASURED", *now.measuredLufs, false)},
                                   fx::FxIcon{.icon = fx::namedIcon("chevron-right"), .size = 12, .color = eqInkDim},
                                   view::Expanded{.child = loudnessItem("TARGET", now.targetLufs, true)}}}});
  View glow = view::AnimatedOpacity{
      .opacity = on ? 1.0 : 0.0,
      .duration = std::chrono::milliseconds(260),
      .child = view::Box{.gradient =
                             view::Gradient{.kind = view::Gradient::Kind::radial,
                                            .from = view::Alignment::topLeft(),
                                            .radius = 0.9,
                                            .stops = {{0, kAccent.withOpacity(0.22)}, {1, kAccent.withOpacity(0)}}}}};
  // The glow lies below the content and takes no pointer events, and clipping keeps it within the
  // rounded corners.
  return view::Box{
      .width = kCardWidth,
      .fill = view::Color(0xFF1C1B22),
      .radius = 12,
      .shadows = {view::Shadow{.color = 0x99000000, .offset = {0, 8}, .blur = 12}},
      .clip = true,
      .child = view::Stack{
          .children = {
              view::Positioned::fill(view::Barrier{.ignore = true, .child = glow}),
              view::Box{.padding = view::Insets::all(16),
                        .child = view::Column{
                            .children = column, .gap = 10, .cross = view::CrossAxis::stretch, .shrink = true}}}}};
}

View LevellingCard::build(view::Context& context) const {
  if (!service) return View();
  auto settings = context.service<state::AppSettings>();
  if (settings) context.watchService<state::AppSettings>();
  // Watching goes by type, so the player is watched when the context's own player is the one
  // given; another player's changes would say nothing about this card.
  if (context.service<playback::PlayerService>() == service) context.watchService<playback::PlayerService>();
  // The app settings lead when there are any; the player's own loudness settings serve where the
  // context has none.
  const auto loudness = settings ? settings->loudness() : service->loudness();
  // The callback holds weak references, so a card that is still around does not keep the services
  // alive. A change goes to the settings as a spawned task, or directly to the player if the
  // settings are gone, and is dropped when both are.
  std::weak_ptr<state::AppSettings> weakSettings = settings;
  std::weak_ptr<playback::PlayerService> weakService = service;
  return LevellingCardView{.now = LevellingNow::of(*service, loudness),
                           .settings = loudness,
                           .onChanged = [weakSettings, weakService](playback::LoudnessSettings next) {
                             if (auto s = weakSettings.lock()) {
                               base::spawn(s->setLoudness(next));
                             } else if (auto p = weakService.lock()) {
                               p->setLoudness(next);
                             }
                           }};
}

namespace {

// The card has three phases: absent (`card_` is null), up, and on its way out (`card_` is set
// while the animation runs in reverse). Handlers record where the pointer is and call `heard`,
// which alone decides whether to open or close.
class LevellingHoverState final : public view::State<LevellingHover> {
 protected:
  void init() override {
    // The overlay entry is built outside this state's own tree, so each animation step has to
    // rebuild it explicitly. The card is taken out when the animation reports that it is
    // dismissed, which lets the fade finish first.
    show_ = std::make_shared<view::Animation>(context(), kShowTime);
    showing_ = show_->listen([this] {
      if (card_) card_->rebuild();
    });
    status_ = show_->onStatus([this](view::Animation::Status status) {
      if (status == view::Animation::Status::dismissed && card_) hideCard();
    });
  }

  View build(view::Context& c) override {
    View control = view().control(c, card_ != nullptr);
    return View(view::MouseRegion{.onEnter =
                                      [this] {
                                        overControl_ = true;
                                        heard();
                                      },
                                  .onExit =
                                      [this] {
                                        overControl_ = false;
                                        heard();
                                      },
                                  .child = view::PointerListener{.onEvent =
                                                                     [this](const view::PointerEvent& e, view::Point) {
                                                                       if (e.kind == view::PointerKind::down) {
                                                                         // A press does not open the card by itself. The
                                                                         // release asks `heard` again, because the pointer
                                                                         // may have left during the drag while the hold kept
                                                                         // the card open.
                                                                         held_ = true;
                                                                       } else if (e.kind == view::PointerKind::up ||
                                                                                  e.kind == view::PointerKind::cancel) {
                                                                         held_ = false;
                                                                         heard();
                                                                       }
                                                                     },
                                                                 .child = control}})
        .withHandle(anchor_);
  }

  // The timer and both listeners call into this state, so they go before the animation is stopped;
  // stopping it then cannot reach `hideCard` halfway through. The entry is removed too, since its
  // builder also captures this state.
  void dispose() override {
    timer_.reset();
    showing_.reset();
    status_.reset();
    show_->stop();
    if (card_) card_->remove();
    card_.reset();
  }

 private:
  /// The card is shown and not on its way out.
  bool up() const { return card_ && show_->status() != view::Animation::Status::reverse; }

  /// Decides again after any change of where the pointer is: opens the card after a rest on the control or the
  /// card, and closes it a moment after the pointer has left both (unless a drag that began on the control still
  /// holds it).
  void heard() {
    // Any change drops the pending decision and restarts the wait. Going from the control to the
    // card crosses a gap: leaving starts the 220 ms close, and reaching the card within that time
    // cancels it, as the wanted state then equals the present one.
    timer_.reset();
    const bool wanted = overControl_ || overCard_ || (held_ && up());
    if (wanted == up()) return;
    timer_.emplace(base::after(wanted ? kOpenDelay : kCloseDelay, [this, wanted] {
      if (wanted) {
        open();
      } else {
        close();
      }
    }));
  }

  // Things may have changed during the delay, so the conditions are checked when the timer fires.
  // The card stays shut without app settings in the context or when `eqOnSpeaker` holds.
  void open() {
    if (!mounted() || !context().service<state::AppSettings>()) return;
    if (eqOnSpeaker(context())) return;
    if (!card_) showCard();
    show_->setDuration(kShowTime);
    show_->forward();
  }

  // Starts the fade and leaves the card in place; `hideCard` follows from the status listener.
  void close() {
    if (!mounted()) return;
    show_->setDuration(kHideTime);
    show_->reverse();
    setState([] {});
  }

  void hideCard() {
    if (card_) card_->remove();
    card_.reset();
    // A removed card may never report the pointer's exit, and a flag left set would make `heard`
    // want the card open for good.
    overCard_ = false;
    if (mounted()) setState([] {});
  }

  void showCard() {
    auto service = view().service;
    // The entry's builder runs again on each animation step, so it reads the animation's value
    // inside and not once at insertion.
    card_ = view::overlayOf(context(), true).insert([this, service](view::Context& c) -> View {
      const double value = show_->value();
      // With reduced motion the card is either fully there or not there: any value above 0 counts
      // as 1, so it stays whole until the hide time has run out.
      const double t = view::reduceMotion(c) ? (value > 0 ? 1.0 : 0.0) : view::curves::easeOutCubic(value);
      View card = view::MouseRegion{.onEnter =
                                        [this] {
                                          overCard_ = true;
                                          heard();
                                        },
                                    .onExit =
                                        [this] {
                                          overCard_ = false;
                                          heard();
                                        },
                                    .child = LevellingCard{.service = service}};
      // The card grows from its bottom right corner, the one nearest the control. At t = 0.5 it
      // sits 4 px low at 98 % of its size and half opacity.
      card = view::Transform{
          .matrix = view::Matrix::translation(0, (1 - t) * 8) * view::Matrix::scaling(0.96 + 0.04 * t, 0.96 + 0.04 * t),
          .origin = view::Alignment::bottomRight(),
          .child = view::Opacity{.opacity = t, .child = card}};
      const auto anchor = anchor_;
      return view::Follower{.target = [anchor] { return anchor.globalRect(); },
                            .place =
                                [](view::Size space, view::Size child, view::Rect control) {
                                  // The right edge goes 10 px past the control's, within 8 px
                                  // margins. In a space 1200 wide, a 264 px card for a control
                                  // ending at 1190 would start at 936 and is moved to 928. The
                                  // inner `std::max` keeps the upper bound from falling below 8 in
                                  // a narrow space, which `std::clamp` requires.
                                  const double x = std::clamp(control.right() + 10 - child.width, 8.0,
                                                              std::max(8.0, space.width - child.width - 8));
                                  // The card stands 10 px above the control; where there is too
                                  // little room it stops 8 px from the top and may cover the
                                  // control.
                                  return view::Point{x, std::max(8.0, control.top() - 10 - child.height)};
                                },
                            .child = card};
    });
    setState([] {});
  }

  view::Handle<> anchor_;
  // Null while no card is in the overlay; still set during the fade out, so `up` also looks at the
  // animation.
  std::shared_ptr<view::OverlayEntry> card_;
  std::shared_ptr<view::Animation> show_;
  base::Subscription showing_;
  base::Subscription status_;
  std::optional<base::Timer> timer_;
  bool overControl_ = false;
  bool overCard_ = false;
  // A press that began on the control is still down. It can keep an open card open but does not
  // open one.
  bool held_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> LevellingHover::createState() const { return std::make_shared<LevellingHoverState>(); }

}  // namespace eq::ui
