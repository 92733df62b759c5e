#include "ui/home/radios_row.hpp"

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/notices.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/marks.hpp"
#include "ui/home/home_parts.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::home {

using view::Box;
using view::Color;
using view::View;

bool RadioClicks::click(const std::string& id, base::TimePoint now) {
  const bool twice = id_ == id && at_ && now - *at_ < kDouble;
  id_ = id;
  at_ = twice ? std::nullopt : std::optional(now);
  return twice;
}

bool radioLive(const playback::PlayerService& player, const state::SavedRadio& radio) {
  const auto& mix = player.radioMix();
  if (!player.endless() || !mix || player.contextLabel() != mix->label()) return false;
  return mix->seed().kind == radio.seed.kind && mix->seed().id == radio.seed.id;
}

namespace {

constexpr double kCoverRadius = 8;

base::Task<> startRadio(std::shared_ptr<playback::PlayerService> player, std::shared_ptr<core::CombinedBackend> library,
                        std::shared_ptr<state::Notices> notices, state::SavedRadio radio) {
  if (notices) notices->say("Starting " + radio.name + "\u2026");
  try {
    if (!co_await player->playRadio(library, radio.seed, std::nullopt, radio.name) && notices)
      notices->say("Found nothing to play for " + radio.name);
  } catch (const std::exception& e) {
    if (notices) notices->say(std::string("Could not start the radio: ") + e.what());
  }
}

/// One saved radio: up to three covers fanned over each other, its name, and whether it plays.
struct RadioCard {
  state::SavedRadio radio;
  bool lastClicked = false;
  bool live = false;
  bool playing = false;
  view::Action onTap;
  std::shared_ptr<core::CombinedBackend> library;

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    std::vector<View> covers;
    const auto shown = std::min<std::size_t>(radio.covers.size(), 3);
    for (std::size_t i = shown; i-- > 0;) {
      const double inset = 14.0 * static_cast<double>(i);
      covers.push_back(
          view::Positioned{.left = inset,
                           .top = inset,
                           .width = kCardWidth - 14.0 * static_cast<double>(shown - 1),
                           .height = kCardWidth - 14.0 * static_cast<double>(shown - 1),
                           .child = fx::FxArt{.uri = library ? library->imageUri(radio.covers[i], 400) : std::nullopt,
                                              .radius = kCoverRadius,
                                              .icon = fx::namedIcon("radio"),
                                              .shadow = i > 0}});
    }
    if (covers.empty())
      covers.push_back(view::Positioned::fill(fx::FxArt{.radius = kCoverRadius, .icon = fx::namedIcon("radio")}));
    if (live)
      covers.push_back(view::Positioned{
          .right = 10,
          .bottom = 10,
          .child = Box{.padding = {8, 6, 8, 6},
                       .fill = Color(0xB3000000),
                       .radius = 999,
                       .child = fx::NowPlayingBars{.height = 12, .playing = playing, .color = fx.colors.lime}}});
    const Color ring = lastClicked ? fx.colors.accentSoft : live ? fx.colors.lime : fx.colors.hairline;
    View body = view::Column{
        .children = {Box{.width = kCardWidth,
                         .height = kCardWidth,
                         .radius = kCoverRadius,
                         .border = {lastClicked || live ? 1.5 : 1.0, ring},
                         .child = view::Stack{.children = std::move(covers), .fit = view::StackFit::expand}},
                     view::Gap{10},
                     view::Text{radio.name, fx.cardTitle, {.maxLines = 1, .ellipsis = true, .wrap = false}},
                     view::Gap{2},
                     view::Text{live ? (playing ? "Playing now" : "Paused") : "Radio",
                                fx.cardSub,
                                {.maxLines = 1, .ellipsis = true, .wrap = false}}},
        .cross = view::CrossAxis::start,
        .shrink = true};
    return view::Semantics{.role = view::Role::button,
                           .label = radio.name + " radio",
                           .selected = lastClicked,
                           .onPress = onTap,
                           .child = view::Tap{.onTap = onTap, .child = body}};
  }
};

class RadiosRowState final : public view::State<RadiosRow> {
 protected:
  View build(view::Context& context) override {
    auto player = context.service<playback::PlayerService>();
    auto appState = context.service<app::AppState>();
    auto library = appState ? appState->library() : nullptr;
    const auto radios = view().radios;
    // Only the live radio and the playing state rebuild the row.
    const auto live = player ? context.selectService<playback::PlayerService>([radios](playback::PlayerService& p) {
      std::optional<std::string> id;
      for (const auto& radio : radios)
        if (radioLive(p, radio)) {
          id = radio.id;
          break;
        }
      return std::pair{id, !p.playsBook() && p.playing()};
    })
                             : std::pair<std::optional<std::string>, bool>{};
    std::vector<View> cards;
    for (const auto& radio : radios)
      cards.push_back(View(RadioCard{.radio = radio,
                                     .lastClicked = clicks_.last() == radio.id,
                                     .live = live.first == radio.id,
                                     .playing = live.second,
                                     .onTap = [this, radio] { click(radio); },
                                     .library = library})
                          .keyed(radio.id));
    return titledRow(RowHeader{.title = "Radios"}, CardRow{.cards = std::move(cards)});
  }

 private:
  void click(const state::SavedRadio& radio) {
    bool start = false;
    setState([&] { start = clicks_.click(radio.id, base::now()); });
    if (!start || !mounted()) return;
    auto player = context().service<playback::PlayerService>();
    auto appState = context().service<app::AppState>();
    if (player && appState && appState->library())
      base::spawn(startRadio(player, appState->library(), context().service<state::Notices>(), radio));
  }

  RadioClicks clicks_;
};

}  // namespace

std::shared_ptr<view::StateBase> RadiosRow::createState() const { return std::make_shared<RadiosRowState>(); }

}  // namespace ui::home
