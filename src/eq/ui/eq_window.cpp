/*
 * Shows the equalizer panel either in a desktop window of its own or as a popover inside the main
 * window, and moves it between the two. State for both places lives in two function-local statics,
 * `win()` and `pop()`, which the static methods read and change, rechecking them after waits
 * because other calls can run meanwhile. The panel reports its size to `sized`, which fits the
 * window to the screen; drags and edge pulls work from a snapshot taken at their start and store
 * the result in the controller at their end. The signal-path card shares the popover's dialog
 * route and is placed over its anchor.
 */
#include "eq/ui/eq_window.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_panel_size.hpp"
#include "theme/fx_theme.hpp"
#include "theme/window_root.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/tip.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/platform/window.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "windows/native_panel.hpp"
#include "windows/second_window.hpp"
#include "windows/window_state.hpp"

namespace eq::ui {

namespace {

using namespace std::chrono_literals;
using view::Point;
using view::Size;
using view::View;
using windows::Edges;
using windows::NativePanel;
using windows::Placement;

constexpr view::Color kWindowFill = 0xFF17171C;
// The least gap `centredAt` keeps above and below the panel.
constexpr double kMargin = 8;
/// The resize handles: strips 5 px deep along the sides, and 12 px squares in the corners.
constexpr double kStrip = 5;
constexpr double kCorner = 12;
// The transition time of both popover routes, the equalizer's and the card's.
constexpr base::Duration kPopTime{140};

// What a resize starts from: the growth, the pointer and the window's frame at the press. Updates
// are worked out from these and not from the previous update, so clamping along the way does not
// add up to a drift.
struct Pull {
  EqEdge edge;
  Size grow;
  Point pointer;
  Edges frame;
};

/// The equalizer window's state for the whole program: there is at most one.
struct WindowStatics {
  /// The window's size, and the panel's as it lays out, which is larger when the screen holds less.
  Size size = kEqWindowSize;
  Size panelSize = kEqWindowSize;
  // How far the user has pulled the panel beyond its natural size. The window's content listens to
  // it and is rebuilt when it changes.
  std::shared_ptr<EqGrow> grow = std::make_shared<EqGrow>();
  std::shared_ptr<windows::SecondWindow> window;
  // Set while an opening is under way. Further calls of `open` wait on it instead of making a
  // second window, and `close` waits on it too.
  std::optional<base::Completer<bool>> pending;
  // Weak, so that the window's state does not keep the controller alive; the geometry is stored
  // only while it lives.
  std::weak_ptr<EqController> eq;
  // True once the window has been placed and uncovered. Until then `sized` may resize the window
  // but leaves its position to `openNow`.
  bool shown = false;
  // Completed by the panel's first size report, which `openNow` waits for before it places the
  // window.
  std::optional<base::Completer<>> firstSize;
  // The window's top left and the pointer when a move began; both are needed for a move to have
  // effect.
  std::optional<Point> dragOrigin;
  std::optional<Point> dragPointer;
  std::optional<Pull> pull;
  // The default maker wraps the panel so that its laid-out size comes back through `onSized`;
  // `setPanel` replaces it.
  EqPanelMaker panel = [](view::Context&, EqPanel panel, std::function<void(Size)> onSized) -> View {
    const auto grow = panel.grow;
    return EqPanelSize{.onSize = std::move(onSized), .grow = grow, .child = std::move(panel)};
  };
};

WindowStatics& win() {
  static WindowStatics statics;
  return statics;
}

// The popover's counterpart of `WindowStatics`: where to find a context to open from, and which
// route is up.
struct PopoverStatics {
  view::Handle<> anchor;
  view::ContextRef shell;
  // Awaited just before the popover opens in the main window.
  std::function<base::Task<>()> beforeOpen;
  /// The open popover's route id (its navigator's top while it is up), or none.
  std::optional<std::uint64_t> route;
  // The last route id given out. An opening that ends late compares its own id with `route`, and
  // so does not clear the mark of a newer one.
  std::uint64_t next = 0;
  // Where the popover was opened from, kept so that `closeInApp` finds the same navigator.
  view::ContextRef navigatorPlace;
};

PopoverStatics& pop() {
  static PopoverStatics statics;
  return statics;
}

/// Each edge's directions (horizontal, vertical: −1, 0 or +1) and its resize cursor, in the enum's order.
struct EdgeInfo {
  int h;
  int v;
  view::Cursor cursor;
};
constexpr EdgeInfo kEdges[] = {
    {-1, 0, view::Cursor::resizeLeft},       {1, 0, view::Cursor::resizeRight},
    {0, -1, view::Cursor::resizeTop},        {0, 1, view::Cursor::resizeBottom},
    {-1, -1, view::Cursor::resizeTopLeft},   {1, -1, view::Cursor::resizeTopRight},
    {-1, 1, view::Cursor::resizeBottomLeft}, {1, 1, view::Cursor::resizeBottomRight},
};
// The enum's value is the index, so an edge added to `EqEdge` needs its entry at the same position
// in `kEdges`.
const EdgeInfo& infoOf(EqEdge edge) { return kEdges[static_cast<int>(edge)]; }
std::pair<int, int> directions(EqEdge edge) { return {infoOf(edge).h, infoOf(edge).v}; }
view::Cursor cursorOf(EqEdge edge) { return infoOf(edge).cursor; }

Edges rectAt(Point topLeft, Size size) {
  return {topLeft.x, topLeft.y, topLeft.x + size.width, topLeft.y + size.height};
}
Point topLeftOf(const Edges& rect) { return {rect.left, rect.top}; }
Size sum(Size a, Size b) { return {a.width + b.width, a.height + b.height}; }

/// A rectangle of `size` centred in `area`.
Edges centredIn(const Edges& area, Size size) {
  const double left = area.left + (area.width() - size.width) / 2;
  const double top = area.top + (area.height() - size.height) / 2;
  return rectAt({left, top}, size);
}

/// The window while it is open and not gone.
std::shared_ptr<windows::SecondWindow> openWindow() {
  auto& w = win();
  return w.window && !w.window->gone() ? w.window : nullptr;
}

/// The controller the window was opened for, while it lives.
std::shared_ptr<EqController> windowController() { return win().eq.lock(); }

/// Ends when the first of `done` and a sleep of `limit` ends; a failure of `done` counts as its end.
base::Task<> atMost(base::Task<> done, base::Duration limit) {
  try {
    co_await base::withTimeout(std::move(done), limit);
  } catch (const std::exception&) {
  }
}

/// Ends after the window's next frame.
base::Task<> nextFrameOf(std::shared_ptr<windows::SecondWindow> window) {
  // The callback holds a copy of the completer, and completing that copy ends the wait on this
  // one.
  base::Completer<> drawn;
  auto* platform = window->platformWindow();
  if (!platform) co_return;
  platform->stage().afterFrame([drawn]() mutable { drawn.complete(); });
  // Asked for explicitly, since a stage with nothing to draw might not produce a frame to wait
  // for.
  platform->stage().requestFrame();
  co_await drawn.task();
}

}  // namespace

// Negative growth becomes 0, and setting the same value again notifies nobody, which spares the
// content a rebuild.
void EqGrow::set(view::Size value) {
  value.width = std::max(0.0, value.width);
  value.height = std::max(0.0, value.height);
  if (value == value_) return;
  value_ = value;
  notifyListeners();
}

// Works out the growth and the top left corner for a pointer moved by `delta`. Pulling the left
// edge by −30 from a growth of 10 gives −30 · −1 + 10 = 40, and the left side moves 30 to the
// left, so the right side stays where it was. A direction of 0 leaves that axis at its starting
// growth.
EqPulled pulled(EqEdge edge, view::Point delta, view::Size startGrow, const Edges& startFrame, view::Size room) {
  const auto [h, v] = directions(edge);
  // The limit is at least the starting growth, so a window already larger than the room does not
  // jump smaller at the first movement.
  const double width = std::clamp(delta.x * h + startGrow.width, 0.0, std::max(room.width, startGrow.width));
  const double height = std::clamp(delta.y * v + startGrow.height, 0.0, std::max(room.height, startGrow.height));
  const double left = h == -1 ? startFrame.left - (width - startGrow.width) : startFrame.left;
  const double top = v == -1 ? startFrame.top - (height - startGrow.height) : startFrame.top;
  return {{width, height}, {left, top}};
}

// Centres by the first height rather than the present one, so that a panel that changes its height
// keeps its top until the bottom margin is reached. In an area 800 high with a first height of 400
// the top is at 200; once the panel is 650 high it moves up to 800 − 8 − 650 = 142.
view::Point centredAt(view::Size area, view::Size child, double firstHeight) {
  const double x = (area.width - child.width) / 2;
  const double y =
      std::clamp((area.height - firstHeight) / 2, kMargin, std::max(kMargin, area.height - kMargin - child.height));
  return {x, y};
}

// ---- EqWindow ----

void EqWindow::setPanel(EqPanelMaker maker) { win().panel = std::move(maker); }
const EqPanelMaker& EqWindow::panel() { return win().panel; }

view::Size EqWindow::size() { return win().size; }
const std::shared_ptr<EqGrow>& EqWindow::grow() { return win().grow; }
// The panel's size without the user's growth. It holds while `panelSize` and `grow` belong
// together, so code that changes both has to read it first.
view::Size EqWindow::natural() {
  const auto g = win().grow->value();
  return {win().panelSize.width - g.width, win().panelSize.height - g.height};
}

bool EqWindow::isOpen() { return openWindow() != nullptr; }
std::shared_ptr<windows::SecondWindow> EqWindow::window() { return openWindow(); }

// Picks the window's position: the stored one, else centred on the main window, both clamped onto
// the displays, else centred in the work area of a display. With no display at all it is a fixed
// point.
view::Point EqWindow::place(const std::optional<EqPair>& stored, view::Size size,
                            const std::optional<Edges>& mainWindow, const std::vector<windows::DisplayInfo>& displays) {
  if (stored) return topLeftOf(Placement::clampOnto(rectAt({stored->x, stored->y}, size), displays));
  if (mainWindow) return topLeftOf(Placement::clampOnto(centredIn(*mainWindow, size), displays));
  const auto display = Placement::pick(displays, "");
  if (!display) return {100, 100};
  return topLeftOf(Placement::fitInto(centredIn(display->workArea, size), display->workArea));
}

namespace {

/// The work area of the display holding `rect`'s centre, else the largest; none without displays.
std::optional<Edges> areaFor(const std::optional<Edges>& rect, const std::vector<windows::DisplayInfo>& displays) {
  std::optional<Edges> area;
  if (rect) {
    const double cx = (rect->left + rect->right) / 2;
    const double cy = (rect->top + rect->bottom) / 2;
    for (const auto& d : displays) {
      // The far sides are excluded, so a centre on the border between two displays belongs to one
      // of them.
      if (cx >= d.frame.left && cx < d.frame.right && cy >= d.frame.top && cy < d.frame.bottom) {
        area = d.workArea;
        break;
      }
    }
  }
  if (!area) {
    for (const auto& d : displays)
      if (!area || d.workArea.width() * d.workArea.height() > area->width() * area->height()) area = d.workArea;
  }
  return area;
}

}  // namespace

// How much a panel of `size` can still grow in the work area, 0 on an axis it already fills.
// Without displays a generous fixed room is given, so that growth is not cut to nothing.
view::Size EqWindow::room(view::Size size, const std::optional<Edges>& rect,
                          const std::vector<windows::DisplayInfo>& displays) {
  const auto area = areaFor(rect, displays);
  if (!area) return {4000, 3000};
  return {std::max(0.0, area->width() - size.width), std::max(0.0, area->height() - size.height)};
}

// Shrinks a size evenly to the work area and does not enlarge it: 1000 × 800 in an area of 1200 ×
// 400 takes the scale 0.5 and gives 500 × 400. Rounding down keeps the result within the area.
view::Size EqWindow::fitted(view::Size size, const std::optional<Edges>& rect,
                            const std::vector<windows::DisplayInfo>& displays) {
  const auto area = areaFor(rect, displays);
  if (!area || size.width <= 0 || size.height <= 0) return size;
  const double scale = std::min({1.0, area->width() / size.width, area->height() / size.height});
  return {std::floor(size.width * scale), std::floor(size.height * scale)};
}

// Brings an open window to the front, joins an opening under way, or starts one. The controller
// given counts only in the last case; the other two keep the one the window was opened for.
base::Task<bool> EqWindow::open(std::shared_ptr<EqController> eq) {
  auto& w = win();
  if (isOpen()) {
    focus();
    co_return true;
  }
  if (w.pending) {
    co_await w.pending->task();
    // Asks again instead of using the awaited result, because the window can have closed before
    // this call resumes.
    co_return isOpen();
  }
  w.eq = eq;
  base::Completer<bool> pending;
  w.pending = pending;
  try {
    const bool opened = co_await openNow(std::move(eq));
    // Cleared before completing, so that a waiter that resumes at once does not find an opening
    // still marked as under way.
    w.pending.reset();
    pending.complete(opened);
  } catch (...) {
    w.pending.reset();
    // A failure reaches the calls that wait as well as the one that started the opening.
    pending.fail(std::current_exception());
    throw;
  }
  co_return isOpen();
}

// Opens the window parked, lets the panel measure itself, then moves it while cloaked and uncovers
// it once a frame has been drawn, so that the steps in between are not seen. After each wait the
// window is looked up again, and the opening ends with false if it has gone.
base::Task<bool> EqWindow::openNow(std::shared_ptr<EqController> eq) {
  auto& w = win();
  if (!w.panel) co_return false;
  w.shown = false;
  const Size natural = EqWindow::natural();
  Size grow;
  if (const auto& stored = eq->windowGrow()) {
    const auto room = EqWindow::room(natural, std::nullopt, NativePanel::displays());
    // The stored growth may come from a larger screen, so it is cut to what the present one has
    // room for.
    grow = {std::clamp(stored->x, 0.0, room.width), std::clamp(stored->y, 0.0, room.height)};
  }
  w.grow->set(grow);
  // Uses the natural size read before `grow` changed; calling `natural()` here would subtract the
  // new growth from the old panel size.
  w.panelSize = sum(natural, w.grow->value());
  const auto opening = NativePanel::mainWindow();
  w.size = fitted(w.panelSize, opening ? opening->bounds : std::nullopt, NativePanel::displays());
  // Made before the window opens, because the content can report its first size while the opening
  // is still awaited.
  w.firstSize.emplace();

  auto window = co_await windows::SecondWindow::open(
      {.title = "Equalizer",
       .size = w.size,
       .builder = [](view::Context&) -> View {
         return theme::TagSheetWindowRoot{.title = "Equalizer",
                                          .child = EqWindowContent{.onSized = [](Size s) { sized(s); }}};
       },
       .focusable = true,
       .onCloseRequested = [] { base::spawn(EqWindow::close()); },
       .onGone =
           [] {
             win().window.reset();
             win().shown = false;
           }});
  if (!window) co_return false;
  w.window = window;
  // Yields the window as long as it exists. The strong pointers taken from it are dropped before
  // the later sleeps, so that the opening does not hold the window itself across them.
  auto alive = window->lifetime();
  NativePanel::park(*window);
  co_await window->firstShown();
  auto shown = alive.shown();
  if (!shown) co_return false;
  NativePanel::style(*shown, w.size, false);
  NativePanel::activate(*shown);
  shown.reset();

  // Limited to a second, so that a panel that reports no size does not hold up the opening.
  if (w.firstSize) co_await atMost(w.firstSize->task(), 1s);
  co_await base::sleepFor(150ms);
  shown = alive.shown();
  if (!shown) co_return false;
  const auto bounds = NativePanel::bounds(*shown);
  // The size the window really has is preferred, as centring with another would put it off the
  // middle.
  const Size size = bounds ? Size{bounds->width(), bounds->height()} : w.size;
  NativePanel::cloak(*shown, true);
  const auto main = NativePanel::mainWindow();
  NativePanel::moveTo(*shown, place(eq->windowAt(), size, main ? main->bounds : std::nullopt, NativePanel::displays()));
  shown->redraw();
  co_await atMost(nextFrameOf(shown), 250ms);
  shown.reset();
  co_await base::sleepFor(60ms);
  shown = alive.shown();
  if (!shown) co_return false;
  NativePanel::cloak(*shown, false);
  NativePanel::unpark(*shown);
  // From here on `sized` also keeps the window on the displays when the panel changes its size.
  w.shown = true;
  focus();
  co_return true;
}

// Takes the panel's new laid-out size and fits the window to it. Called by the content, also
// during the opening.
void EqWindow::sized(view::Size size) {
  auto& w = win();
  if (w.firstSize) {
    auto first = *w.firstSize;
    // Emptied before completing, so that the completer is used once even if the waiter runs
    // straight away.
    w.firstSize.reset();
    first.complete();
  }
  w.panelSize = size;
  auto window = openWindow();
  // On a screen that holds less than the panel, the window takes the most it can and the panel is drawn smaller.
  const auto main = NativePanel::mainWindow();
  const auto frame = window ? NativePanel::bounds(*window) : std::nullopt;
  // Once shown, the window is fitted to the display it is on; before that, to the main window's,
  // where it is about to be placed.
  const Size shown = fitted(size,
                            w.shown && frame ? frame
                            : main           ? main->bounds
                                             : std::nullopt,
                            NativePanel::displays());
  if (shown == w.size) return;
  // Stored even when no window is registered yet: `openNow` reads it when it styles the window.
  w.size = shown;
  if (!window) return;
  NativePanel::resize(*window, shown);
  if (!w.shown) return;
  const auto bounds = NativePanel::bounds(*window);
  if (!bounds) return;
  const Edges wanted = rectAt(topLeftOf(*bounds), shown);
  const Edges onto = Placement::clampOnto(wanted, NativePanel::displays());
  // Moves the window just when the new size would push it off the displays, and otherwise leaves
  // it where the user put it.
  if (onto.left != wanted.left || onto.top != wanted.top) NativePanel::moveTo(*window, topLeftOf(onto));
}

void EqWindow::focus() {
  if (auto window = openWindow()) NativePanel::bringToFront(*window);
}

// Closes the window and forgets a move or resize in progress. An opening under way is awaited
// first, as there may be no window to close before it ends; its failure leaves nothing to do here.
base::Task<> EqWindow::close() {
  auto& w = win();
  if (w.pending) {
    try {
      co_await w.pending->task();
    } catch (const std::exception&) {
    }
  }
  // Taken out before the wait, so that `isOpen` is false at once and a second call finds no window
  // to close.
  auto window = std::exchange(w.window, nullptr);
  w.shown = false;
  w.pull.reset();
  w.dragOrigin.reset();
  w.dragPointer.reset();
  if (window) co_await window->close();
}

// The stored choice changes before the window closes, so that the next `EqPopover::open` prefers
// the main window again.
base::Task<> EqWindow::popIn() {
  if (auto eq = windowController()) eq->setPoppedOut(false);
  co_await close();
  co_await EqPopover::openInApp();
}

namespace {

/// Where on the desktop the pointer was at `pressedAt` in the window with `frame`, else where it is now.
std::optional<Point> pointerAt(const windows::SecondWindow& window, const std::optional<Edges>& frame,
                               const std::optional<Point>& pressedAt) {
  // `pressedAt` is measured in the window's content, so the frame and the inset are added: a frame
  // at 200, an inset of 8 and a press at 30 give 238. Without a press or a frame, the cursor's
  // present place stands in.
  if (!pressedAt || !frame) return NativePanel::cursor();
  const auto inset = NativePanel::contentInset(window);
  return Point{frame->left + inset.x + pressedAt->x, frame->top + inset.y + pressedAt->y};
}

}  // namespace

void EqWindow::dragStart(std::optional<view::Point> pressedAt) {
  auto& w = win();
  auto window = openWindow();
  if (!window) return;
  const auto frame = NativePanel::bounds(*window);
  // Without a frame the origin stays empty, and the updates that follow do nothing.
  w.dragOrigin = frame ? std::optional(topLeftOf(*frame)) : std::nullopt;
  w.dragPointer = pointerAt(*window, frame, pressedAt);
}

void EqWindow::dragUpdate() {
  auto& w = win();
  auto window = openWindow();
  if (!window || !w.dragOrigin || !w.dragPointer) return;
  // Reads the cursor on the desktop, because positions inside the window shift as the window
  // itself moves.
  const auto pointer = NativePanel::cursor();
  if (!pointer) return;
  NativePanel::moveTo(*window, Placement::dragged(*w.dragOrigin, *w.dragPointer, *pointer));
}

void EqWindow::dragEnd() {
  auto& w = win();
  auto window = openWindow();
  if (!w.dragOrigin || !window) return;
  w.dragOrigin.reset();
  w.dragPointer.reset();
  const auto frame = NativePanel::bounds(*window);
  if (!frame) return;
  window->redraw();
  // The position is stored once at the end of the move, not with each update.
  if (auto eq = windowController()) eq->setWindowAt(frame->left, frame->top);
}

// Takes the snapshot that `pullUpdate` works from. Without a frame or a pointer there is no pull,
// and the updates are ignored.
void EqWindow::pullStart(EqEdge edge, std::optional<view::Point> pressedAt) {
  auto& w = win();
  auto window = openWindow();
  if (!window) return;
  const auto frame = NativePanel::bounds(*window);
  const auto pointer = pointerAt(*window, frame, pressedAt);
  if (!pointer || !frame) return;
  w.pull = Pull{edge, w.grow->value(), *pointer, *frame};
}

void EqWindow::pullUpdate() {
  auto& w = win();
  auto window = openWindow();
  if (!w.pull || !window) return;
  const auto pointer = NativePanel::cursor();
  if (!pointer) return;
  // Read before `panelSize` and `grow` change below; between those two changes it would be wrong.
  const Size natural = EqWindow::natural();
  // Based on the starting frame, so the limit stays that of the display the pull began on.
  const Size room = EqWindow::room(natural, w.pull->frame, NativePanel::displays());
  const Point delta{pointer->x - w.pull->pointer.x, pointer->y - w.pull->pointer.y};
  const auto next = pulled(w.pull->edge, delta, w.pull->grow, w.pull->frame, room);
  if (next.grow == w.grow->value()) return;
  w.panelSize = sum(natural, next.grow);
  // Set before the content is rebuilt, so that when the panel then reports this size, `sized`
  // finds nothing to change.
  w.size = fitted(w.panelSize, w.pull->frame, NativePanel::displays());
  NativePanel::resize(*window, w.size);
  const auto [h, v] = directions(w.pull->edge);
  // Pulls on the left or top edge have to move the window too, or the opposite edge would wander.
  if (h == -1 || v == -1) NativePanel::moveTo(*window, next.topLeft);
  // Comes last, because it notifies the content, which is rebuilt with the new width.
  w.grow->set(next.grow);
}

void EqWindow::pullEnd() {
  auto& w = win();
  if (!w.pull) return;
  w.pull.reset();
  auto eq = windowController();
  if (eq) {
    const auto g = w.grow->value();
    eq->setWindowGrow(g.width, g.height);
  }
  auto window = openWindow();
  if (!window) return;
  // A pull on the left or top edge has also moved the window, so the position is stored along with
  // the growth.
  if (const auto frame = NativePanel::bounds(*window); frame && eq) eq->setWindowAt(frame->left, frame->top);
  window->redraw();
}

// ---- The window's content ----

namespace {

/// One resize handle: a strip along an edge or a square in a corner, showing the edge's cursor.
View handle(EqEdge edge) {
  View area = view::Gestures{.onDragStart = [edge](Point at) { EqWindow::pullStart(edge, at); },
                             .onDragUpdate = [](Point, Point) { EqWindow::pullUpdate(); },
                             .onDragEnd = [] { EqWindow::pullEnd(); },
                             .cursor = cursorOf(edge),
                             .child = view::Box{.fill = view::Color::transparent}};
  // The strips end 12 px short of the corners, so they do not overlap the squares: in a window 920
  // wide the top strip runs from 12 to 908.
  switch (edge) {
    case EqEdge::left:
      return view::Positioned{.left = 0, .top = kCorner, .bottom = kCorner, .width = kStrip, .child = area};
    case EqEdge::right:
      return view::Positioned{.top = kCorner, .right = 0, .bottom = kCorner, .width = kStrip, .child = area};
    case EqEdge::top:
      return view::Positioned{.left = kCorner, .top = 0, .right = kCorner, .height = kStrip, .child = area};
    case EqEdge::bottom:
      return view::Positioned{.left = kCorner, .right = kCorner, .bottom = 0, .height = kStrip, .child = area};
    case EqEdge::topLeft:
      return view::Positioned{.left = 0, .top = 0, .width = kCorner, .height = kCorner, .child = area};
    case EqEdge::topRight:
      return view::Positioned{.top = 0, .right = 0, .width = kCorner, .height = kCorner, .child = area};
    case EqEdge::bottomLeft:
      return view::Positioned{.left = 0, .bottom = 0, .width = kCorner, .height = kCorner, .child = area};
    case EqEdge::bottomRight:
      return view::Positioned{.right = 0, .bottom = 0, .width = kCorner, .height = kCorner, .child = area};
  }
  return View();
}

View content(view::Context& context, const std::function<void(Size)>& onSized);

}  // namespace

View EqWindowContent::build(view::Context&) const {
  // Rebuilds on each change of the growth, which is how a pull reaches the panel's layout.
  return view::Listen{.notifier = EqWindow::grow(),
                      .builder = [onSized = onSized](view::Context& c) { return content(c, onSized); }};
}

namespace {

View content(view::Context& context, const std::function<void(Size)>& onSized) {
  const auto grow = EqWindow::grow()->value();
  View panel;
  if (const auto& maker = EqWindow::panel()) {
    panel = maker(context,
                  EqPanel{.onClose = [] { base::spawn(EqWindow::close()); },
                          .onPop = [] { base::spawn(EqWindow::popIn()); },
                          .inOwnWindow = true,
                          .onWindowDragStart = [](Point at) { EqWindow::dragStart(at); },
                          .onWindowDragUpdate = [](Point) { EqWindow::dragUpdate(); },
                          .onWindowDragEnd = [] { EqWindow::dragEnd(); },
                          .grow = grow},
                  onSized);
  }
  std::vector<View> layers{
      // Drawn smaller where the window had to be smaller than the panel.
      view::Positioned::fill(
          view::ScaleDown{.align = view::Alignment::topLeft(),
                          .child = view::Box{.width = kEqWindowSize.width + grow.width, .child = panel}}),
      // A hairline edge keeps the window apart from the dark main window or desktop behind it, as the other panels'.
      view::Positioned::fill(
          view::Barrier{.ignore = true, .child = view::Box{.border = {1, theme::fxOf(context).colors.border}}})};
  // The handles are added last and so lie above the panel, where they get the pointer at the edges
  // first.
  for (auto edge : {EqEdge::left, EqEdge::right, EqEdge::top, EqEdge::bottom, EqEdge::topLeft, EqEdge::topRight,
                    EqEdge::bottomLeft, EqEdge::bottomRight})
    layers.push_back(handle(edge));
  return view::Box{.fill = kWindowFill,
                   .clip = true,
                   .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand, .clip = true}};
}

}  // namespace

