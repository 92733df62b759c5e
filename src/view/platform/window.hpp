// A desktop window showing one stage: one drawing surface, frameless if asked, with GTK's input, input methods,
// clipboard, file choosers, drops from the desktop and the accessibility export. Works on X11 and Wayland.
// UI thread only. Several windows share the program's services (they are views of one tree of services above).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "view/core.hpp"
#include "view/host.hpp"
#include "view/stage.hpp"

namespace view::platform {

struct WindowOptions {
  std::string title;
  Size size{1280, 800};
  Size minimum{480, 360};
  /// Without the desktop's title bar and borders: the views draw their own and call the host's moves.
  bool frameless = true;
  /// The desktop's name for the program's windows (its .desktop file), for grouping and icons.
  std::string appId = "kestrune";
  /// The embedding's view (a GtkContainer*) to draw in, inside the launcher's window, instead of a window of our
  /// own. The launcher owns that window; the title, size and frame options are then left to whoever shows it.
  void* container = nullptr;
};

class Window final : public Host {
 public:
  Window(View root, WindowOptions options = {});
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Stage& stage() { return stage_; }
  void show();
  void present();
  /// Told when the user (or `close`) closed the window.
  const base::Signal<>& closed() const { return closed_; }

  void requestFrame() override;
  void setCursor(Cursor cursor) override;
  void startMove(Point windowPosition) override;
  void startResize(WindowEdge edge, Point windowPosition) override;
  void minimize() override;
  void toggleMaximize() override;
  bool maximized() const override;
  bool fullscreen() const override;
  void toggleFullscreen() override;
  void close() override;
  void setTitle(const std::string& title) override;
  void setClipboardText(const std::string& text) override;
  base::Task<std::string> clipboardText() override;
  void setPrimaryText(const std::string& text) override;
  base::Task<std::string> primaryText() override;
  void startTextInput(const Rect& caret) override;
  void stopTextInput() override;
  base::Task<std::vector<std::string>> chooseFiles(FileChoice choice) override;
  bool reduceMotion() const override;
  base::Duration doubleClickTime() const override;

  /// The toolkit's window (a GtkWindow*), for the window state's own needs.
  void* native() const;
  /// Told once, when the first frame has been built and laid out (also while the window is hidden). An embedded
  /// window also emits the embedding view's "first-frame" signal then.
  const base::Signal<>& firstFrame() const { return firstFrame_; }
  /// Asks the launcher to keep an embedded window hidden (a deliberate start away); no effect otherwise.
  void keepHidden(bool hidden);

  struct Impl;

 private:
  Stage stage_;
  base::Signal<> closed_;
  base::Signal<> firstFrame_;
  std::unique_ptr<Impl> impl_;
};

/// The toolkit windows (each a GtkWindow*) of the program's windows not yet destroyed, in the order they were made;
/// an embedded window's is the launcher's window around it.
std::vector<void*> windowsInOrder();

/// Starts the toolkit (once, before any window) and registers the program's fonts from `fontFolder`.
void start(int& argc, char**& argv, const std::string& fontFolder);
/// For a program the launcher hosts, whose toolkit already runs: registers the program's fonts.
void startEmbedded(const std::string& fontFolder);
/// Runs the toolkit's loop until `quit`.
void run();
void quit();

}  // namespace view::platform
