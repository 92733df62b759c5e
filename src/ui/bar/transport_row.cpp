#include "ui/bar/transport_row.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/library_filter.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_controls.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace ui::bar {

using view::View;

namespace {

/// The part of the play button's box its icon takes.
constexpr double kPlayIconShare = 0.55;
/// The book steps draw their arrow this much larger, with the seconds inside.
constexpr double kStepIconGrowth = 4;
constexpr double kRepeatBadge = 12;

/// What the row shows of the player service; the row rebuilds only when this changes.
struct Transport {
  bool hasTrack = false;
  bool book = false;
  bool playing = false;
  bool shuffle = false;
  playback::RepeatMode repeat = playback::RepeatMode::off;
  friend bool operator==(const Transport&, const Transport&) = default;
};

Transport transportOf(const playback::PlayerService& p) {
  const auto entry = p.currentEntry();
  return {.hasTrack = entry.has_value(),
          .book = p.book().has_value(),
          .playing = p.playing(),
          .shuffle = p.shuffle(),
          .repeat = p.repeat()};
}

Transport watch(view::Context& context, const std::shared_ptr<playback::PlayerService>& service) {
  if (context.service<playback::PlayerService>() == service)
    return context.selectService<playback::PlayerService>([](playback::PlayerService& p) { return transportOf(p); });
  return transportOf(*service);
}

/// Previous or next: a step through the queue, or while a book plays a jump of some seconds within it.
struct Step {
  const char* icon;
  const char* bookIcon;
  const char* tip;
  const char* bookTip;
  const char* bookSeconds;
  const char* key;
};

constexpr Step kPrevious{"skip-back", "rotate-ccw", "Previous", "Back 15 s", "15", "transport.previous"};
constexpr Step kNext{"skip-forward", "rotate-cw", "Next", "Forward 30 s", "30", "transport.next"};

View stepButton(const Step& step, bool book, view::Action onTap, double box, double iconSize, view::Color color) {
  return View(fx::FxIconButton{.icon = fx::namedIcon(book ? step.bookIcon : step.icon),
                               .onTap = std::move(onTap),
                               .tooltip = book ? step.bookTip : step.tip,
                               .box = box,
                               .iconSize = book ? iconSize + kStepIconGrowth : iconSize,
                               .color = color,
                               .caption = book ? step.bookSeconds : ""})
      .keyed(step.key);
}

View repeatOneBadge(view::Context& context) {
  const auto& fx = theme::fxOf(context);
  return view::Box{.width = kRepeatBadge,
                   .height = kRepeatBadge,
                   .align = view::Alignment::center(),
                   .fill = fx.colors.limeFill,
                   .circle = true,
                   .child = view::Text{"1", theme::monoAt(9, fx.colors.limeInk, 500), {.wrap = false}}};
}

}  // namespace

double TransportRow::gapFor(double width) { return std::clamp((width - 204 - 40) / 6, 0.0, 16.0); }

