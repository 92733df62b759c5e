// Fragment shaders under ordinary content: rendered off screen with OpenGL ES on one thread that every shader shares,
// at a reduced size where the picture is soft, and shown through a texture. Without OpenGL the view shows nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "view/core.hpp"
#include "view/texture.hpp"

namespace view {

struct GlThread;

/// Renders one fragment shader, compiled when it first renders. The shader is GLSL ES 1.00 and is given
///   varying vec2 uv;             // 0 to 1 across the picture, y up
///   uniform vec2 resolution;     // the picture's size in pixels
///   uniform float time;          // seconds
///   uniform float params[N];     // values from the view (N = `paramCount`, 8 unless given)
/// and writes gl_FragColor (straight, not premultiplied, alpha).
class ShaderRenderer : public base::Object {
 public:
  explicit ShaderRenderer(std::string fragment, int paramCount = 8);
  ~ShaderRenderer() override;

  /// Renders a frame and publishes it to `source`; ends with false when OpenGL or the shader is not to be had
  /// (the reason is in `problem`).
  base::Task<bool> render(int width, int height, double time, std::vector<float> params);
  const std::shared_ptr<TextureSource>& source() const { return source_; }
  /// Why nothing renders (empty while all is well).
  std::string problem() const;

  struct Gl;

 private:
  std::string fragment_;
  std::shared_ptr<TextureSource> source_;
  std::shared_ptr<Gl> gl_;
  std::shared_ptr<GlThread> thread_;
};

/// Stops the shader thread and waits for it (UI thread only): the frames already given (one or two) are drawn, or the
/// program being compiled is finished, the context is taken down and the thread ends. The platform's windows call it
/// when the program's window goes, before the process ends: a thread still inside the OpenGL driver while the process
/// unloads it ends the process in the driver. Renderers made later share a new thread; those stopped render nothing
/// more. Without a call the thread and its context end with the last renderer.
void stopShaders();

/// True when no graphics processor can draw shaders here (the system has no render node), so the driver would
/// draw them on the processor: readying it then loads a compiler and threads worth tens of MB, which is better left
/// until a shader is shown.
bool shadersInSoftware();

/// A shader as a view, animated on the frame clock, rendered at `resolution` of the device size.
struct Shader {
  std::shared_ptr<ShaderRenderer> renderer;
  double resolution = 0.5;
  std::vector<float> params;
  bool animate = true;
  std::shared_ptr<StateBase> createState() const;
};

}  // namespace view
