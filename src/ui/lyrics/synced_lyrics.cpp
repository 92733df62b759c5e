/*
 * Shows timed lyrics as a scrolling column that keeps the current row at one mark while the track
 * plays, and lets the user scroll away or seek by row. Player events, position updates and a sleep
 * timer set for the next change all end in sync(), which reads the position and picks the current
 * row. A ticker runs only while something has to move: the first placement, a glide or a row
 * change. Scrolling by hand turns following off, and a timer, the button or a seek turns it on
 * again. Offsets are measured from laid-out rows, so placement waits for a frame.
 */
#include "ui/lyrics/synced_lyrics.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/task.hpp"
#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/lyric_rows.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/value_notifier.hpp"
#include "ui/lyrics/lyrics_parts.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/ticker.hpp"

namespace ui::lyrics {

using view::Box;
using view::View;

namespace {

constexpr base::Duration kRingReveal{150};
constexpr base::Duration kPillFade{120};
/// The dots of a gap fill in steps of this length.
constexpr Micros kDotStep = std::chrono::milliseconds(100);
/// The least wait of the sleep timer, and its wait when the position has not moved since the last one.
constexpr Micros kLeastSleep = std::chrono::milliseconds(1);
constexpr Micros kStalledSleep = std::chrono::milliseconds(100);
/// A scroll position the user moved this recently still counts as moving.
constexpr base::Duration kStillMoving{200};
/// Where the fade over the lyrics is fully open.
constexpr double kFadeOpenFrom = 0.28;
// Between 28% and 52% of the height nothing is laid over the lyrics, which leaves the 40% mark of
// the current line clear: in a view 500 high, the band from 140 to 260.
constexpr double kFadeOpenTo = 0.52;

/// The view's scroll controller: wheel steps glide, and each one tells the view that the user scrolled.
class LyricsScroll final : public fx::SmoothWheelController {
 public:
  std::function<void()> onWheel;
  bool moving() const { return gliding(); }

 protected:
  bool wheel(double delta, bool precise) override {
    // The base class reports whether the step moved anything; one that did not must not stop the
    // following.
    const bool moved = SmoothWheelController::wheel(delta, precise);
    if (moved && onWheel) onWheel();
    return moved;
  }
};

class SyncedLyricsState final : public view::State<SyncedLyrics> {
 protected:
  void init() override {
    auto& c = context();
    player_ = c.service<playback::PlayerService>();
    // Rows are made once per state and updated() does not remake them, so other lyrics need a new
    // state. keys_ runs parallel to rows_, one handle a row.
    rows_ = rowsOf(view().lyrics, view().duration);
    keys_.resize(rows_.size());
    ticker_ = std::make_unique<view::Ticker>(c, [this](base::Duration t) { tick(t); });
    controller_ = std::make_shared<LyricsScroll>();
    controller_->onWheel = [this] { manual(); };
    scrollListen_ = controller_->listen([this] { onScroll(); });
    if (player_) {
      playerListen_ = player_->listen([this] { sync(); });
      positions_ = player_->player().positionStream([this](Micros) { sync(); });
    }
    auto weak = self();
    c.afterFrame([weak] {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      if (held->view().wantsFocus && held->view().wantsFocus()) held->requestFocus();
      held->kick();
    });
  }

  void updated(const SyncedLyrics&) override { checkStage(); }

  void dispose() override {
    // The listeners, the ticker and the timers call back through a bare `this`, so they end here,
    // before the state does.
    playerListen_ = {};
    positions_ = {};
    scrollListen_ = {};
    ticker_.reset();
    resume_.cancel();
    sleep_.cancel();
  }

  View build(view::Context& context) override {
    reduceMotion_ = view::reduceMotion(context);
    auto weak = self();
    View body = view::LayoutBuilder{.builder = [weak](view::Context& c, const view::Constraints& limits) -> View {
      auto held = weak.lock();
      return held ? held->content(c, limits.maxHeight) : View(Box{});
    }};
    View focusable = View(view::Focusable{.onKey =
                                              [weak](const view::KeyEvent& event) {
                                                auto held = weak.lock();
                                                return held && held->mounted() && held->onKey(event);
                                              },
                                          .builder = [body](view::Context&, bool, bool) { return body; },
                                          .onFocusChange =
                                              [weak](bool focused) {
                                                auto held = weak.lock();
                                                // The ring goes with the keyboard focus, so Return
                                                // cannot later seek to a row chosen before the focus
                                                // left.
                                                if (held && held->mounted() && !focused && held->ring_)
                                                  held->setState([&] { held->ring_.reset(); });
                                              },
                                          .tabStop = false})
                         .withHandle(focus_);
    return view::Semantics{.role = view::Role::group, .label = "Lyrics", .child = focusOnPress(focusable, focus_)};
  }