// ---- EqPopover ----

namespace {

/// The controller from the bar button's place, else from the shell's.
std::shared_ptr<EqController> popoverController() {
  auto& p = pop();
  // The button can have left the view while its handle remains, hence the mounted test.
  if (auto* element = p.anchor.element(); element && element->isMounted())
    if (auto eq = element->service<EqController>()) return eq;
  if (auto* shell = p.shell.get()) return shell->service<EqController>();
  return nullptr;
}

view::Context* popoverPlace() {
  auto& p = pop();
  if (auto* element = p.anchor.element(); element && element->isMounted()) return element;
  return p.shell.get();
}

/// The popover's page: the panel 920 wide, scaled down to fit, placed by the centring rule.
View centredPage(View panel) {
  // Shared with the position callback, so that the height of the first layout is remembered over
  // later ones.
  auto first = std::make_shared<std::optional<double>>();
  return view::Place{.childConstraints =
                         [](const view::Constraints& c) {
                           // An unbounded side falls back to the panel's own size plus 8 px on
                           // both sides, since infinity cannot be laid out.
                           const double w = std::isfinite(c.maxWidth) ? c.maxWidth : kEqWindowSize.width + 16;
                           const double h = std::isfinite(c.maxHeight) ? c.maxHeight : kEqWindowSize.height + 16;
                           return view::Constraints::loose({std::max(0.0, w - 16), std::max(120.0, h - 16)});
                         },
                     .position =
                         [first](Size self, Size child) {
                           if (!*first) *first = child.height;
                           return centredAt(self, child, **first);
                         },
                     .size = [](const view::Constraints& c) { return c.biggest(); },
                     .child = view::ScaleDown{.child = view::Box{.width = kEqWindowSize.width, .child = panel}}};
}

}  // namespace

