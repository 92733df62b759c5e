// One MilkDrop render view: its own render thread with an OpenGL context of its own, which takes the UI thread's
// requests (size, preset, sound), renders at a fixed rate while sound comes, and publishes each finished frame.
// The UI thread reaches the thread only through the fields under `stateMutex_` and the atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/presetview/frames.hpp"

namespace presetview {

class Engine;

struct ViewSettings {
  std::uint64_t width = 640;
  std::uint64_t height = 360;
  std::string texturePath;
  int fps = 60;
  double transition = 3.0;
  void (*onFrame)(void*) = nullptr;
  void* user = nullptr;
};

/// The view's state as the UI thread reads it.
struct ViewState {
  std::int64_t loaded = 0;
  std::int64_t taken = 0;
  std::string error;
  std::string loadError;
};

/// Kept in a shared pointer: the plug-in's map holds one, and so does each frame-ready step waiting on the UI main
/// loop, so the view outlives what can still reach it.
class RenderView : public std::enable_shared_from_this<RenderView> {
 public:
  /// At most this many floats of sound wait for the render thread (one second of stereo, and one to keep pairs).
  static constexpr std::size_t kMostWaiting = 88'200;
  /// Without sound for longer than this, the view stops rendering and keeps its last frame.
  static constexpr std::chrono::milliseconds kQuietAfter{250};
  /// A preset whose frames stay black or unchanged for this much sound has failed to load.
  static constexpr double kJudgeSeconds = 2.0;

  explicit RenderView(ViewSettings settings);
  ~RenderView();
  /// Starts the render thread (once the view is in its shared pointer).
  void start();
  /// UI thread: stops the render thread and waits until it has taken its context down.
  void stop();

  void addPcm(const float* samples, std::size_t count);
  std::int64_t loadPreset(std::vector<char> data, bool smooth);
  void resize(std::uint64_t width, std::uint64_t height);
  ViewState state() const;
  FrameExchange& frames() { return frames_; }
  /// Holds the newest frame for display and counts it.
  Held* take();

  /// Frame-ready steps queued on the UI main loop and not yet run; for tests of the one-step rule.
  bool framePending() const { return framePending_.load(); }

 private:
  struct Preset {
    std::int64_t request = 0;
    std::vector<char> data;
    bool smooth = true;
  };
  /// What a load is judged on until its frames show it draws something.
  struct Judging {
    std::int64_t request = 0;
    double soundSeconds = 0;
    std::chrono::steady_clock::time_point from;
    /// Frames still to come that would be compared with one rendered before the load.
    int unjudged = 1;
  };

  void run();
  void loop(Engine& engine, RenderTargets& targets);
  void judge(const Frame& frame, const std::shared_ptr<Frame>& before);
  void markFrame();
  static int markFrameStep(void* data);
  void setError(std::string error);

  ViewSettings settings_;
  std::uint64_t width_, height_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::atomic<bool> framePending_{false};
  std::atomic<std::int64_t> lastPcm_;
  std::atomic<std::int64_t> taken_{0};

  // Render thread only.
  std::optional<Judging> judging_;

  mutable std::mutex stateMutex_;
  std::uint64_t wantWidth_ = 0, wantHeight_ = 0;
  bool resizePending_ = false;
  std::optional<Preset> pending_;
  std::vector<float> pcm_;
  std::int64_t requests_ = 0;
  std::int64_t loaded_ = 0;
  std::string error_;
  std::string loadError_;

  FrameExchange frames_;
};

}  // namespace presetview