 private:
  std::weak_ptr<SyncedLyricsState> self() { return std::static_pointer_cast<SyncedLyricsState>(shared_from_this()); }

  // ---- what is drawn ----

  View content(view::Context& c, double height) {
    // A new height moves the mark and the padding, so the line has to be placed again, but only
    // once this layout is done.
    if (std::isfinite(height) && height != lastHeight_) {
      lastHeight_ = height;
      auto weak = self();
      c.afterFrame([weak] {
        if (auto held = weak.lock(); held && held->mounted()) held->kick();
      });
    }
    const auto& fx = theme::fxOf(c);
    const double h = std::isfinite(height) ? height : 0;
    std::vector<View> rows;
    rows.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) rows.push_back(View(row(static_cast<int>(i))).withHandle(keys_[i]));
    // Until the first placement the rows are laid out but transparent: their handles must have
    // sizes to measure, and the column would otherwise flash up in the wrong place.
    View column = view::Semantics{
        .role = view::Role::group,
        .label = "Synced lyrics",
        .child = view::Opacity{
            .opacity = shown_ ? 1.0 : 0.0,
            .child = view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true}}};
    // The padding lets the first and the last row reach the 40% mark too: at a height of 500 it is
    // 200 above and 300 below.
    View padded =
        View(Box{.padding = {8, kCurrentAt * h, 8, (1 - kCurrentAt) * h}, .child = column}).withHandle(content_);
    const view::Color edge = fx.colors.panel;
    View scroll =
        view::CustomPaint{// The lyrics fade out towards both edges: the panel's colour laid over them there.
                          .foreground =
                              [edge](view::Canvas& canvas, view::Size s) {
                                const view::Color clear = edge.withAlpha(0);
                                canvas.fillRounded({0, 0, s.width, s.height * kFadeOpenFrom}, {},
                                                   view::Gradient{.stops = {{0, edge}, {1, clear}}});
                                canvas.fillRounded({0, s.height * kFadeOpenTo, s.width, s.height * (1 - kFadeOpenTo)},
                                                   {}, view::Gradient{.stops = {{0, clear}, {1, edge}}});
                              },
                          .child = view::Scroll{.segments = {view::Piece{.child = padded}}, .controller = controller_}};
    auto weak = self();
    // The pill stays in the tree so that it can fade in and out; while hidden it takes neither
    // presses nor focus.
    View pill = view::Barrier{.ignore = following_,
                              .child = view::ExcludeFocus{.exclude = following_,
                                                          .child = view::AnimatedOpacity{
                                                              .opacity = following_ ? 0.0 : 1.0,
                                                              .duration = reduceMotion_ ? base::Duration(0) : kPillFade,
                                                              .child = fx::FxPill{.label = "Back to current line",
                                                                                  .onTap =
                                                                                      [weak] {
                                                                                        if (auto held = weak.lock();
                                                                                            held && held->mounted())
                                                                                          held->resumeFollowing();
                                                                                      },
                                                                                  .height = 34,
                                                                                  .compact = true}}}};
    return view::Stack{
        .children = {view::Positioned::fill(scroll),
                     view::Positioned{.left = 0,
                                      .right = 0,
                                      .bottom = 16,
                                      .child = view::Row{.children = {pill}, .main = view::MainAxis::center}}},
        .fit = view::StackFit::expand};
  }