// Places a card above its anchor. In an area 1000 wide, a card of 400 over an anchor at x = 700,
// 40 wide, with its top at 650, has its bottom at 628 and a height limit of 620. The centre is
// 720, and 720 − 114 = 606 is cut to 1000 − 8 − 400 = 592. The arrow stays at 720. Without an
// anchor the card is centred and has no arrow.
EqCardPlace eqCardPlace(Size area, double width, std::optional<view::Rect> anchor) {
  EqCardPlace place;
  place.scale = std::min(1.0, (area.width - 16) / width);
  place.bottom = anchor ? anchor->top() - 22 : area.height - 110;
  place.heightLimit = std::max(place.bottom - 8, 120.0);
  const double shown = width * place.scale;
  if (anchor) {
    const double centre = anchor->x + anchor->width / 2;
    // The inner maximum keeps the upper limit from falling below 8, which `std::clamp` does not
    // allow.
    place.left = std::clamp(centre - 114 * place.scale, 8.0, std::max(area.width - 8 - shown, 8.0));
    place.arrowX = centre;
  } else {
    place.left = (area.width - shown) / 2;
  }
  return place;
}

namespace {

/// The tip under a card that points down at its control: a square of the card's fill turned by 45°, bordered on
/// its two lower sides, centred 1 px below the card's bottom edge, so that only its lower half shows.
View cardArrow(double x, double bottom) {
  // Half the diagonal of a square with sides of 14, about 9.9 px.
  constexpr double kHalf = 7 * std::numbers::sqrt2;
  return view::Positioned{
      .left = x - kHalf,
      .top = bottom + 1 - kHalf,
      .width = 2 * kHalf,
      .height = 2 * kHalf,
      .child = view::Barrier{
          .ignore = true,
          .child = view::CustomPaint{.painter = [](view::Canvas& canvas, Size) {
            const view::Point top{kHalf, 0}, right{2 * kHalf, kHalf}, low{kHalf, 2 * kHalf}, left{0, kHalf};
            canvas.fillPath(view::Path().moveTo(top).lineTo(right).lineTo(low).lineTo(left).close(), kEqCardFill);
            canvas.strokePath(view::Path().moveTo(right).lineTo(low).lineTo(left),
                              {.width = 1, .color = kEqCardBorder});
          }}}};
}

}  // namespace

