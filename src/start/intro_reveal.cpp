#include "start/intro_reveal.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/worker.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/image.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stage.hpp"
#include "view/ticker.hpp"

namespace start {

namespace {

constexpr base::Duration kFadeAt{8800};
constexpr base::Duration kLeaveAt{14000};
constexpr base::Duration kSilentLeaveAt{9200};
constexpr base::Duration kFadeTime{600};
constexpr base::Duration kLeaveTime{700};
/// The frames kept decoded from the one whose moment it is on. Each is the size of the window (5.8 MB at 1440 × 900);
/// the two after it cover a fifteenth of a second, several decodes, and a decode that falls behind skips frames
/// however many are kept.
constexpr int kAhead = 3;
/// Frames decoded for a size within this share of the one the view now wants are kept; others are decoded again.
constexpr double kResizeSlack = 0.05;
constexpr view::Color kBackground = 0xFF050507;

/// Where a frame of `image` logical size covers a view of `view` size, centred, with its corner on a device pixel.
view::Rect coverRect(view::Size image, view::Size view, double scale) {
  const double by = std::max(view.width / image.width, view.height / image.height);
  const double width = image.width * by, height = image.height * by;
  const double x = std::round((view.width - width) / 2 * scale) / scale;
  const double y = std::round((view.height - height) / 2 * scale) / scale;
  return {x, y, width, height};
}

/// Whether frames decoded to cover `had` device pixels still do for `wanted`, near enough.
bool nearEnough(view::Size had, view::Size wanted) {
  auto near = [](double a, double b) { return std::abs(a - b) <= kResizeSlack * std::max(a, b); };
  return near(had.width, wanted.width) && near(had.height, wanted.height);
}

}  // namespace

std::string introFrameFile(const std::string& framesFolder, int index) {
  return fmt::format("{}/f{:03d}.webp", framesFolder, index + 1);
}

class IntroRevealState final : public view::State<IntroReveal> {
 protected:
  void init() override {
    fade_ = std::make_unique<view::Animation>(context(), kFadeTime);
    ticker_ = std::make_unique<view::Ticker>(context(), [this](base::Duration) { tick(); });
    base::spawn(begin());
  }

  void dispose() override {
    ticker_->stop();
    fadeTimer_ = {};
    leaveTimer_ = {};
    soundEnd_.reset();
    sound_.reset();
    frames_.clear();
  }

  view::View build(view::Context&) override {
    const view::Image shown = shownImage_;
    auto painter = [shown](view::Canvas& canvas, view::Size size) {
      canvas.fillRect(view::Rect::of({}, size), kBackground);
      if (!shown) return;
      // A frame decoded for this view's size is drawn pixel for pixel; one decoded before the view had a size (or
      // for another size) is scaled to it.
      canvas.drawImage(shown, coverRect(shown.logicalSize(), size, shown.scale()));
    };
    return view::Listen{
        .notifier = fade_ptr(), .builder = [this, painter](view::Context&) {
          return view::View(
              view::Opacity{.opacity = 1 - fade_->curved(view::curves::easeInOut),
                            .child = view::Barrier{.ignore = fading_, .child = view::CustomPaint{.painter = painter}}});
        }};
  }

 private:
  std::shared_ptr<const base::ChangeNotifier> fade_ptr() {
    // The animation lives as long as this state; the view listens to it while it is shown.
    return std::shared_ptr<const base::ChangeNotifier>(shared_from_this(), fade_.get());
  }

  std::weak_ptr<IntroRevealState> weak() { return std::static_pointer_cast<IntroRevealState>(shared_from_this()); }

  base::Task<> begin() {
    // The intro starts on its first frame alone; the next ones are decoded while its sound loads and it plays.
    try {
      co_await decodeAhead(0, 1);
    } catch (const std::exception&) {
    }
    if (!mounted()) co_return;
    if (!frames_.count(0)) {
      leave();
      co_return;
    }
    base::spawn(decodeAhead(1, kAhead - 1));
    fadeTimer_ = base::after(kFadeAt, [self = weak()] {
      if (auto s = self.lock()) s->fadeOut();
    });
    leaveTimer_ = base::after(kLeaveAt, [self = weak()] {
      if (auto s = self.lock()) s->leave();
    });
    if (view().makeSound) sound_ = view().makeSound();
    if (sound_) {
      // Only a sound that started can end: one that fails while it loads (no output to play on) is told as
      // ended by its player too, and the intro then runs silently on its own clock instead of leaving at once.
      soundEnd_ = sound_->onEnd([self = weak()] {
        if (auto s = self.lock(); s && s->soundStarted_) s->leave();
      });
      try {
        co_await sound_->play();
        soundStarted_ = true;
      } catch (const std::exception&) {
        sound_.reset();
      }
    }
    if (!mounted()) co_return;
    if (!sound_) {
      soundEnd_.reset();
      leaveTimer_ = base::after(kSilentLeaveAt, [self = weak()] {
        if (auto s = self.lock()) s->leave();
      });
    }
    started_ = base::now();
    clockStarted_ = true;
    ticker_->start();
    show(0);
  }