  View row(int i) {
    const auto& r = rows_[static_cast<std::size_t>(i)];
    // With current_ 4 and groupEnd_ 5, rows 0 to 3 are past, 4 and 5 current and the rest coming.
    // With current_ -1, before the first row, every row is coming.
    const auto mode = current_ >= 0 && i < current_     ? fx::LyricMode::past
                      : current_ >= 0 && i <= groupEnd_ ? fx::LyricMode::current
                                                        : fx::LyricMode::coming;
    if (r.gap()) return fx::LyricDots{.mode = mode, .progress = progress_};
    auto weak = self();
    return fx::LyricLine{
        .text = r.text, .mode = mode, .ringed = ring_ == i, .reduceMotion = reduceMotion_, .onTap = [weak, i] {
          if (auto held = weak.lock(); held && held->mounted()) base::spawn(held->seek(i));
        }};
  }

  // ---- following the position ----

  bool onStage() const { return !static_cast<view::Element&>(context()).isOffstage(); }

  /// Notices being hidden or shown again: hidden, nothing wakes the view; shown, it places the line anew.
  void checkStage() {
    const bool now = onStage();
    if (now == mayTick_) return;
    mayTick_ = now;
    if (!now) {
      sleep_.cancel();
      return;
    }
    auto weak = self();
    context().afterFrame([weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->kick();
    });
  }

  void sync() {
    if (!mounted()) return;
    checkStage();
    if (!mayTick_) return;
    read(std::nullopt);
    run();
  }

  Micros position() const { return player_ ? player_->player().position() : Micros{0}; }
  bool playing() const { return player_ && player_->playing(); }

  // Takes the player's position over into the view. With a tick time it also scrolls and counts
  // off the row change; without one it only finds the row and sets the sleep timer, and scrolling
  // is left to the ticker.
  void read(std::optional<base::Duration> t) {
    const Micros at = position();
    const int index = indexAt(rows_, at);
    const bool changed = index != current_;
    if (changed) {
      // The glide starts from where the view stands now. Without a stored start, as with reduced
      // motion, follow() jumps.
      if (following_ && shown_ && !reduceMotion_ && controller_->attached()) {
        glideFrom_ = controller_->offset();
        glideStart_.reset();
      }
      changing_ = true;
      changeStart_.reset();
      current_ = index;
      groupEnd_ = groupEnd(rows_, index);
      setState();
    }
    progress_->set(index < 0 || !rows_[static_cast<std::size_t>(index)].gap()
                       ? 0.0
                       : rows_[static_cast<std::size_t>(index)].progress(at));
    if (t) {
      // On the tick that finds a new row, the rows still have their old layout; a later tick
      // measures the new one.
      if (following_ && !changed) follow(*t);
      // changing_ keeps the ticker alive for kLineChange after a new row, so the position is
      // corrected while the rows settle.
      if (changing_) {
        if (!changeStart_)
          changeStart_ = *t;
        else if (*t - *changeStart_ > kLineChange)
          changing_ = false;
      }
    }
    if (!t || changed) sleep(at);
  }

  // Sets one timer for the next moment the drawing has to change, instead of polling. At 12.0 s
  // with the next row at 12.5 s it waits 500 ms; inside a gap it waits at most 100 ms, for the
  // next dot step. While nothing plays, no timer is set.
  void sleep(Micros at) {
    sleep_.cancel();
    // A position that has not moved gets the longer wait; otherwise a row due at once would wake
    // the view every few milliseconds.
    const bool stalled = lastSleep_ == at;
    lastSleep_ = at;
    if (!playing()) return;
    std::optional<Micros> wait;
    // Rows up to groupEnd_ are current together, so the next change is the row after them; before
    // the first row it is row 0.
    const std::size_t next = groupEnd_ < 0 ? 0 : static_cast<std::size_t>(groupEnd_) + 1;
    if (next < rows_.size()) wait = rows_[next].start - at;
    if (current_ >= 0 && rows_[static_cast<std::size_t>(current_)].gap() && (!wait || *wait > kDotStep))
      wait = kDotStep;
    if (!wait) return;
    const Micros delay = std::max(*wait, stalled ? kStalledSleep : kLeastSleep);
    // Adding 999 µs before the truncating cast rounds up to whole milliseconds, 12.3 ms to 13 ms;
    // rounding down would wake the view just before the row starts.
    sleep_ = base::after(std::chrono::duration_cast<base::Duration>(delay + Micros(999)), [this] { sync(); });
  }

