// An OpenGL 3.3 context of a view's own, with no window: made, used and taken down on the view's render thread.
#pragma once

#include <string>

namespace presetview {

class GlContext {
 public:
  /// Makes the context current on this thread, trying the surfaceless platform, each EGL device and then the default
  /// display; on failure `problem` is "no OpenGL 3.3 context (" followed by each display's reason.
  bool make();
  /// Releases the context on this thread and destroys it; the display stays initialised for the process.
  void destroy();
  const std::string& problem() const { return problem_; }
  ~GlContext() { destroy(); }

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  std::string problem_;
};

}  // namespace presetview
