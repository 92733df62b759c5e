// The one-time intro: a pre-rendered animation of 264 frames at 30 per second with its sound, shown over the
// launch screen at the first start. It starts as soon as its first frame is decoded; the others are decoded a few
// ahead on a worker, each at the device size that covers the window, and dropped once shown. The sound's position (or
// a stopwatch without sound) picks the frame. It fades out at 8.8 s and goes at the sound's end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/core.hpp"
#include "view/image.hpp"

namespace start {

/// The intro's sound: played once, with its position and its end.
class IntroSound {
 public:
  virtual ~IntroSound() = default;
  /// Loads and starts the sound; fails when it cannot be set up.
  virtual base::Task<> play() = 0;
  virtual bool playing() const = 0;
  virtual base::Duration position() const = 0;
  /// Told once when the sound has played to its end.
  virtual base::Subscription onEnd(std::function<void()> fn) = 0;
};

inline constexpr int kIntroFrames = 264;
inline constexpr double kIntroFramesPerSecond = 30;

/// The file of frame `index` (0 to 263) in the frames folder: "f001.webp" … "f264.webp".
std::string introFrameFile(const std::string& framesFolder, int index);

/// Decodes one frame's file so that it covers `width` × `height` device pixels, shown at `scale`; runs on a worker.
using IntroFrameDecoder = std::function<view::Image(const std::string& file, int width, int height, double scale)>;

struct IntroReveal {
  std::string framesFolder;
  /// Made when the intro starts; none plays it silent.
  std::function<std::shared_ptr<IntroSound>()> makeSound;
  /// None decodes with the picture loader (tests give one that watches it).
  IntroFrameDecoder decodeFrame;
  /// Called once when the intro starts fading out.
  std::function<void()> onFade;
  /// Called once when it may be removed.
  std::function<void()> onDone;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace start