  void run() {
    if (ticker_->active()) return;
    if (shown_ && !(following_ && (glideFrom_ || changing_))) return;
    // Times kept from an earlier run of the ticker mean nothing in the new one; its own ticks
    // store them afresh.
    glideStart_.reset();
    changeStart_.reset();
    ticker_->start();
  }

  void tick(base::Duration t) {
    read(t);
    // The same test as in run(). The two have to stay in step, or the ticker would run on with
    // nothing to move.
    if (shown_ && (!following_ || (!glideFrom_ && !changing_))) ticker_->stop();
  }

  void follow(base::Duration t) {
    const auto target = offsetFor(std::max(current_, 0), std::max(groupEnd_, 0));
    if (!target) return;
    if (!glideFrom_) {
      if (std::abs(controller_->offset() - *target) > 0.5) jump(*target);
    } else {
      if (!glideStart_) glideStart_ = t;
      // The target is measured anew on each tick, so a glide ends in the right place even if rows
      // change size on the way. A glide from 300 to 400 stands at 350 when the eased share is 0.5.
      const double u = std::clamp(static_cast<double>((t - *glideStart_).count()) / kGlide.count(), 0.0, 1.0);
      jump(*glideFrom_ + (*target - *glideFrom_) * view::curves::easeOut(u));
      if (u >= 1) {
        glideFrom_.reset();
        glideStart_.reset();
      }
    }
    if (!shown_) setState([&] { shown_ = true; });
  }

  /// The scroll offset that puts the middle of rows a to b at the 40% mark; none before they are laid out.
  std::optional<double> offsetFor(int a, int b) const {
    if (rows_.empty() || !controller_->attached()) return std::nullopt;
    const auto ra = keys_[static_cast<std::size_t>(a)].globalRect();
    const auto rb = keys_[static_cast<std::size_t>(b)].globalRect();
    const auto column = content_.globalRect();
    if (ra.height <= 0 || rb.height <= 0 || column.height <= 0) return std::nullopt;
    // Both rectangles are taken relative to the padded column, which cancels out the scrolling.
    // Rows from 600 to 660 have their middle at 630; in a view 500 high that gives 630 - 200 =
    // 430, kept between 0 and the largest offset.
    const double middle = ((ra.y - column.y) + (rb.y + rb.height - column.y)) / 2;
    return std::clamp(middle - kCurrentAt * controller_->extent(), 0.0, controller_->maxOffset());
  }

  void jump(double offset) {
    // Stored before jumpTo, because onScroll compares against it to tell the view's own moves from
    // the user's.
    ownOffset_ = std::clamp(offset, 0.0, controller_->maxOffset());
    controller_->jumpTo(offset);
  }

  // ---- scrolling by hand ----

  /// Every move of the scroll position that the view did not make itself is the user's.
  void onScroll() {
    const double at = controller_->offset();
    const bool moved = std::abs(at - lastOffset_) > 0.01;
    lastOffset_ = at;
    if (!moved || (ownOffset_ && std::abs(at - *ownOffset_) <= 0.5)) return;
    lastManual_ = base::now();
    // Told during layout: the view changes after it.
    auto weak = self();
    base::post([weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->manual();
    });
  }

  // Called for wheel steps, other scroll moves by the user and ring moves. Each call starts the
  // wait anew and drops a glide under way, which would pull against the user.
  void manual() {
    resume_ = base::after(kResumeFollowing, [this] { resumeWhenIdle(); });
    glideFrom_.reset();
    glideStart_.reset();
    if (following_) setState([&] { following_ = false; });
  }

  void resumeWhenIdle() {
    // A scroll still gliding, or moved within the last 200 ms, gets another full wait, so the view
    // does not snap back under the user's hand.
    if (controller_->moving() || base::now() - lastManual_ < kStillMoving) {
      resume_ = base::after(kResumeFollowing, [this] { resumeWhenIdle(); });
      return;
    }
    resumeFollowing();
  }

  void resumeFollowing() {
    resume_.cancel();
    if (!following_) setState([&] { following_ = true; });
    if (!reduceMotion_ && controller_->attached()) {
      glideFrom_ = controller_->offset();
      glideStart_.reset();
    }
    kick();
  }

  void kick() {
    // Marking a row change makes run() start the ticker while following, even if the row is the
    // same; this corrects the position after a resize or a return to the stage.
    changing_ = true;
    changeStart_.reset();
    sync();
  }

