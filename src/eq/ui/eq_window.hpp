// The two hosts of the equalizer panel: a popover centred over the main window, dimmed behind, and a window of its
// own beside it (a second window without decorations, whose header moves it and whose edges resize it). The
// equalizer's bar button, its quick menu and the settings rows open it through `EqPopover::open`, which picks the
// host: the window when it is open already, when the user popped the panel out, or when the main window has no room.
// Where the window was and how much the user grew it are kept by the controller. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "eq/eq_state.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "view/context_ref.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"
#include "windows/placement.hpp"

namespace windows {
class SecondWindow;
}

namespace eq {
class EqController;
}

namespace eq::ui {

/// The panel's base size: what the window opens at before any growth.
inline constexpr view::Size kEqWindowSize{920, 645};

/// Builds the panel a host shows, reporting its laid-out size after each layout that changed it: the equalizer
/// panel itself unless a test gives another; with none set, nothing opens.
using EqPanelMaker = std::function<view::View(view::Context&, EqPanel panel, std::function<void(view::Size)> onSized)>;

/// The growth the user gave the window, which its content follows.
class EqGrow : public base::ChangeNotifier {
 public:
  view::Size value() const { return value_; }
  void set(view::Size value);

 private:
  view::Size value_;
};

/// Where a pull of one of the window's edges has got to: the growth, and where the frame's top-left now lies.
struct EqPulled {
  view::Size grow;
  view::Point topLeft;
  friend bool operator==(const EqPulled&, const EqPulled&) = default;
};

/// The resize step as pure geometry: the pointer moved by `delta` since a pull of `edge` began with `startGrow` and
/// the frame at `startFrame`; the growth follows the pointer on each axis within [0, max(room, startGrow)], and a
/// left or top edge moves the frame so that the opposite edge stays.
EqPulled pulled(EqEdge edge, view::Point delta, view::Size startGrow, const windows::Edges& startFrame,
                view::Size room);

/// The popover's centring: the child's top-left in an area `area` wide and high, given the height it first laid
/// out at; the top keeps to that first place, moving up only as far as 8 px free below needs.
view::Point centredAt(view::Size area, view::Size child, double firstHeight);

class EqWindow {
 public:
  /// Opens the equalizer window for `eq` (or focuses the open one); answers whether it is open afterwards. A second
  /// call while one opens waits for that one and answers its outcome.
  static base::Task<bool> open(std::shared_ptr<EqController> eq);
  /// Closes the window (after an open under way has ended).
  static base::Task<> close();
  /// A window exists and is not gone.
  static bool isOpen();
  /// Puts the panel back into the main window.
  static base::Task<> popIn();
  /// The open window, for tests; null when none.
  static std::shared_ptr<windows::SecondWindow> window();

  static void setPanel(EqPanelMaker maker);
  static const EqPanelMaker& panel();

  /// The content size now, the growth, and the size the panel asks for by itself.
  static view::Size size();
  static const std::shared_ptr<EqGrow>& grow();
  static view::Size natural();

  /// The top-left for a window of `size`: the stored place pulled fully onto its display, else centred on the
  /// main window's frame, else centred on the primary display's work area, else (100, 100) without displays.
  static view::Point place(const std::optional<EqPair>& stored, view::Size size,
                           const std::optional<windows::Edges>& mainWindow,
                           const std::vector<windows::DisplayInfo>& displays);
  /// How much a window of `size` may still grow: the work area of the display holding `rect`'s centre, else the
  /// largest, less the size; 4000 x 3000 without displays.
  /// A window of `size` scaled down, keeping its shape, to the work area of the display holding `rect`'s centre
  /// (else the largest), so that it never reaches beyond the screen; unchanged where it fits.
  static view::Size fitted(view::Size size, const std::optional<windows::Edges>& rect,
                           const std::vector<windows::DisplayInfo>& displays);
  static view::Size room(view::Size size, const std::optional<windows::Edges>& rect,
                         const std::vector<windows::DisplayInfo>& displays);

  // Driven by the panel's header and the content's edge handles. A move or pull starts where the press was
  // (`pressedAt`, in the window's coordinates) rather than where the pointer is once it has won the drag, so that
  // the distance moved to win it counts.
  static void dragStart(std::optional<view::Point> pressedAt = std::nullopt);
  static void dragUpdate();
  static void dragEnd();
  static void pullStart(EqEdge edge, std::optional<view::Point> pressedAt = std::nullopt);
  static void pullUpdate();
  static void pullEnd();

 private:
  friend struct EqWindowContent;
  static base::Task<bool> openNow(std::shared_ptr<EqController> eq);
  static void sized(view::Size size);
  static void focus();
};

/// The equalizer window's content: the panel at its grown size in the window's dark background, with a resize
/// handle along each edge and in each corner.
struct EqWindowContent {
  std::function<void(view::Size)> onSized;
  view::View build(view::Context& context) const;
};

class EqPopover {
 public:
  /// The one way to show the equalizer: in its window or over the main window, as the situation asks.
  static base::Task<> open();
  /// The panel over the main window; ends when that popover closes.
  static base::Task<> openInApp();
  /// Takes the popover away at once.
  static void closeInApp();
  /// The popover, then the window.
  static void close();
  /// From the popover into the window; back to the popover when the window cannot open.
  static base::Task<> popOut();
  /// The popover is up, or the window is open.
  static bool isOpen();
  /// Whether the main window shows a panel 920 wide and as tall as it was last laid out, with 8 px around.
  static bool roomInApp(view::Size mainView);

  /// Worn by the bar's equalizer button: the context in which the controller and the root navigator are found.
  static const view::Handle<>& anchor();
  /// Set by the main window's shell: used while the bar's button is not shown; and run before the popover opens
  /// (it leaves the collapsed mode and waits for a frame).
  static void setShell(view::ContextRef context, std::function<base::Task<>()> beforeOpen);
  static void clearShell();
};

/// The width of a card shown above the control it belongs to, and its fill and border.
inline constexpr double kEqCardWidth = 380;
inline constexpr view::Color kEqCardFill = 0xFF1C1C22;
inline constexpr view::Color kEqCardBorder = 0xFF34343E;

/// Where a card of `width` stands in an overlay of `area` above the control whose box is `anchor` (none when it is
/// not on screen): scaled down to fit the overlay's width, its bottom 22 px above the control and its left edge
/// 114 px (scaled) left of the control's centre, kept 8 px inside the overlay; without a control, centred with its
/// bottom 110 px above the overlay's bottom. The arrow under it points at the control's centre.
struct EqCardPlace {
  double scale = 1;
  double left = 0;
  double bottom = 0;
  /// The tallest the card may be before it is scaled down further.
  double heightLimit = 0;
  /// The x of the arrow's tip; none without a control.
  std::optional<double> arrowX;
};
EqCardPlace eqCardPlace(view::Size area, double width, std::optional<view::Rect> anchor);

/// Shows the card `builder` makes above the control wearing `anchor`, over the window's pages, on the root navigator
/// of `place`; ends when the card is closed.
base::Task<> showEqPopover(view::ContextRef place, view::Handle<> anchor,
                           std::function<view::View(view::Context&)> builder);

}  // namespace eq::ui
