// Second windows shown as small panels: without decorations, off the taskbar, on top, shown without taking the
// keyboard focus, and moved and sized by the program; and what the desktop says of its displays, the pointer and
// the main window's frame. Nothing here fails its caller: a window that is closing or gone is left alone, and what
// the desktop refuses is ignored, with the fallback answers below.
//
// Under X11 every operation is exact. Under Wayland a program can neither learn nor choose where its windows are:
// moves are left out and the compositor places the window, while `bounds`, `cursor` and `mainWindow` answer none
// and `contentInset` (0, 0); the rest works as under X11. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "view/geometry.hpp"
#include "windows/placement.hpp"
#include "windows/second_window.hpp"

typedef struct _GtkWindow GtkWindow;

namespace windows {

/// The main window as the panels see it.
struct MainWindowFrame {
  /// Its frame on the desktop; none while it is minimised.
  std::optional<Edges> bounds;
};

class NativePanel {
 public:
  /// Styles the window as a panel: no decorations, (with `onTop`) the utility-window type, neither maximisable
  /// nor minimisable (which holds when the window is made anew, and under Wayland means a fixed size), off the
  /// taskbar, on top exactly when `onTop`, never taking the focus, and its content `size`. Answers the size its frame
  /// takes, at once: the content's, since a panel has no decorations, though the desktop applies it a little later.
  static view::Size style(const SecondWindow& window, view::Size size, bool onTop = true);
  /// Takes the window off the taskbar, keeps it from taking the focus, and moves it beyond every display.
  static void park(const SecondWindow& window);
  /// Lets a panel take the keyboard focus again and shows it in the taskbar: a window of its own (the equalizer).
  static void activate(const SecondWindow& window);
  /// Restores the window when it is minimised, shows it and gives it the focus.
  static void bringToFront(const SecondWindow& window);
  /// Makes the window opaque again.
  static void unpark(const SecondWindow& window);
  /// Makes the window transparent (where the desktop composites windows), or opaque again.
  static void cloak(const SecondWindow& window, bool cloaked);
  /// Moves the window's frame's top left corner to `position`.
  static void moveTo(const SecondWindow& window, view::Point position);
  /// Sets the window's content size; a panel's stays fixed at it.
  static void resize(const SecondWindow& window, view::Size size);
  /// The window's frame on the desktop; none when unknown.
  static std::optional<Edges> bounds(const SecondWindow& window);
  /// Where the content starts within the frame (the title bar and border the desktop adds).
  static view::Point contentInset(const SecondWindow& window);
  /// The pointer's position on the desktop; none when unknown.
  static std::optional<view::Point> cursor();
  /// Shows the window without giving it the focus.
  static void showInactive(const SecondWindow& window);
  /// `showInactive`, then `moveTo`.
  static void showAt(const SecondWindow& window, view::Point position);
  /// Hides the window, which stays made for a later show.
  static void hide(const SecondWindow& window);
  /// Whether the window has the keyboard focus; false when unknown.
  static bool focused(const SecondWindow& window);
  /// Lets the window take the focus and gives it the focus: a panel opened by a click.
  static void focus(const SecondWindow& window);
  /// Whether the window is shown and clicked without taking the focus.
  static void setNonActivating(const SecondWindow& window, bool nonActivating);
  /// Keeps the window above other windows, or lets it slip behind them.
  static void setOnTop(const SecondWindow& window, bool onTop);
  /// Every display, in the desktop's order; empty when it says nothing.
  static std::vector<DisplayInfo> displays();
  /// The main window: the first made of the program's windows titled "Kestrune" that is no second window and is not
  /// destroyed. None when there is none, or where its frame cannot be known.
  static std::optional<MainWindowFrame> mainWindow();
  /// Whether the main window has the keyboard focus; false when unknown.
  static bool mainWindowFocused();
  /// Gives the main window the focus again (after a panel took it); nothing when it is minimised or gone.
  static void focusMainWindow();

 private:
  friend class SecondWindow;
  /// The window's toolkit window while it is open; null once it is closing or gone.
  static GtkWindow* gtkOf(const SecondWindow& window);
  /// Sets a toolkit window's opacity; where the desktop does not composite windows it stays opaque, which the
  /// debug log tells after `refused`.
  static void setOpacity(GtkWindow* window, double opacity, const char* refused);
  /// The main window's toolkit window, as `mainWindow` finds it; null when there is none.
  static GtkWindow* mainGtk();
  /// Moves a toolkit window to 400 beyond the right and bottom edges of every display.
  static void moveBeyondDisplays(GtkWindow* window);
};

}  // namespace windows