// Pushes the card as a dialog route and ends without one when the context is gone. The anchor is
// read inside the layout builder, so a new layout places the card by where the anchor is then.
base::Task<> showEqPopover(view::ContextRef place, view::Handle<> anchor, std::function<View(view::Context&)> builder) {
  auto* context = place.nearest();
  if (!context) co_return;
  auto route = fx::fxDialogRoute(*context, [anchor, builder = std::move(builder)](view::Context&) -> View {
    return view::LayoutBuilder{.builder = [anchor, builder](view::Context& c, const view::Constraints& limits) -> View {
      const Size area{std::isfinite(limits.maxWidth) ? limits.maxWidth : kEqWindowSize.width,
                      std::isfinite(limits.maxHeight) ? limits.maxHeight : kEqWindowSize.height};
      // An empty rectangle means that there is no anchor to point at, and selects the centred
      // placement.
      const auto box = anchor.globalRect();
      const auto at = eqCardPlace(area, kEqCardWidth, box.empty() ? std::nullopt : std::optional(box));
      std::vector<View> layers{
          view::Place{.childConstraints =
                          [at](const view::Constraints&) {
                            return view::Constraints::loose({kEqCardWidth * at.scale, at.heightLimit});
                          },
                      .position = [at](Size, Size child) { return view::Point{at.left, at.bottom - child.height}; },
                      .size = [](const view::Constraints& c) { return c.biggest(); },
                      .child = view::ScaleDown{.align = view::Alignment::bottomLeft(),
                                               .child = view::Box{.width = kEqCardWidth, .child = builder(c)}}}};
      // Lies above the card, so that its fill covers the card's border where the two meet.
      if (at.arrowX) layers.push_back(cardArrow(*at.arrowX, at.bottom));
      return view::Stack{.children = std::move(layers), .fit = view::StackFit::expand};
    }};
  });
  route.name = "Signal path";
  route.duration = kPopTime;
  co_await view::navigatorOf(*context, true).push(std::move(route));
}

