#include "start/intro_reveal.hpp"

#include <algorithm>
#include <cmath>
#include <map>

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
constexpr int kAhead = 7;
constexpr view::Color kBackground = 0xFF050507;

/// Where a frame of `image` logical size covers a view of `view` size, centred, with its corner on a device pixel.
view::Rect coverRect(view::Size image, view::Size view, double scale) {
  const double by = std::max(view.width / image.width, view.height / image.height);
  const double width = image.width * by, height = image.height * by;
  const double x = std::round((view.width - width) / 2 * scale) / scale;
  const double y = std::round((view.height - height) / 2 * scale) / scale;
  return {x, y, width, height};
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
    try {
      co_await decodeAhead(0);
    } catch (const std::exception&) {
    }
    if (!mounted()) co_return;
    if (!frames_.count(0)) {
      leave();
      co_return;
    }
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
    ticker_->start();
    show(0);
  }

  base::Duration position() const {
    if (sound_ && sound_->playing() && sound_->position() > base::Duration(0)) return sound_->position();
    return std::chrono::duration_cast<base::Duration>(base::now() - started_);
  }

  void tick() {
    if (fading_) return;
    const int frame = std::min(kIntroFrames - 1, static_cast<int>(position().count() / 1000.0 * kIntroFramesPerSecond));
    if (frame != shown_ && frames_.count(frame)) show(frame);
    base::spawn(decodeAhead(frame));
  }

  void show(int frame) {
    shown_ = frame;
    shownImage_ = frames_[frame];
    frames_.erase(frames_.begin(), frames_.lower_bound(frame));
    setState();
  }

  base::Task<> decodeAhead(int start) {
    if (decoding_) co_return;
    decoding_ = true;
    try {
      for (int index = start; index < std::min(start + kAhead, kIntroFrames); ++index) {
        if (frames_.count(index) || fading_ || !mounted()) continue;
        // Made larger than most windows show them, frames are decoded at the device size that covers the view
        // (known once it is laid out and a first frame told the frames' size), so that painting them scales
        // nothing.
        int width = 0, height = 0;
        const double scale = context().stage().scale();
        if (source_.width > 0 && context().hasSize()) {
          const view::Rect cover = coverRect(source_, context().size(), 1);
          width = static_cast<int>(std::ceil(cover.width * scale));
          height = static_cast<int>(std::ceil(cover.height * scale));
        }
        auto image = co_await base::runInWorker([file = introFrameFile(view().framesFolder, index), width, height,
                                                 scale] { return view::Image::load(file, width, height, scale); });
        if (fading_ || !mounted()) break;
        if (source_.width <= 0 && width == 0) source_ = {image.width() * 1.0, image.height() * 1.0};
        frames_[index] = std::move(image);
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
  std::map<int, view::Image> frames_;
  view::Image shownImage_;
  /// The frames' own size in pixels, from the first one decoded whole.
  view::Size source_;
  int shown_ = -1;
  base::TimePoint started_{};
  bool soundStarted_ = false;
  bool decoding_ = false;
  bool fading_ = false;
  bool leaving_ = false;
  base::Timer fadeTimer_;
  base::Timer leaveTimer_;
};

std::shared_ptr<view::StateBase> IntroReveal::createState() const { return std::make_shared<IntroRevealState>(); }

}  // namespace start
