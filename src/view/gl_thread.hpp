// The one thread and OpenGL ES context that every off-screen renderer of the view layer shares (fragment shaders,
// mesh canvases): one context, and the driver's threads with it, however many renderers are shown. Internal to the
// view layer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/worker.hpp"

namespace view {

/// The shared context, made current on the shared thread on first use. Used only on that thread.
struct GlContext {
  void* display = nullptr;
  void* context = nullptr;
  bool tried = false, ok = false;
  std::string problem;
  /// OpenGL ES 3 or later, with multisampled render buffers and blits.
  bool es3 = false;

  /// Makes the context on first use; false (with `problem`) when OpenGL is not to be had.
  bool ready();
  void destroy();

 private:
  bool start();
};

/// The thread and its context (UI thread only). It ends with the last renderer that holds it, or sooner through
/// `stopShaders`.
struct GlThread {
  std::unique_ptr<base::Worker> worker;
  std::shared_ptr<GlContext> context = std::make_shared<GlContext>();

  /// The thread renderers share now, made when none runs.
  static std::shared_ptr<GlThread> shared();

  GlThread();
  ~GlThread() { stop(); }
  GlThread(const GlThread&) = delete;
  GlThread& operator=(const GlThread&) = delete;

  /// Lets the jobs given so far run, takes the context down on its own thread and ends the thread.
  void stop();
  /// Runs `fn` on the thread after the jobs given before, with nobody waiting for it (a renderer's objects going).
  void later(std::function<void()> fn);

  /// How long the frames and compiles given so far may take to finish.
  static constexpr std::chrono::milliseconds kStopLimit{2000};
};

/// What every renderer's OpenGL side keeps beside its objects: whether it started, and why it draws nothing. Used on
/// the shared thread; `problem` is also read from the UI thread.
struct GlState {
  bool tried = false, ok = false;
  void fail(std::string why);
  std::string problem() const;

 private:
  mutable std::mutex mutex_;
  std::string problem_;
};

/// Compiles and links a program in the current context, binding `attributes` to locations 0, 1, … in order. Zero
/// when it fails, with `problem` saying why ("the shader does not compile: …", "the shader does not link").
unsigned linkProgram(const std::string& vertex, const std::string& fragment, const std::vector<std::string>& attributes,
                     std::string& problem);

}  // namespace view
