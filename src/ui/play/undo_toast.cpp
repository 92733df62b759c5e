/*
 * Shows a message with a shrinking ring, the seconds left and an "Undo" button, and closes it at
 * the deadline. The show functions turn the wall-clock deadline into a remaining time and hand the
 * content to a toast host. The state then runs two clocks over that time: an animation that drives
 * the ring and the number, and a timer that closes the toast. A press on "Undo" goes through the
 * host's toast when there is one, else straight to the callback.
 */
#include "ui/play/undo_toast.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/canvas.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::play {

using view::View;

namespace {

// The shortest time the clocks are given, 1 ms, for a toast whose deadline has come or passed:
// with -300 ms left it closes almost at once.
constexpr base::Duration kAtOnce{1};

class UndoToastState final : public view::State<UndoToast> {
 protected:
  void init() override {
    const auto left = std::max(view().left, kAtOnce);
    clock_ = std::make_shared<view::Animation>(context(), left);
    // The animation reports far more often than the number changes, so the state is rebuilt only
    // when a new second is reached. The ring needs no rebuild, as it repaints from the clock
    // itself.
    ticking_ = clock_->listen([this] {
      const int seconds = undoSecondsLeft(view().left, 1 - clock_->value());
      if (seconds != seconds_) setState([&] { seconds_ = seconds; });
    });
    // Set before the first build, so that the toast opens with the full count, such as 5 for 5000
    // ms, and not with 0.
    seconds_ = undoSecondsLeft(view().left, 1);
    clock_->forward();
    // The deadline is kept by the clock of the program, not by the ring's motion, which jumps to its end when the
    // desktop asks for reduced motion.
    deadline_ = base::after(left, [this] { leave(); });
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    // The painter can run between builds, so it captures copies of the colours and a share of the
    // clock, and reads the clock's value at each paint.
    const auto clock = clock_;
    const auto track = fx.colors.border;
    const auto arc = fx.colors.accent;
    View ring =
        view::Stack{.children = {view::CustomPaint{.painter =
                                                       [clock, track, arc](view::Canvas& canvas, view::Size size) {
                                                         paintUndoRing(canvas, size, 1 - clock->value(), track, arc);
                                                       },
                                                   .repaint = clock,
                                                   .size = view::Size{kUndoRing, kUndoRing}},
                                 view::Text{std::to_string(seconds_), theme::monoAt(11, fx.colors.text, 500)}},
                    .align = view::Alignment::center()};
    return view::Row{.children = {view::Box{.width = kUndoRing, .height = kUndoRing, .child = ring}, view::Gap{12},
                                  view::Expanded{.child = view::Text{view().text, fx.row.withSize(13).withWeight(500),
                                                                     view::kSingleLine}},
                                  view::Gap{12},
                                  fx::FxPill{.label = "Undo",
                                             .onTap = [this] { undoOnce(); },
                                             .icon = fx::namedIcon("undo-2"),
                                             .height = 30,
                                             .compact = true}},
                     .cross = view::CrossAxis::center};
  }

  // The timer's callback holds a bare `this`, so it must not fire once the state is disposed.
  void dispose() override { deadline_.cancel(); }

 private:
  void undoOnce() {
    if (!mounted()) return;
    auto toast = view::toastOf(context());
    // A toast already leaving takes no second press; without a host the undo still runs once.
    if (toast) {
      toast->activate(view().undo);
    } else if (!undone_) {
      // Marked before the call, so that an undo which leads back here cannot run a second time.
      undone_ = true;
      if (view().undo) view().undo();
    }
  }

  void leave() {
    if (!mounted()) return;
    if (auto toast = view::toastOf(context())) toast->close();
  }

  std::shared_ptr<view::Animation> clock_;
  base::Subscription ticking_;
  base::Timer deadline_;
  int seconds_ = 0;
  bool undone_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> UndoToast::createState() const { return std::make_shared<UndoToastState>(); }

int undoSecondsLeft(base::Duration left, double remaining) {
  return static_cast<int>(std::ceil(static_cast<double>(left.count()) * std::clamp(remaining, 0.0, 1.0) / 1000.0));
}

void paintUndoRing(view::Canvas& canvas, view::Size size, double remaining, view::Color track, view::Color arc) {
  const double stroke = 2;
  const double side = std::min(size.width, size.height) - 2;  // the box deflated by 1 px on each side
  // The stroke lies half on each side of its path, so the radius stops half a stroke short. A 24
  // px box gives side 22 and radius 10, with the outer edge at 11.
  const double radius = (side - stroke) / 2;
  const view::Point centre{size.width / 2, size.height / 2};
  view::Path circle;
  circle.addOval({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius});
  canvas.strokePath(circle, {.width = stroke, .color = track});
  remaining = std::clamp(remaining, 0.0, 1.0);
  if (remaining <= 0) return;
  // A full turn would start and end at the same point, which does not define an arc, so the whole
  // circle is stroked instead.
  if (remaining >= 1) {
    canvas.strokePath(circle, {.width = stroke, .color = arc, .cap = view::LineCap::round});
    return;
  }
  // From twelve o'clock clockwise over `remaining` of a turn.
  const double sweep = remaining * 2 * std::numbers::pi;
  const view::Point start{centre.x, centre.y - radius};
  // The angle runs from the top and y grows downwards, hence sine for x and minus cosine for y: a
  // quarter left ends at three o'clock, at (centre.x + radius, centre.y).
  const view::Point end{centre.x + radius * std::sin(sweep), centre.y - radius * std::cos(sweep)};
  view::Path path;
  // Two arcs of this radius join the points in the clockwise sense needed here only if the right
  // one is picked: past half a turn, as with 0.75 left, the flag asks for the longer one.
  path.moveTo(start).arcTo(radius, radius, 0, sweep > std::numbers::pi, true, end);
  canvas.strokePath(path, {.width = stroke, .color = arc, .cap = view::LineCap::round});
}

void showUndoToastOn(const std::weak_ptr<view::ToastsState>& host, std::int64_t deadlineMs, std::string text,
                     std::function<void()> undo) {
  const auto shown = host.lock();
  // Without a living host nothing is shown and the undo is dropped uncalled.
  if (!shown || !shown->mounted()) return;
  const base::Duration left{deadlineMs - base::wallMs()};
  // The undo toast shows at once instead of waiting behind the toast on screen.
  if (auto current = shown->current()) current->dismiss();
  // The host's limit is only a fallback behind the toast's own timer: with 5000 ms left the timer
  // closes it at 5000 and the host at 7000. A passed deadline counts as 0 here, so that the slack
  // stays whole.
  shown->show(UndoToast{.text = std::move(text), .left = left, .undo = std::move(undo)},
              std::max(left, base::Duration{0}) + kUndoSlack);
}

void showUndoToast(view::Context& context, std::int64_t deadlineMs, std::string text, std::function<void()> undo) {
  showUndoToastOn(fx::toastHostOf(context), deadlineMs, std::move(text), std::move(undo));
}

}  // namespace ui::play
