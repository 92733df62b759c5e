/*
 * Drives the mini player's window from settings, player, pointer and timers. Settings changes
 * reach sync, which compares the wanted mode with the applied one and opens, closes or
 * reconfigures the window. In auto mode, track changes and the hot corner lead to enter, and
 * timers lead to maybeLeave; these two move phase_ through hidden, entering, shown and leaving.
 * Much of the work is in coroutines, so state can change at an await: generation counters, the
 * mode and the surface are checked again afterwards.
 */
#include "mini/mini_player.hpp"

#include <algorithm>
#include <cmath>

#include "base/async.hpp"
#include "base/log.hpp"
#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"
#include "mini/mini_bar.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "ui/bar/now_playing_art.hpp"
#include "view/animation.hpp"
#include "windows/window_state.hpp"

namespace mini {

namespace {

using state::MiniPlayerMode;
using windows::Edges;

constexpr base::Duration kArtLimit{3000};
constexpr base::Duration kFrameLimit{200};
constexpr base::Duration kAfterFrame{40};
constexpr base::Duration kLeaveAgain{280};
// An attempt to leave that falls into the slide in is repeated after this time.
constexpr base::Duration kHotPoll{125};
// Far from the corner the pointer is read about eight times a second, within kHotNear of the hot
// square about thirty times, so that idle polling stays cheap.
constexpr base::Duration kHotPollNear{33};
constexpr base::Duration kHotRefresh{2000};
constexpr double kHotNear = 150;

// The cast needs both enums to give each corner the same numeric value; reordering one alone would
// move the window to another corner.
windows::ScreenCorner cornerOf(state::ScreenCorner corner) { return static_cast<windows::ScreenCorner>(corner); }

double easeInCubic(double t) { return t * t * t; }

Edges grown(const Edges& r, double by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// Half open: a point on the right or bottom edge is outside, so of two adjoining rectangles only
// one holds it.
bool holds(const Edges& r, view::Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

view::Point topLeft(const Edges& r) { return {r.left, r.top}; }

}  // namespace

// The actions hold the window weakly and so do not keep it alive. Once it is gone, the first two
// return a finished task and hiddenAtStart answers false.
MiniMain MiniMain::of(std::shared_ptr<windows::WindowState> window) {
  std::weak_ptr<windows::WindowState> weak = window;
  return MiniMain{.bringForward =
                      [weak] {
                        auto held = weak.lock();
                        return held ? held->bringForward() : base::completed();
                      },
                  .quit =
                      [weak] {
                        auto held = weak.lock();
                        return held ? held->quit() : base::completed();
                      },
                  .hiddenAtStart =
                      [weak] {
                        auto held = weak.lock();
                        return held && held->hiddenAtStart();
                      }};
}

// openingTask_ begins as a finished task so that close() can await it even when no window was ever
// asked for.
MiniPlayer::MiniPlayer(std::shared_ptr<ui::bar::NowPlayingArt> art, std::shared_ptr<playback::PlayerService> player,
                       std::shared_ptr<state::AppSettings> settings, MiniMain main,
                       std::shared_ptr<MiniSurface> surface)
    : art_(std::move(art)),
      player_(std::move(player)),
      settings_(std::move(settings)),
      main_(std::move(main)),
      surface_(std::move(surface)),
      openingTask_(base::completed()) {}

void MiniPlayer::start() {
  if (closed_ || started_) return;
  started_ = true;
  std::weak_ptr<MiniPlayer> weak = base::sharedFrom(this);
  listening_.push_back(settings_->listen([weak] {
    if (auto self = weak.lock()) self->sync();
  }));
  if (player_) {
    listening_.push_back(player_->listen([weak] {
      if (auto self = weak.lock()) self->onPlayer();
    }));
  }
  listening_.push_back(hover_->listen([weak] {
    if (auto self = weak.lock()) self->onHover();
  }));
  // Recorded before the first sync so that a track already current at start is not taken for a
  // change when the player next notifies.
  lastTrack_ = currentId();
  sync();
}

std::string MiniPlayer::currentId() const {
  if (!player_) return "";
  const auto track = player_->current();
  return track ? (*track)->id : "";
}

// The order matters: failure beats a presentation of files, which beats the setting. A mini player
// that failed therefore stays off even while forced_ is set.
MiniPlayerMode MiniPlayer::effectiveMode() const {
  if (!surface_->available() || failed_) return MiniPlayerMode::off;
  if (forced_) return MiniPlayerMode::always;
  return settings_->miniMode();
}

MiniPlayer::Setup MiniPlayer::setupNow() const {
  return Setup{.onTop = settings_->miniOnTop(),
               .corner = cornerOf(settings_->miniCorner()),
               .display = settings_->miniDisplay(),
               .hotCorner = settings_->miniHotCorner()};
}

// Safe to call repeatedly: it does nothing when the mode and setup are already applied. While an
// opening is under way it returns early, and openWindow calls it again at the end to catch up with
// what changed meanwhile.
void MiniPlayer::sync() {
  if (closed_) return;
  const auto mode = effectiveMode();
  if (mode == MiniPlayerMode::off) {
    // A presentation that cannot show (the mini player failed, or there are no second windows) goes to the main
    // window at once, so that opened files never play without a window.
    giveUpForced();
    if (ready_ || opening_ || surface_->live()) closeWindow();
    return;
  }
  if (!opening_ && !ready_ && !surface_->live()) {
    openingTask_ = openWindow();
    return;
  }
  if (!ready_) return;
  auto setup = setupNow();
  if (mode == appliedMode_ && appliedSetup_ && *appliedSetup_ == setup) return;
  const auto previous = appliedMode_;
  const bool placeChanged =
      appliedSetup_ && (appliedSetup_->corner != setup.corner || appliedSetup_->display != setup.display);
  // Recorded before configure runs, so that another notification in between compares against the
  // new values and does not start the same work twice.
  appliedMode_ = mode;
  appliedSetup_ = std::move(setup);
  std::weak_ptr<MiniPlayer> weak = base::sharedFrom(this);
  // The values are passed as parameters, which are copied into the coroutine's frame. Captures
  // would live in the lambda object, which is destroyed at the end of this statement, before the
  // coroutine resumes.
  base::spawn([](std::weak_ptr<MiniPlayer> weak, MiniPlayerMode previous, bool placeChanged) -> base::Task<> {
    co_await base::yieldToLoop();
    if (auto self = weak.lock()) co_await self->configure(previous, placeChanged);
  }(weak, previous, placeChanged));
}

base::Task<> MiniPlayer::openWindow() {
  opening_ = true;
  const int generation = ++windowGeneration_;
  std::weak_ptr<MiniPlayer> weak = base::sharedFrom(this);
  std::optional<view::Size> size;
  try {
    size = co_await surface_->open([weak](view::Context&) -> view::View { return MiniPlayerWindow{.player = weak}; },
                                   [weak] {
                                     if (auto self = weak.lock()) self->dismiss();
                                   },
                                   [weak] {
                                     if (auto self = weak.lock()) self->gone();
                                   });
  } catch (const std::exception& error) {
    base::log("Mini player: {}", error.what());
  }
  opening_ = false;
  // Closed or turned off meanwhile: the surface has closed what came; a mode turned on again since opens anew.
  if (closed_) co_return;
  // closeWindow raised the counter while the opening was suspended, so this result belongs to a
  // window no longer wanted.
  if (generation != windowGeneration_) {
    sync();
    co_return;
  }
  if (!size || !surface_->live()) {
    failed_ = true;
    giveUpForced();
    co_return;
  }
  size_ = *size;
  // Called for its side effect: it remembers the main window's bounds for later placement.
  mainBounds();
  ready_ = true;
  // Resetting the applied state makes the following sync see a difference and configure the new
  // window.
  appliedMode_ = MiniPlayerMode::off;
  appliedSetup_.reset();
  sync();
}

base::Task<> MiniPlayer::configure(MiniPlayerMode previous, bool placeChanged) {
  if (!ready_ || !surface_->live()) co_return;
  if (appliedMode_ == MiniPlayerMode::automatic) {
    surface_->setOnTop(true);
    // Coming from another mode, the window may be on screen; auto mode starts out hidden.
    if (previous != MiniPlayerMode::automatic) hideNow();
    syncHotCorner();
    // A new corner or display while already in auto mode hides the window at the old place and
    // shows it at the new one, which previews the choice.
    if (previous == MiniPlayerMode::automatic && placeChanged) {
      hideNow();
      peek();
    }
    co_return;
  }
  if (appliedMode_ != MiniPlayerMode::always) co_return;
  stopAuto();
  surface_->setOnTop(settings_->miniOnTop());
  // Already in always mode, only the on-top setting needed applying; the window stays where it is.
  if (previous == MiniPlayerMode::always) co_return;
  co_await artReady();
  const auto& stored = settings_->miniPosition();
  const auto rect = alwaysRect(stored ? std::optional(view::Point{stored->left, stored->top}) : std::nullopt, size_,
                               surface_->displays(), mainBounds());
  // The mode may have changed or the window gone while the cover was awaited; showing it now would
  // undo that.
  if (appliedMode_ != MiniPlayerMode::always || !surface_->live()) co_return;
  co_await present(topLeft(rect));
  if (appliedMode_ != MiniPlayerMode::always || !surface_->live()) co_return;
  surface_->cloak(false);
}

base::Task<> MiniPlayer::artReady() {
  if (!art_) co_return;
  co_await art_->ready(kArtLimit);
}

// Keeps the last bounds seen, so placement still has a reference when the surface reports none.
std::optional<Edges> MiniPlayer::mainBounds() {
  if (const auto main = surface_->mainWindow(); main && main->bounds) mainBounds_ = main->bounds;
  return mainBounds_;
}

std::optional<AutoPlace> MiniPlayer::place() {
  return autoPlace(surface_->displays(), settings_->miniDisplay(), cornerOf(settings_->miniCorner()), size_,
                   mainBounds());
}

// Shows the window cloaked and waits for a drawn frame, so that no empty or outdated content is
// seen. It returns with the window still cloaked: the caller must uncloak it.
base::Task<> MiniPlayer::present(view::Point position) {
  surface_->cloak(true);
  surface_->showAt(position);
  surface_->redraw();
  shown_->set(true);
  co_await surface_->frameDone(kFrameLimit);
  co_await base::sleepFor(kAfterFrame);
}

bool MiniPlayer::entering() const {
  return appliedMode_ == MiniPlayerMode::automatic && surface_->live() && phase_ == MiniPhase::entering;
}

// The hold starts before entering. When the window is already shown, enter returns at once and the
// call merely prolongs the stay.
void MiniPlayer::peek() {
  if (appliedMode_ != MiniPlayerMode::automatic || !ready_) return;
  holdFor();
  base::spawn(enter());
}

// Slides the window in, or turns it round from where it is if it was leaving. In that case the
// cover wait and the cloaked presentation are skipped, as the window is already on screen.
base::Task<> MiniPlayer::enter() {
  if (!surface_->live() || phase_ == MiniPhase::entering || phase_ == MiniPhase::shown) co_return;
  const bool wasLeaving = phase_ == MiniPhase::leaving;
  phase_ = MiniPhase::entering;
  const int generation = ++generation_;
  auto giveUp = [this] {
    if (phase_ == MiniPhase::entering) phase_ = MiniPhase::hidden;
  };
  if (!wasLeaving) {
    co_await artReady();
    // A newer enter has taken over since; phase_ now belongs to it, so this one must not touch it.
    if (generation != generation_) co_return;
    if (!entering()) co_return giveUp();
    // Waiting for the cover used up part of the hold, so it begins again here. An entry from the
    // hot corner has no running hold and gets none.
    if (base::now() < holdUntil_) holdFor();
  }
  const auto placed = place();
  if (generation != generation_) co_return;
  if (!placed || !entering()) co_return giveUp();
  slideStart_ = placed->start;
  const view::Point target = topLeft(placed->target);
  std::optional<view::Point> origin = wasLeaving ? surface_->position() : std::nullopt;
  slide_.cancel();
  if (!origin) {
    co_await present(target);
    if (generation != generation_) co_return;
    if (!entering()) {
      if (phase_ == MiniPhase::entering) hideNow();
      co_return;
    }
    origin = surface_->reduceMotion() ? std::nullopt : slideStart_;
  }
  const view::Point from = origin.value_or(target);
  // Moved before it is uncloaked; the other way round it would flash at the target before sliding
  // in.
  surface_->moveTo(from);
  surface_->cloak(false);
  if (from == target) {
    phase_ = MiniPhase::shown;
    co_return;
  }
  slide(from, target, kSlideIn, view::curves::easeOutCubic, [this] { phase_ = MiniPhase::shown; });
}

void MiniPlayer::slide(view::Point from, view::Point to, base::Duration duration, double (*curve)(double),
                       std::function<void()> done) {
  slide_.cancel();
  const auto began = base::now();
  // Progress follows the time elapsed, not the number of ticks, so late ticks make the slide
  // coarser but not longer. Example: leaving from x 1544 to 1920, half the time gives 0.125 with
  // easeInCubic, thus x 1591.
  slide_ = base::every(kSlideStep, [this, from, to, duration, curve, began, done] {
    if (!surface_->live()) {
      slide_.cancel();
      return;
    }
    const double t = std::clamp(static_cast<double>((base::now() - began).count()) / duration.count(), 0.0, 1.0);
    const double k = curve(t);
    surface_->moveTo({std::round(from.x + (to.x - from.x) * k), std::round(from.y + (to.y - from.y) * k)});
    if (t >= 1) {
      slide_.cancel();
      done();
    }
  });
}

// Both a timer and a deadline are kept, because maybeLeave is also reached from other timers. If
// the pointer leaves one second after a peek, leave_ fires at 1.7 s and is turned away by the
// deadline; hold_ then does the leaving at 4.5 s.
void MiniPlayer::holdFor() {
  holdUntil_ = base::now() + kMiniHold;
  hold_ = base::after(kMiniHold, [this] { maybeLeave(); });
}

void MiniPlayer::maybeLeave() {
  if (appliedMode_ != MiniPlayerMode::automatic) return;
  // The pointer over the window or a triggered hot corner keeps it out; when either ends, a new
  // leave_ timer is started.
  if (phase_ == MiniPhase::hidden || phase_ == MiniPhase::leaving || hover_->value() || hot_.triggered()) return;
  if (base::now() < holdUntil_) return;
  if (phase_ == MiniPhase::entering) {
    leave_ = base::after(kLeaveAgain, [this] { maybeLeave(); });
    return;
  }
  if (!surface_->live()) return;
  const auto at = surface_->position();
  // Without a known position or slide start, or with reduced motion, the window vanishes without a
  // slide.
  if (at && slideStart_ && !surface_->reduceMotion()) {
    phase_ = MiniPhase::leaving;
    slide(*at, *slideStart_, kSlideOut, easeInCubic, [this] { hideNow(); });
    return;
  }
  hideNow();
}

void MiniPlayer::hideNow() {
  slide_.cancel();
  phase_ = MiniPhase::hidden;
  surface_->hide();
  // Lifts a cloak left by an interrupted present, once the window is hidden and cannot flash.
  surface_->cloak(false);
  shown_->set(false);
  // A hidden window must not count as hovered, or the next stay could not end.
  hover_->set(false);
}

void MiniPlayer::onPlayer() {
  const std::string id = currentId();
  // The player notifies of other things too; only a different track id goes on.
  if (id == lastTrack_) return;
  const TrackChange change{.before = lastTrack_,
                           .now = id,
                           .playing = player_ && player_->playing(),
                           .autoMode = appliedMode_ == MiniPlayerMode::automatic,
                           .ready = ready_,
                           .mainFocused = surface_->mainFocused()};
  // Updated even when the window stays in, so that a change ignored while the main window had
  // focus is not replayed later.
  lastTrack_ = id;
  if (comesOut(change)) peek();
}

void MiniPlayer::onHover() {
  if (appliedMode_ != MiniPlayerMode::automatic) return;
  if (hover_->value()) {
    // The pointer caught the window on its way out, so it turns back.
    if (phase_ == MiniPhase::leaving) base::spawn(enter());
    return;
  }
  leave_ = base::after(kLeaveAfterPointer, [this] { maybeLeave(); });
}

// Starts or stops the polling to match mode and setting. If it already runs nothing happens here;
// the periodic refresh picks up changed displays and corners.
void MiniPlayer::syncHotCorner() {
  const bool wanted = ready_ && appliedMode_ == MiniPlayerMode::automatic && settings_->miniHotCorner();
  if (wanted == hotRunning_) return;
  hotRunning_ = wanted;
  if (!wanted) {
    hotPoll_.cancel();
    hotRefresh_.cancel();
    hotRegion_.reset();
    hotSquare_.reset();
    hot_.reset();
    return;
  }
  refreshHot();
  hotRefresh_ = base::every(kHotRefresh, [this] { refreshHot(); });
  // A single-shot timer, since each poll chooses the delay to the next one.
  hotPoll_ = base::after(kHotPoll, [this] { pollHot(); });
}

void MiniPlayer::refreshHot() {
  const auto placed = place();
  if (!placed) {
    hotRegion_.reset();
    hotSquare_.reset();
    return;
  }
  const auto corner = cornerOf(settings_->miniCorner());
  hotRegion_ = windows::Placement::hotRegion(placed->target, corner, placed->display.workArea);
  hotSquare_ = windows::Placement::hotSquare(placed->display.workArea, corner);
}

void MiniPlayer::pollHot() {
  if (!hotRunning_) return;
  base::Duration next = kHotPoll;
  const auto pointer = hotRegion_ && hotSquare_ ? surface_->cursor() : std::nullopt;
  if (pointer) {
    const bool near = holds(grown(*hotSquare_, kHotNear), *pointer);
    // Triggering needs the hot square, but staying needs only the region derived from the window's
    // place, so that moving from the corner onto the window does not count as leaving.
    const bool inside = hot_.triggered() ? holds(*hotRegion_, *pointer) : holds(*hotSquare_, *pointer);
    switch (hot_.tick(base::now(), inside)) {
      case HotCornerEvent::entered:
        // Enters without a hold: the triggered corner itself keeps the window out.
        base::spawn(enter());
        break;
      case HotCornerEvent::left:
        leave_ = base::after(kLeaveAfterPointer, [this] { maybeLeave(); });
        break;
      case HotCornerEvent::none:
        break;
    }
    if (near) next = kHotPollNear;
  }
  if (hotRunning_) hotPoll_ = base::after(next, [this] { pollHot(); });
}

// Before start only the flag is set, and the sync in start then acts on it.
void MiniPlayer::presentForFiles() {
  forced_ = true;
  if (started_) sync();
}

// The meaning depends on the state. With opened files it quits the program if the main window was
// never shown, since no window would remain, and otherwise returns to the setting. In auto mode it
// hides until the next occasion. In always mode it turns the setting off, and the settings
// listener then closes the window.
void MiniPlayer::dismiss() {
  if (forced_) {
    if (main_.hiddenAtStart && main_.hiddenAtStart()) {
      if (main_.quit) base::spawn(main_.quit());
      return;
    }
    forced_ = false;
    sync();
    return;
  }
  if (appliedMode_ == MiniPlayerMode::automatic) {
    holdUntil_ = {};
    hot_.disarm();
    hideNow();
    return;
  }
  base::spawn(settings_->setMiniMode(MiniPlayerMode::off));
}

base::Task<> MiniPlayer::showApp() {
  try {
    if (main_.bringForward) co_await main_.bringForward();
  } catch (...) {
    // The main window may be on its way out.
  }
}

void MiniPlayer::dragStart(std::optional<view::Point> pressedAt) {
  // Example: window at (500, 300), pressed at (20, 10) within it, gives a starting pointer of
  // (520, 310).
  dragOrigin_ = surface_->position();
  // The press, not the pointer now: the drag began some pixels back, where the press passed the slop.
  dragPointer_ = dragOrigin_ && pressedAt ? std::optional(*dragOrigin_ + *pressedAt) : surface_->cursor();
  draggedTo_.reset();
}

// Each move is computed from the drag's origin, not from the last position, so skipped or rounded
// moves do not add up.
void MiniPlayer::dragUpdate() {
  if (!dragOrigin_ || !dragPointer_) return;
  if (const auto pointer = surface_->cursor()) {
    draggedTo_ = windows::Placement::dragged(*dragOrigin_, *dragPointer_, *pointer);
    surface_->moveTo(*draggedTo_);
  }
}

void MiniPlayer::dragEnd() {
  if (!dragOrigin_) return;
  dragOrigin_.reset();
  dragPointer_.reset();
  surface_->redraw();
  // The place asked for, not the one the window manager reports: on a busy desktop that can still be an earlier one.
  const auto at = draggedTo_ ? std::exchange(draggedTo_, std::nullopt) : surface_->position();
  // Saving the position notifies the settings listener, but Setup holds no position, so sync finds
  // nothing new and leaves the window alone.
  if (at) base::spawn(settings_->setMiniPosition(state::ScreenPoint{.left = at->x, .top = at->y}));
}

// Clears timers and auto state but does not hide the window; that is left to the callers.
// hotRunning_ has to fall along with the timers, or syncHotCorner would believe the polling still
// runs and never restart it.
void MiniPlayer::stopAuto() {
  slide_.cancel();
  hold_.cancel();
  leave_.cancel();
  hotPoll_.cancel();
  hotRefresh_.cancel();
  hotRunning_ = false;
  phase_ = MiniPhase::hidden;
  hot_.reset();
  hotRegion_.reset();
  hotSquare_.reset();
}

void MiniPlayer::closeWindow() {
  stopAuto();
  // Tells an opening still suspended that its window is no longer wanted.
  ++windowGeneration_;
  ready_ = false;
  appliedMode_ = MiniPlayerMode::off;
  appliedSetup_.reset();
  shown_->set(false);
  hover_->set(false);
  // The closing task is kept so that close() can wait for it; finished ones are dropped on the
  // next line to keep the list short.
  pendingCloses_.push_back(surface_->close());
  std::erase_if(pendingCloses_, [](const base::Task<>& closing) { return closing.ready(); });
}

// The window disappeared without being asked to. Setting failed_ keeps sync from opening another.
void MiniPlayer::gone() {
  stopAuto();
  ready_ = false;
  failed_ = true;
  shown_->set(false);
  giveUpForced();
}

void MiniPlayer::giveUpForced() {
  if (!forced_) return;
  // Cleared before the callback runs, so that a call back into this object finds nothing left to
  // give up.
  forced_ = false;
  if (onGiveUp) onGiveUp();
}

// closed_ is set first, so that listeners and a suspended openWindow stop acting. The opening is
// awaited before the closings, and an error in one closing does not keep the others from being
// awaited.
base::Task<> MiniPlayer::close() {
  if (closed_) co_return;
  closed_ = true;
  listening_.clear();
  stopAuto();
  ready_ = false;
  auto opening = openingTask_;
  pendingCloses_.push_back(surface_->close());
  try {
    co_await opening;
  } catch (...) {
    // A failed opening left nothing to close.
  }
  // Moved into a local list, because the member could change while this coroutine is suspended in
  // the loop.
  auto closings = std::move(pendingCloses_);
  pendingCloses_.clear();
  for (auto& closing : closings) {
    try {
      co_await closing;
    } catch (...) {
      // A window that could not be destroyed is out of the list all the same.
    }
  }
}

// Returns true once the shortcut is recognised, without waiting for the setting to be changed;
// releases and other keys return false.
bool MiniPlayer::handleKey(const view::KeyEvent& event) {
  if (event.action != view::KeyAction::down || !settings_) return false;
  const auto combo = commands::comboOf(event);
  const auto* command = combo ? commands::commandFor(*combo, settings_->keymap()) : nullptr;
  if (!command || command->id != "view.mini") return false;
  base::spawn(settings_->toggleMini());
  return true;
}

}  // namespace mini
