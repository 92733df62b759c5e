// The MilkDrop renderer behind one view: the one seam over the two versions of projectM the plug-in can run on.
// Made, used and destroyed on the view's render thread, with its OpenGL context current.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace presetview {

struct EngineSettings {
  std::uint64_t width = 640;
  std::uint64_t height = 360;
  int fps = 60;
  /// Seconds of a smooth preset change.
  double transition = 3.0;
  /// Where presets' textures are searched; empty for nowhere.
  std::string texturePath;
};

/// How a preset load went, as the renderer tells it.
struct LoadResult {
  bool failed = false;
  std::string message;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual void setSize(std::uint64_t width, std::uint64_t height) = 0;
  /// Loads a preset file's text; `smooth` blends from the current picture over the transition.
  virtual LoadResult load(const std::vector<char>& preset, bool smooth) = 0;
  /// The most stereo frames one `addStereo` takes.
  virtual std::size_t maxFrames() const = 0;
  /// Feeds `frames` interleaved stereo frames.
  virtual void addStereo(const float* samples, std::size_t frames) = 0;
  /// Renders one frame into the framebuffer `fbo`.
  virtual void render(std::uint32_t fbo) = 0;
};

/// projectM 4's C API when its library can be loaded (with its framebuffer call), else none.
std::unique_ptr<Engine> makeEngineV4(const EngineSettings& settings);
/// The projectM 3 library the plug-in is linked with; none when it does not start. Its instances share one worker
/// whose end hangs while another instance lives, so one runs at a time in the process: this waits, while `running`
/// holds, until the one before has gone.
std::unique_ptr<Engine> makeEngineV3(const EngineSettings& settings, const std::atomic<bool>& running);

/// The newest renderer that starts here, or none.
inline std::unique_ptr<Engine> makeEngine(const EngineSettings& settings, const std::atomic<bool>& running) {
  if (auto engine = makeEngineV4(settings)) return engine;
  return makeEngineV3(settings, running);
}

}  // namespace presetview
