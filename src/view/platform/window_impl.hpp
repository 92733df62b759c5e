// What a window holds beside its stage, shared by its sources (the surface, its frames and its life in one; the
// input it takes in the other): the toolkit's widgets and input method, the frame clock's callback, the keys held
// down and the accessibility export. The toolkit's signals reach the static handlers, each given the Impl.
#pragma once

#include <memory>
#include <set>

#include <gtk/gtk.h>

#include "base/completer.hpp"
#include "base/signal.hpp"
#include "view/platform/accessible.hpp"
#include "view/platform/window.hpp"

namespace view::platform {

struct Window::Impl {
  Window& owner;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  /// The embedding's view the area sits in; the launcher owns the window around it.
  GtkWidget* container = nullptr;
  guint firstFrameIdle = 0;
  bool firstFrameTold = false;
  GtkIMContext* im = nullptr;
  bool textInput = false;
  guint tick = 0;
  /// The stage asked for a frame while the tick callback was already in place: the callback runs once more, even
  /// when the stage then has nothing to do, since the stage asks only once until a frame runs.
  bool askedAgain = false;
  bool frameRan = false;
  /// What the window shows, kept between frames: a frame moves what scrolled and paints its damage here, and a draw
  /// copies from here. Made again for each size and scale.
  cairo_surface_t* kept = nullptr;
  std::set<guint16> held;
  Point lastPointer;
  std::unique_ptr<AccessibleTree> accessible;
  base::Subscription treeChanged;
  bool open = true;
  /// The window's file chooser, made at the first ask and kept, hidden, until the window goes, and the ask it
  /// answers while it shows. It is not destroyed after each answer: its widget loads folders, icons and places in
  /// the background and may still be at it then, and random input met a crash inside the toolkit's chooser with
  /// choosers torn down so. There is one ask at a time: the chooser is not modal, so the window can ask again (a
  /// second press of the same button) while it shows.
  GtkFileChooserNative* chooser = nullptr;
  std::unique_ptr<base::Completer<std::vector<std::string>>> chosen;

  explicit Impl(Window& w);

  /// The window has gone (destroyed by the desktop, by whoever owns it, or with this object). The process ends with
  /// the launcher's window, and with the last window of its own: the shader threads must not outlive them.
  void gone();
  static void onDestroy(GtkWidget*, gpointer data);
  double scale() const;
  static void onChooserResponse(GtkNativeDialog* dialog, int response, gpointer data);
  /// Puts the toolkit's dialog of the chooser of `parent`, once shown, in a window group of its own.
  static void keepGrabsOfChooserToIt(GtkWindow* parent);
  /// Destroys the kept chooser, answering an open one's ask with nothing: the window is going.
  void dropChooser();

  // The surface and its frames.
  static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer data);
  void runFrame();
  void tellFirstFrame();
  /// A hidden window gets no frame ticks: its first frame is built here, so that it can be shown with content.
  static gboolean onFirstFrameIdle(gpointer data);
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data);
  /// Makes the kept surface for the stage's size and scale and paints it whole, unless it has one that fits.
  void keepWhole();
  /// Moves what the last frame scrolled and paints its damage on the kept surface; false when there is none that
  /// fits the window, which the next draw then makes.
  bool paintKept(const Region& damage);
  void dropKept();
  bool keptFits() const;
  static void onSize(GtkWidget* w, GdkRectangle* a, gpointer data);
  static void onScale(GObject*, GParamSpec*, gpointer data);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data);

  // Pointer, keys, input methods and drops.
  static gboolean onButton(GtkWidget*, GdkEventButton* e, gpointer data);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data);
  static gboolean onLeave(GtkWidget*, GdkEventCrossing* e, gpointer data);
  static gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer data);
  /// Touchpad pinches come only through the generic event signal.
  static gboolean onEvent(GtkWidget*, GdkEvent* e, gpointer data);
  static void onAnimationsSetting(GObject*, GParamSpec*, gpointer data);
  /// Reads the desktop's text scaling again: its font resolution against the usual 96 dots an inch.
  static void onTextScaleSetting(GObject*, GParamSpec*, gpointer data);
  /// The window is shown and not minimised.
  bool shownInFront() const;
  static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer data);
  static gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data);
  static void onCommit(GtkIMContext*, gchar* text, gpointer data);
  static void onPreedit(GtkIMContext* im, gpointer data);
  static void onDrop(GtkWidget*, GdkDragContext* context, int x, int y, GtkSelectionData* data, guint, guint time,
                     gpointer self);
  static gboolean onDragMotion(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer self);
  static void onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self);
};

}  // namespace view::platform
