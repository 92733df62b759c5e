/*
 * Builds the pill around the format badge, and the wrapper that greys controls out while a speaker
 * plays. The pill gathers the equalizer's state and whether playback is on a speaker, turns them
 * into a spoken label, and on a tap shows the signal path of its track at the shared anchor. Both
 * selections run during build, so a change in either brings a rebuild.
 */
#include "eq/ui/eq_format_tag.hpp"

#include <utility>

#include "base/task.hpp"
#include "cast/cast_controller.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_signal_path.hpp"
#include "eq/ui/eq_window.hpp"
#include "playback/player_service.hpp"
#include "state/track_columns.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/states.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

constexpr view::Color kFill = 0x0AFFFFFF;
constexpr view::Color kHoverFill = 0x17FFFFFF;
constexpr view::Color kBorder = 0x24FFFFFF;
constexpr double kRadius = 7;
constexpr double kHeight = 28;

}  // namespace

bool eqOnSpeaker(view::Context& context) {
  // The service test comes first, so a missing player counts as not casting and selectService is
  // not called for it.
  return context.service<playback::PlayerService>() &&
         context.selectService<playback::PlayerService>(
             [](playback::PlayerService& p) { return p.player().casting(); });
}

std::string eqFormatTagLabel(const kz::Track& track, bool on, bool bypassHeld, bool casting) {
  // Off and casting are tested before the bypass: with on, bypassHeld and casting all true the
  // label says off, since a held bypass matters only where the equalizer works.
  const char* state = !on || casting ? "off" : bypassHeld ? "bypassed" : "on";
  return "Signal path: " + fx::FormatBadge::labelFor(track->bitDepth, track->codec, track->sampleRate) +
         ", equalizer " + state;
}

double eqFormatTagRightInset(const kz::Track& track) {
  // The view points into the track's own codec string, which outlives this call, so nothing is
  // copied.
  std::optional<std::string_view> codec;
  if (track->codec) codec = *track->codec;
  const bool hiRes = state::formatTierOf(track->bitDepth, codec, track->sampleRate) == state::FormatTier::hiRes;
  return hiRes ? 3 : 8;
}

view::View NotOnSpeaker::build(view::Context& context) const {
  // Only a speaker that plays counts: while one is being connected to, the music still plays here.
  const bool casting =
      context.service<cast::CastController>() &&
      context.selectService<cast::CastController>([](cast::CastController& c) { return c.castingTo() != nullptr; });
  // The child is wrapped whether or not a speaker plays, and only the off flag changes. The note
  // is added below it when both conditions hold.
  view::View shown = fx::Unavailable{.off = casting, .grey = true, .child = child};
  if (!casting || !note) return shown;
  const auto& fx = theme::fxOf(context);
  return view::Column{
      .children = {shown, view::Gap{4},
                   view::Text{"Not used on a speaker.", {.size = 12, .height = 16.0 / 12, .color = fx.colors.muted}}},
      .cross = view::CrossAxis::start};
}

// One handle shared by the whole program, made at the first call. The pill is built with it and
// the tap passes it on, so both must go through this function.
const view::Handle<>& EqFormatTag::anchor() {
  static const view::Handle<> handle;
  return handle;
}

view::View EqFormatTag::build(view::Context& context) const {
  // What the tag says of the controller: it rebuilds when that changes, not at every notice (a track change).
  const auto [on, bypassHeld] =
      context.service<EqController>()
          ? context.selectService<EqController>([](EqController& e) { return std::pair(e.on(), e.bypassHold()); })
          : std::pair(false, false);
  const bool casting = eqOnSpeaker(context);
  const auto label = eqFormatTagLabel(track, on, bypassHeld, casting);
  // The action runs after build has returned, so it keeps a ContextRef and its own copy of the
  // track instead of references to either.
  view::Action onTap = [place = view::ContextRef(context), track = track] {
    base::spawn(showEqPopover(place, anchor(), [track](view::Context&) -> view::View { return SignalPath{track}; }));
  };
  auto badge = fx::FormatBadge::track(track, 10.5, true, false);
  badge.roll = roll;
  // Worked out here and captured by value, as is the badge, so the face can be rebuilt on hover
  // without reading this object.
  const double right = eqFormatTagRightInset(track);
  return view::View(EqPress{.onTap = std::move(onTap),
                            .face = [badge, right](view::Context&, bool hovered, bool) -> view::View {
                              // The pill is as wide as its badge, which the bar centres in the space it has.
                              return view::AnimatedBox{
                                  .box = {.minHeight = kHeight,
                                          .maxHeight = kHeight,
                                          .padding = {3, 0, right, 0},
                                          .fill = hovered ? kHoverFill : kFill,
                                          .radius = kRadius,
                                          .border = {.width = 1, .color = kBorder},
                                          .clip = true,
                                          .child = view::Column{
                                              .children = {badge}, .main = view::MainAxis::center, .shrink = true}}};
                            },
                            .radius = kRadius,
                            .semanticLabel = label,
                            .ringInset = -2})
      .withHandle(anchor());
}

}  // namespace eq::ui
