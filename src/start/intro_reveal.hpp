// The one-time intro: a pre-rendered animation of 264 frames at 30 per second with its sound, shown over the
// launch screen at the first start. Frames are decoded a few ahead on a worker and dropped once shown; the sound's
// position (or a stopwatch without sound) picks the frame. It fades out at 8.8 s and goes at the sound's end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/core.hpp"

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

struct IntroReveal {
  std::string framesFolder;
  /// Made when the intro starts; none plays it silent.
  std::function<std::shared_ptr<IntroSound>()> makeSound;
  /// Called once when the intro starts fading out.
  std::function<void()> onFade;
  /// Called once when it may be removed.
  std::function<void()> onDone;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace start
