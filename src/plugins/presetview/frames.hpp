// A view's finished frames: the render targets and the read-back on the render thread, and the exchange through
// which its readers hold published frames. A reader holds a frame for as long as it shows it; the render thread
// writes only frames nobody holds, and makes another when every one is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace presetview {

/// One frame: upright 0xAARRGGBB pixels with no gap between rows.
struct Frame {
  std::vector<std::uint32_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// Readers holding it. The render thread writes a frame only while this is 0 and it is not the newest.
  std::atomic<int> holds{0};
};

/// What a reader holds: keeps the frame alive past its view, until released.
struct Held {
  std::shared_ptr<Frame> frame;
};

class FrameExchange {
 public:
  FrameExchange();

  /// Render thread: a frame to write the next picture into, which no reader holds or can come to hold.
  std::shared_ptr<Frame> back();
  /// Render thread: makes `frame` the newest.
  void publish(std::shared_ptr<Frame> frame);
  /// The newest frame before publishing: the one the next picture is compared with (render thread only).
  std::shared_ptr<Frame> newest() const;

  /// Any thread: holds the newest frame; none before the first publish unless `blackBefore`, which holds one opaque
  /// black pixel.
  Held* hold(bool blackBefore);
  /// Any thread.
  static void release(Held* held);
  bool hasFrame() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Frame>> frames_;
  std::shared_ptr<Frame> front_;
  std::shared_ptr<Frame> black_;
  bool hasFrame_ = false;
};

/// The framebuffer a view renders into, and its read-back (render thread only, with the view's context current).
class RenderTargets {
 public:
  void make(std::uint64_t width, std::uint64_t height);
  void destroy();
  std::uint32_t framebuffer() const { return fbo_; }
  /// After a frame was rendered: writes it upright and opaque into `into`; false when it could not be read.
  bool readBack(Frame& into);
  ~RenderTargets() { destroy(); }

 private:
  std::uint32_t fbo_ = 0, rbo_ = 0;
  std::uint64_t width_ = 0, height_ = 0;
};

}  // namespace presetview
