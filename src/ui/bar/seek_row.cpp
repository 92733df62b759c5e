/*
 * Shows elapsed time, the bar and remaining time for the playing track, or for the current chapter
 * when a book plays. `PlaybackProgress` listens to the player, keeps the position and length last
 * shown, and drops position events that would not change the picture. Each row hands it a builder
 * and a step function: laying out the built bar stores its width, and the step function reads that
 * back to know how much time one pixel covers. With a `live` flag, a row switches between this
 * follower and one that stands still.
 */
#include "ui/bar/seek_row.hpp"

#include <algorithm>
#include <cmath>

#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_now.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::bar {

using view::View;

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr double kLabelSize = 11;
constexpr int kLabelWeight = 500;
constexpr Micros kSecond = std::chrono::seconds(1);

class PlaybackProgressState final : public view::State<PlaybackProgress> {
 protected:
  void init() override {
    const auto& service = view().service;
    if (!service) return;
    position_ = view().initialPosition.value_or(service->player().position());
    length_ = lengthNow(*service);
    // Both listeners capture `this`: their subscriptions end with this state.
    subscriptions_.push_back(
        service->player().local().playbackEvents().listen([this](const player::PlaybackEvent& event) {
          // A changed duration is only a sign to look again: `lengthNow` decides the length, since
          // a missing or zero duration falls back to the track's own. Remembering the last one
          // spares that lookup on ordinary position events.
          if (event.duration != lastReported_) {
            lastReported_ = event.duration;
            followLength();
          }
          follow(view().service->player().position());
        }));
    // A notice can change what the builder shows at the same place: a book's chapters come in once its file has
    // opened, which for a book brought back paused is long before the position moves.
    subscriptions_.push_back(service->listen([this] {
      setState([this] {
        length_ = lengthNow(*view().service);
        position_ = view().service->player().position();
      });
    }));
  }

  void dispose() override { subscriptions_.clear(); }

  View build(view::Context& c) override {
    if (!view().builder) return View();
    return view().builder(c, position_, length_);
  }

 private:
  void followLength() {
    const auto length = lengthNow(*view().service);
    if (length == length_) return;
    setState([&] { length_ = length; });
  }

  // Rebuilds when the position enters another step or another whole second. With a 300 ms step,
  // 910 to 990 ms stays in step 3 and second 0 and is skipped; 990 to 1,010 ms is still step 3 but
  // enters second 1, so the labels tick.
  void follow(Micros position) {
    if (position == position_) return;
    const auto& changed = view().step;
    if (changed && length_.count() > 0) {
      // A step function may return 0, which would make the division below fail.
      const auto step = std::max(changed(length_), Micros(1));
      if (position / step == position_ / step && position / kSecond == position_ / kSecond) return;
    }
    setState([&] { position_ = position; });
  }

  std::vector<base::Subscription> subscriptions_;
  Micros position_{0};
  Micros length_{0};
  std::optional<Micros> lastReported_;
};

view::TextStyle labelStyle(view::Context& context) {
  return theme::monoAt(kLabelSize, theme::fxOf(context).colors.muted, kLabelWeight);
}

milliseconds ms(Micros value) { return duration_cast<milliseconds>(value); }

/// The movement that a bar `width` px wide shows for a track `length` long: one pixel's worth, at most a second so
/// that the labels tick with the clock.
Micros stepFor(Micros length, double width) {
  // No width is known before the first layout, so the step starts at a second.
  if (width < 1) return kSecond;
  // 200 s across 400 px gives 500 ms a pixel; an hour gives 9 s, cut to one second. The 1 ms floor
  // keeps a very short or zero length from giving a step of 0.
  const auto pixel = Micros(static_cast<std::int64_t>(static_cast<double>(length.count()) / width));
  return std::clamp(pixel, Micros(1000), kSecond);
}

/// The bar of `width` the row shows, remembered by the row so that the progress knows what a pixel is worth.
struct BarWidth {
  double value = 0;
};

/// The label width a row last worked out and the length it was for: measured again only for another length, as
/// the width depends on the length alone.
struct SlotWidth {
  // Starts at −1 and not 0, so that the first call measures even when the length is still unknown.
  Micros length{-1};
  double value = 0;
  double of(Micros forLength) {
    if (forLength != length) {
      length = forLength;
      value = SeekRow::slotWidth(forLength);
    }
    return value;
  }
};

/// A plain row at `position`, not following the player (a closed popover's).
View stillRow(view::Context& c, const std::shared_ptr<playback::PlayerService>& service,
              const std::function<View(view::Context&, Micros, Micros)>& row) {
  return row(c, service->player().position(), lengthNow(*service));
}

/// Whether a book plays; the caller rebuilds when that changes (when the service is provided above it).
bool playsBook(view::Context& context, playback::PlayerService& service) {
  // Selecting ties the caller to the yes-or-no answer alone. Without a provided service the answer
  // is read once and nothing watches it.
  if (context.service<playback::PlayerService>())
    return context.selectService<playback::PlayerService>(
        [](playback::PlayerService& p) { return p.book().has_value(); });
  return service.book().has_value();
}

}  // namespace

// A reported duration of zero counts as unknown, and the track's own duration stands in. With no
// entry either, the result is 0, which disables the track's bar and blanks the remaining time.
Micros lengthNow(const playback::PlayerService& service) {
  if (auto reported = service.duration(); reported && reported->count() > 0) return *reported;
  if (auto entry = service.currentEntry()) return duration_cast<Micros>(entry->track->duration);
  return Micros(0);
}

std::shared_ptr<view::StateBase> PlaybackProgress::createState() const {
  return std::make_shared<PlaybackProgressState>();
}