  base::Duration position() const {
    if (sound_ && sound_->playing() && sound_->position() > base::Duration(0)) return sound_->position();
    return std::chrono::duration_cast<base::Duration>(base::now() - started_);
  }

  /// The frame whose moment it is; none before the clock starts.
  std::optional<int> frameNow() const {
    if (!clockStarted_) return std::nullopt;
    return std::min(kIntroFrames - 1, static_cast<int>(position().count() / 1000.0 * kIntroFramesPerSecond));
  }

  void tick() {
    if (fading_) return;
    const int frame = frameNow().value_or(0);
    // The newest frame decoded for this moment or before it: a decode that fell behind the clock shows what it has
    // and drops the rest, rather than keeping frames whose moment passed. A frame decoded again for a new size
    // replaces the same frame decoded for the old one.
    if (auto at = frames_.upper_bound(frame); at != frames_.begin()) {
      --at;
      if (!(at->second.image == shownImage_)) show(at->first);
    }
    base::spawn(decodeAhead(frame));
  }

  void show(int frame) {
    shownFrame_ = frame;
    shownImage_ = frames_[frame].image;
    frames_.erase(frames_.begin(), frames_.lower_bound(frame));
    setState();
  }

  /// The device pixels a frame covers in this view: its size (the window's until it is first laid out, since it
  /// fills the window) times the scale.
  view::Size wantedSize() {
    const view::Size size = context().hasSize() ? context().size() : context().stage().windowSize();
    const double scale = context().stage().scale();
    return {std::ceil(size.width * scale), std::ceil(size.height * scale)};
  }

  base::Task<> decodeAhead(int start, int count = kAhead) {
    if (decoding_) co_return;
    decoding_ = true;
    try {
      for (int index = start; index < std::min(start + count, kIntroFrames); ++index) {
        if (fading_ || !mounted()) continue;
        // Under load the clock can pass frames still waiting here: those are never shown, so not decoded either.
        if (index < frameNow().value_or(0)) continue;
        // Made larger than most windows show them, frames are decoded at the device size that covers the view, so
        // that painting them scales nothing. One decoded for a size the view no longer has (it was resized) is
        // decoded again, and shown as it is until then.
        const view::Size wanted = wantedSize();
        if (auto at = frames_.find(index); at != frames_.end() && nearEnough(at->second.decodedFor, wanted)) continue;
        const double scale = context().stage().scale();
        IntroFrameDecoder decode = view().decodeFrame;
        if (!decode) decode = view::Image::loadCovering;
        auto image = co_await base::runInWorker(
            [decode, file = introFrameFile(view().framesFolder, index), width = static_cast<int>(wanted.width),
             height = static_cast<int>(wanted.height), scale] { return decode(file, width, height, scale); });
        if (fading_ || !mounted()) break;
        // One that took longer than its moment is still no older than the frame shown, which it replaces at the
        // next tick: dropped, a decode slower than the frames kept ahead would never show another frame.
        if (index < shownFrame_) continue;
        frames_[index] = Frame{std::move(image), wanted};
      }
    } catch (...) {
      decoding_ = false;
      throw;
    }
    decoding_ = false;
  }

  void fadeOut() {
    if (fading_) return;
    fading_ = true;
    ticker_->stop();
    fade_->forward();
    setState();
    if (view().onFade) view().onFade();
  }

  void leave() {
    if (leaving_) return;
    leaving_ = true;
    fadeOut();
    leaveTimer_ = base::after(kLeaveTime, [self = weak()] {
      if (auto s = self.lock(); s && s->mounted() && s->view().onDone) s->view().onDone();
    });
  }

  std::unique_ptr<view::Animation> fade_;
  std::unique_ptr<view::Ticker> ticker_;
  std::shared_ptr<IntroSound> sound_;
  base::Subscription soundEnd_;
  struct Frame {
    view::Image image;
    /// The device size it was decoded to cover.
    view::Size decodedFor;
  };
  std::map<int, Frame> frames_;
  view::Image shownImage_;
  int shownFrame_ = -1;
  base::TimePoint started_{};
  bool soundStarted_ = false;
  bool clockStarted_ = false;
  bool decoding_ = false;
  bool fading_ = false;
  bool leaving_ = false;
  base::Timer fadeTimer_;
  base::Timer leaveTimer_;
};

std::shared_ptr<view::StateBase> IntroReveal::createState() const { return std::make_shared<IntroRevealState>(); }

}  // namespace start