  // ---- keys and seeking ----

  bool onKey(const view::KeyEvent& event) {
    if (event.action == view::KeyAction::up) return false;
    if (event.key == "Down" || event.key == "Up") {
      moveRing(event.key == "Down" ? 1 : -1);
      return true;
    }
    if ((event.key == "Return" || event.key == "KP_Enter") && ring_) {
      base::spawn(seek(*ring_));
      return true;
    }
    return false;
  }

  // Moves the ring over the text rows only. With a gap at row 1 and text at 0, 2 and 3, Up from
  // row 2 goes to row 0. Without a ring, the first press ignores the direction and rings the last
  // text row at or before the current one, or else the first text row.
  void moveRing(int step) {
    std::vector<int> lines;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (!rows_[i].gap()) lines.push_back(static_cast<int>(i));
    if (lines.empty()) return;
    const auto at = ring_ ? std::find(lines.begin(), lines.end(), *ring_) : lines.end();
    int next;
    if (at == lines.end()) {
      next = lines.front();
      for (int i : lines)
        if (i <= current_) next = i;
    } else {
      const int place = std::clamp(static_cast<int>(at - lines.begin()) + step, 0, static_cast<int>(lines.size()) - 1);
      next = lines[static_cast<std::size_t>(place)];
    }
    setState([&] { ring_ = next; });
    // Following stops before the scroll, or it would pull the ringed row away again.
    manual();
    reveal(next);
  }

  /// Scrolls as little as needed to show row `i` whole.
  void reveal(int i) {
    const auto r = keys_[static_cast<std::size_t>(i)].globalRect();
    const auto column = content_.globalRect();
    if (r.height <= 0 || !controller_->attached()) return;
    const double top = r.y - column.y, bottom = top + r.height;
    const double offset = controller_->offset(), extent = controller_->extent();
    // With the offset at 100 and 500 in view, a row from 580 to 640 scrolls to 140, and one from
    // 60 to 100 scrolls to 60. A row already whole in view stays where it is.
    double target = offset;
    if (top < offset)
      target = top;
    else if (bottom > offset + extent)
      target = bottom - extent;
    if (target == offset) return;
    controller_->animateTo(target, reduceMotion_ ? base::Duration(0) : kRingReveal);
  }

  void requestFocus() {
    if (auto* e = focus_.element(); e && e->focusNode()) e->focusNode()->request(false);
  }

  base::Task<> seek(int i) {
    requestFocus();
    // Following starts before the wait for the player, so a tap answers at once; the sync() after
    // it picks up the new position.
    resumeFollowing();
    if (player_) co_await player_->seek(rows_[static_cast<std::size_t>(i)].start);
    if (mounted()) sync();
  }

  std::shared_ptr<playback::PlayerService> player_;
  std::unique_ptr<view::Ticker> ticker_;
  std::vector<TimedRow> rows_;
  std::vector<view::Handle<view::StateBase>> keys_;
  view::Handle<view::StateBase> content_;
  view::Handle<view::StateBase> focus_;
  std::shared_ptr<LyricsScroll> controller_;
  base::Subscription scrollListen_;
  base::Subscription playerListen_;
  base::Subscription positions_;
  std::shared_ptr<fx::GapProgress> progress_ = std::make_shared<fx::GapProgress>(0.0);
  int current_ = -1;
  int groupEnd_ = -1;
  std::optional<int> ring_;
  bool following_ = true;
  base::Timer resume_;
  base::Timer sleep_;
  std::optional<Micros> lastSleep_;
  bool shown_ = false;
  bool reduceMotion_ = false;
  bool mayTick_ = true;
  // Set while a glide is due or under way; glideStart_ is stored by the glide's first tick.
  std::optional<double> glideFrom_;
  std::optional<base::Duration> glideStart_;
  bool changing_ = false;
  std::optional<base::Duration> changeStart_;
  double lastHeight_ = 0;
  std::optional<double> ownOffset_;
  double lastOffset_ = 0;
  base::TimePoint lastManual_{};
};

}  // namespace

std::shared_ptr<view::StateBase> SyncedLyrics::createState() const { return base::make<SyncedLyricsState>(); }

}  // namespace ui::lyrics
