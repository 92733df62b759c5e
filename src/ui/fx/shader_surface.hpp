// What the kit's shader backdrops share: their fragment programs (shipped in the data folder, loaded once per run),
// one off-screen shader instance per view that renders on its own thread and is shown through a texture, and the
// rule that a backdrop waits until its page has come in and fades as a newer page covers it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/animation.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/shader.hpp"

namespace fx {

/// The text of a fragment program of the data folder ("shaders/galaxy.frag"), read once per run: every later call
/// shares the first answer, also a failure (a missing program is not looked for again).
base::Task<std::string> shaderProgram(std::string name);

/// A colour as the three uniforms red, green and blue, 0 to 1.
void pushColor(std::vector<float>& uniforms, view::Color color);

/// One shader instance of a view: frames of a program with the view's uniforms, drawn off the UI thread; a frame
/// asked for while the last is still being drawn is dropped, so a slow machine draws fewer frames, never late ones.
class ShaderSurface {
 public:
  ShaderSurface(std::string program, int uniforms);
  ~ShaderSurface();
  ShaderSurface(const ShaderSurface&) = delete;
  ShaderSurface& operator=(const ShaderSurface&) = delete;

  /// Asks for a frame of `width` × `height` device pixels.
  void render(int width, int height, std::vector<float> uniforms);
  /// Asks for the frame that stays on screen (a still after motion): while another is being drawn it is drawn
  /// next instead of dropped.
  void renderStill(int width, int height, std::vector<float> uniforms);
  /// Renders one frame and waits for it; fails with the reason when OpenGL or the program cannot draw.
  base::Task<view::Image> renderNow(int width, int height, std::vector<float> uniforms);
  /// True once a frame could not be drawn (no OpenGL, a program that does not compile).
  bool failed() const;
  /// The latest frame over the space given, at `opacity`.
  view::View show(double opacity = 1) const;
  const std::shared_ptr<view::ShaderRenderer>& renderer() const { return renderer_; }

  struct Frame {
    int width = 0;
    int height = 0;
    std::vector<float> uniforms;
  };
  struct Status {
    bool busy = false;
    bool failed = false;
    /// The still asked for while a frame was being drawn.
    std::optional<Frame> still;
  };

 private:
  std::shared_ptr<view::ShaderRenderer> renderer_;
  std::shared_ptr<Status> status_;
};

/// The device size at which a view of `size` logical pixels renders at `share` of the device resolution.
std::pair<int, int> renderSize(view::Size size, double scale, double share);

/// Whether the page a backdrop stands on has come in, and how far a newer page covers it. Read it in `build`
/// (`follow`): the owner rebuilds when the page's arrival ends or its leaving begins.
class RouteSettling {
 public:
  /// Reads the route of `context` and, when its entry animation changes state, runs `changed`.
  void follow(view::Context& context, std::function<void()> changed);
  /// True when the route has no entry animation or it has completed.
  bool settled() const;
  /// 1 − easeOut(v), v being how far a newer page has slid over this one (0 while none does).
  double uncovered() const;

 private:
  std::shared_ptr<const view::Animation> primary_;
  std::shared_ptr<const view::Animation> secondary_;
  base::Subscription status_;
};

}  // namespace fx
