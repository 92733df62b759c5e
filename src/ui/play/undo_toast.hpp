// The undo toast: a destructive action that waits a few seconds before it becomes final (deleting a playlist, a
// saved radio, the history, files) shows its message, a ring counting the seconds down and "Undo". The caller owns
// the deadline and the undo; the toast only counts down and calls the undo, at most once, and leaves exactly at the
// deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"
#include "view/toasts.hpp"

namespace view {
class Canvas;
}

namespace ui::play {

/// The ring's size and how long the host keeps the toast past its deadline at the latest.
inline constexpr double kUndoRing = 24;
inline constexpr base::Duration kUndoSlack = std::chrono::seconds(2);

/// Shows the toast on the nearest toast host above `context`; nothing without one. `deadlineMs` is the wall time
/// at which the action becomes final.
void showUndoToast(view::Context& context, std::int64_t deadlineMs, std::string text, std::function<void()> undo);
/// Shows the toast on `host` at once, taking the place of the toast it shows.
void showUndoToastOn(const std::weak_ptr<view::ToastsState>& host, std::int64_t deadlineMs, std::string text,
                     std::function<void()> undo);

/// The toast's content (shown by the functions above).
struct UndoToast {
  std::string text;
  base::Duration left{0};
  std::function<void()> undo;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The countdown ring: `remaining` of a full turn from the top, clockwise, over a full circle in `track`.
void paintUndoRing(view::Canvas& canvas, view::Size size, double remaining, view::Color track, view::Color arc);
/// The whole seconds the ring shows: rounded up.
int undoSecondsLeft(base::Duration left, double remaining);

}  // namespace ui::play