const view::Handle<>& EqPopover::anchor() { return pop().anchor; }

void EqPopover::setShell(view::ContextRef context, std::function<base::Task<>()> beforeOpen) {
  pop().shell = std::move(context);
  pop().beforeOpen = std::move(beforeOpen);
}

void EqPopover::clearShell() {
  pop().shell = {};
  pop().beforeOpen = nullptr;
}

bool EqPopover::isOpen() { return pop().route.has_value() || EqWindow::isOpen(); }

// Uses the panel's last measured height, or the default before any measurement, plus 8 px on both
// sides.
bool EqPopover::roomInApp(view::Size mainView) {
  const double height = EqPanelSize::lastHeight().value_or(kEqWindowSize.height);
  return mainView.width - 16 >= kEqWindowSize.width && mainView.height - 16 >= height;
}

// Chooses the place. The window is taken when it is already open, when the user popped the panel
// out, or when the main window is collapsed, off screen or too small; otherwise, and also when the
// window cannot be opened, the popover is used.
base::Task<> EqPopover::open() {
  if (pop().route) co_return;
  auto eq = popoverController();
  if (eq && windows::SecondWindows::on()) {
    bool room = true;
    if (auto* place = popoverPlace()) {
      auto state = place->service<windows::WindowState>();
      if (state && (state->collapsedShown()->value() || !state->onScreen())) {
        room = false;
      } else if (auto* root = place->stage().root()) {
        room = roomInApp(root->size());
      }
    }
    if (EqWindow::isOpen() || eq->poppedOut() || !room) {
      if (co_await EqWindow::open(eq)) co_return;
    }
  }
  co_await openInApp();
}