View TransportRow::build(view::Context& context) const {
  if (!service) return View();
  const auto& fx = theme::fxOf(context);
  const auto now = watch(context, service);
  const auto player = service;
  const auto app = context.service<app::AppState>();
  const bool hasLibrary = app && app->library();

  const bool shuffleSlot = showModes && (showShuffle || now.book);
  const bool repeatSlot = showModes && (showRepeat || now.book);
  const bool visualizer = showModes && static_cast<bool>(onVisualizer);

  std::vector<View> items;
  if (shuffleSlot) {
    if (now.book) {
      items.push_back(View(audiobooks::BookSpeedButton{.player = player, .box = buttonSize, .iconSize = iconSize})
                          .keyed("transport.shuffle"));
    } else {
      const bool on = now.shuffle;
      items.push_back(View(fx::FxIconButton{.icon = fx::namedIcon("shuffle"),
                                            .onTap = [player, on] { base::spawn(player->setShuffle(!on)); },
                                            .tooltip = fx::commandTip(context, "Shuffle", "playback.shuffle"),
                                            .label = "Shuffle",
                                            .pressed = on,
                                            .box = buttonSize,
                                            .iconSize = iconSize,
                                            .active = on})
                          .keyed("transport.shuffle"));
    }
  }
  const view::Action previous = now.hasTrack ? view::Action([player] { base::spawn(player->previous()); }) : nullptr;
  items.push_back(stepButton(kPrevious, now.book, previous, buttonSize, iconSize, fx.colors.text));

  view::Action playPause;
  if (hasLibrary) {
    std::weak_ptr<app::AppState> weakApp = app;
    std::weak_ptr<state::LibraryFilter> weakFilter = context.service<state::LibraryFilter>();
    playPause = [player, weakApp, weakFilter, toasts = fx::toastHostOf(context)] {
      auto held = weakApp.lock();
      if (!held || !held->library()) return;
      base::spawn(play::playPause(
          player, held->library(),
          [weakFilter]() -> kz::LibraryFilter {
            auto filter = weakFilter.lock();
            return filter ? filter->selection() : std::nullopt;
          },
          toasts));
    };
  }
  const std::string playLabel = now.playing ? "Pause" : "Play";
  items.push_back(
      View(fx::FxIconButton{.icon = fx::namedIcon(now.playing ? "pause" : "play"),
                            .onTap = playPause,
                            .tooltip = keyTips ? fx::commandTip(context, playLabel, "playback.playPause") : playLabel,
                            .label = playLabel,
                            .box = playSize,
                            .iconSize = playSize * kPlayIconShare,
                            .filled = true})
          .keyed("transport.play"));

  const view::Action next = now.hasTrack ? view::Action([player] { base::spawn(player->next()); }) : nullptr;
  items.push_back(stepButton(kNext, now.book, next, buttonSize, iconSize, fx.colors.text));

  if (repeatSlot) {
    if (now.book) {
      items.push_back(View(audiobooks::BookSleepButton{.player = player, .box = buttonSize, .iconSize = iconSize})
                          .keyed("transport.repeat"));
    } else {
      const auto mode = now.repeat;
      const std::string tip = mode == playback::RepeatMode::one ? std::string("Repeat one")
                              : mode == playback::RepeatMode::all
                                  ? std::string("Repeat list")
                                  : fx::commandTip(context, "Repeat", "playback.repeat");
      const std::string name = mode == playback::RepeatMode::off ? std::string("Repeat") : tip;
      items.push_back(
          View(fx::FxIconButton{.icon = fx::namedIcon("repeat"),
                                .onTap = [player] { base::spawn(player->cycleRepeat()); },
                                .tooltip = tip,
                                .label = name,
                                .box = buttonSize,
                                .iconSize = iconSize,
                                .active = mode != playback::RepeatMode::off,
                                .badge = mode == playback::RepeatMode::one ? repeatOneBadge(context) : View()})
              .keyed("transport.repeat"));
    }
  }
  if (visualizer) {
    const std::string label = visualizerShown ? "Close visualizer" : "Visualizer";
    items.push_back(
        View(fx::FxIconButton{.icon = fx::namedIcon("audio-waveform"),
                              .onTap = onVisualizer,
                              .tooltip = keyTips ? fx::commandTip(context, label, "view.visualizer") : label,
                              .label = label,
                              .box = buttonSize,
                              .iconSize = iconSize,
                              .active = visualizerShown})
            .keyed("transport.visualizer"));
  }

  // Empty boxes on the lighter side keep play in the middle.
  const int balance = (repeatSlot ? 1 : 0) + (visualizer ? 1 : 0) - (shuffleSlot ? 1 : 0);
  for (int i = 0; i < balance; ++i)
    items.insert(items.begin(), View(view::Box{.width = buttonSize}).keyed("transport.balance " + std::to_string(i)));
  for (int i = 0; i < -balance; ++i)
    items.push_back(View(view::Box{.width = buttonSize}).keyed("transport.balance end " + std::to_string(i)));

  return view::Row{.children = std::move(items), .gap = gap, .cross = view::CrossAxis::center, .shrink = true};
}

}  // namespace ui::bar