// Turning each digit into 0 makes the width depend on how many digits there are, not which:
// "-3:45" is measured as "-0:00". So the labels do not jitter as the time runs. The minus is
// included because the remaining label carries it.
double SeekRow::slotWidth(Micros length) {
  auto text = "-" + fx::formatDuration(ms(length));
  for (auto& ch : text)
    if (ch >= '0' && ch <= '9') ch = '0';
  const double measured =
      view::measureText(text, theme::monoAt(kLabelSize, std::nullopt, kLabelWeight), view::kInfinity).width;
  return std::max(kTimeSlotMin, std::ceil(measured));
}

View SeekRow::layout(view::Context& context, Micros position, View bar, Micros length) {
  return layout(context, position, std::move(bar), length, slotWidth(length));
}

View SeekRow::layout(view::Context& context, Micros position, View bar, Micros length, double slot) {
  const auto style = labelStyle(context);
  // A position past the end shows zero remaining, not a negative time. With no length the text is
  // blank, but its box keeps the slot's width and the bar does not shift.
  const auto remaining = std::max(Micros(0), length - position);
  const std::string elapsedText = fx::formatDuration(ms(std::max(Micros(0), position)));
  const std::string remainingText = length.count() <= 0 ? "" : "-" + fx::formatDuration(ms(remaining));
  View labels = view::Row{
      .children = {view::Box{.width = slot,
                             .child = view::Text{elapsedText, style, {.wrap = false, .align = view::TextAlign::right}}},
                   view::Spacer{},
                   view::Box{.width = slot, .child = view::Text{remainingText, style, {.wrap = false}}}},
      .cross = view::CrossAxis::center};
  // The bar is inset by the slot and the gap on both sides, so it stays centred although the two
  // texts differ in width.
  return view::Stack{
      .children = {view::Positioned{.left = slot + kTimeGap,
                                    .top = 0,
                                    .right = slot + kTimeGap,
                                    .bottom = 0,
                                    .child = view::Box{.align = view::Alignment::center(), .child = std::move(bar)}},
                   view::Box{.minHeight = kSeekBarHeight, .align = view::Alignment::center(), .child = labels}},
      .align = view::Alignment::center()};
}

View SeekRow::build(view::Context& context) const {
  if (!service) return View();
  if (playsBook(context, *service)) return BookSeekRow{.service = service, .live = live};
  // Shared, because the layout callback that writes the width and the step function that reads it
  // both outlive this call.
  const auto width = std::make_shared<BarWidth>();
  const auto slot = std::make_shared<SlotWidth>();
  const auto player = service;
  auto row = [player, width, slot](view::Context& c, Micros position, Micros length) -> View {
    View bar = view::LayoutBuilder{.builder = [width, bar = SeekBar::forTrack(player, position, length)](
                                                  view::Context&, const view::Constraints& limits) -> View {
      // An unbounded width says nothing about the bar, so the last known one stays.
      if (std::isfinite(limits.maxWidth)) width->value = limits.maxWidth;
      return bar;
    }};
    return layout(c, position, std::move(bar), length, slot->of(length));
  };
  View follower = PlaybackProgress{.service = service,
                                   .builder = row,
                                   .initialPosition = live ? std::optional(service->player().position()) : std::nullopt,
                                   .step = [width](Micros length) { return stepFor(length, width->value); }};
  if (!live) return follower;
  auto flag = live;
  return view::Listen{.notifier = live, .builder = [player, row, follower, flag](view::Context& c) -> View {
                        return flag->value() ? follower : stillRow(c, player, row);
                      }};
}

View BookSeekRow::build(view::Context& context) const {
  if (!service) return View();
  const auto player = service;
  const auto width = std::make_shared<BarWidth>();
  const auto slot = std::make_shared<SlotWidth>();
  auto row = [player, width, slot](view::Context& c, Micros positionInFile, Micros) -> View {
    // Finds the chapter from the position in the file. Without one the row is empty, until a
    // service notice or a later position makes `PlaybackProgress` build it again.
    const auto chapter = audiobooks::chapterProgress(*player, positionInFile);
    if (!chapter) return View();
    const auto rules = audiobooks::chapterBar(player, *chapter);
    // No `spoken` is given, so assistive technology reads a percentage here and not the times that
    // `forTrack` supplies.
    SeekBar bar{.value = rules.value,
                .onChanged = rules.onSeek,
                .gradient = std::vector<Color>(rules.gradient.begin(), rules.gradient.end()),
                .enabled = rules.enabled,
                .stretch = rules.elastic,
                .dragLimit = rules.dragLimit,
                .label = "Seek in chapter"};
    View sized = view::LayoutBuilder{.builder = [width, bar](view::Context&, const view::Constraints& limits) -> View {
      if (std::isfinite(limits.maxWidth)) width->value = limits.maxWidth;
      return bar;
    }};
    // Labels and slot go by the chapter's length, so the slot is measured again when the next
    // chapter has another length.
    return SeekRow::layout(c, chapter->position, std::move(sized), chapter->length, slot->of(chapter->length));
  };
  View follower = PlaybackProgress{
      .service = service, .builder = row, .step = [width](Micros length) { return stepFor(length, width->value); }};
  // Without a flag the row follows the player all the time; with one, the flag's value picks the
  // follower or a row drawn from the player's position at that build.
  if (!live) return follower;
  auto flag = live;
  return view::Listen{.notifier = live, .builder = [player, row, follower, flag](view::Context& c) -> View {
                        return flag->value() ? follower : stillRow(c, player, row);
                      }};
}

}  // namespace ui::bar