base::Task<> EqPopover::openInApp() {
  auto& p = pop();
  if (p.route) co_return;
  if (windows::SecondWindows::on()) {
    if (auto* place = popoverPlace())
      if (auto state = place->service<windows::WindowState>(); state && !state->onScreen()) {
        try {
          co_await state->bringForward();
        } catch (const std::exception&) {
        }
      }
  }
  if (p.beforeOpen) co_await p.beforeOpen();
  auto* place = popoverPlace();
  // Checked again after the waits above: another call may have opened the popover, or the place
  // may have gone.
  if (!place || p.route || !EqWindow::panel()) co_return;
  const auto id = ++p.next;
  const bool canPop = windows::SecondWindows::on();
  auto route = fx::fxDialogRoute(*place, [canPop](view::Context& c) -> View {
    return centredPage(EqWindow::panel()(
        c,
        EqPanel{.onClose = [] { EqPopover::close(); },
                .onPop = canPop ? view::Action([] { base::spawn(EqPopover::popOut()); }) : view::Action(),
                .inOwnWindow = false},
        [](Size) {}));
  });
  route.name = "Equalizer";
  route.duration = kPopTime;
  // Set before the push, so that `isOpen` is true and further calls return while the route is up.
  p.route = id;
  auto& navigator = view::navigatorOf(*place, true);
  p.navigatorPlace = view::ContextRef(*place);
  std::exception_ptr failed;
  try {
    co_await navigator.push(std::move(route));
  } catch (...) {
    // Held back so that the mark below is cleared on failure too, and then thrown on.
    failed = std::current_exception();
  }
  // `closeInApp` may have cleared the mark and a newer popover set its own; the comparison leaves
  // that one alone.
  if (p.route == id) p.route.reset();
  if (failed) std::rethrow_exception(failed);
}

void EqPopover::closeInApp() {
  auto& p = pop();
  if (!p.route) return;
  p.route.reset();
  auto* place = p.navigatorPlace.nearest();
  if (!place) return;
  auto& navigator = view::navigatorOf(*place, true);
  // Pops only when the equalizer's route is on top, so that a dialog opened over it is not closed
  // in its stead.
  if (navigator.topName() == "Equalizer") navigator.pop();
}

void EqPopover::close() {
  closeInApp();
  if (EqWindow::isOpen()) base::spawn(EqWindow::close());
}

// Moves the panel from the popover to the window. If the window does not open, the stored choice
// is taken back and the popover opens again, so the panel is not lost.
base::Task<> EqPopover::popOut() {
  auto eq = popoverController();
  if (!eq) co_return;
  eq->setPoppedOut(true);
  closeInApp();
  if (co_await EqWindow::open(eq)) co_return;
  eq->setPoppedOut(false);
  co_await openInApp();
}

}  // namespace eq::ui
