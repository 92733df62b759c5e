// The stage holds one window's tree of elements and runs its frames: tickers, builds, layout, the damaged region
// to paint, and the input that comes in between. A window of the platform (or the headless test driver) owns one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/clock.hpp"
#include "base/signal.hpp"
#include "view/context_ref.hpp"
#include "view/core.hpp"
#include "view/events.hpp"
#include "view/host.hpp"
#include "view/stale_presses.hpp"

namespace view {

class Canvas;
class Recognizer;
class Ticker;
class FocusNode;

/// A set of rectangles in window coordinates that need painting.
class Region {
 public:
  void add(const Rect& rect);
  bool empty() const { return rects_.empty(); }
  const std::vector<Rect>& rects() const { return rects_; }
  Rect bounds() const;
  void clear() { rects_.clear(); }

 private:
  std::vector<Rect> rects_;
};

/// Device pixels that a frame moves instead of painting them again (a viewport's content that scrolled): those of
/// the area (whole pixels of the window's surface) shift by (dx, dy), staying within it. What the move uncovers, and
/// what must not move with it, is in the frame's damage, painted after the move.
struct PixelMove {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int dx = 0;
  int dy = 0;
  friend bool operator==(const PixelMove&, const PixelMove&) = default;
};

/// What changed in the tree between two readings of it by a reader that keeps its own copy (the accessibility
/// export). The elements of `rebuilt` and `moved` are mounted; those of `gone` have left and are addresses only,
/// never to be followed.
struct TreeChanges {
  /// Rebuilt or newly placed: their subtrees may say anything else now.
  std::vector<Element*> rebuilt;
  /// Placed or sized anew: their subtrees say the same from other places.
  std::vector<Element*> moved;
  std::vector<const Element*> gone;
};

/// A viewport: content that scrolls as one, and parts of it that stay where they are while it does.
class Scroller {
 public:
  /// What it paints that does not move with its content (pinned headers, its scroll bar as painted last and as it
  /// is now), in its own coordinates.
  virtual std::vector<Rect> stillParts() const = 0;

 protected:
  ~Scroller() = default;
};

/// The press of one pointer and the recognisers competing for it: the first to claim wins; when all but one
/// resign the last one wins; when the press ends undecided the deepest one still in wins.
class Arena {
 public:
  void add(Recognizer* r);
  void claim(Recognizer* r);
  void resign(Recognizer* r);
  void close();
  void sweep();
  void remove(Recognizer* r);
  const std::vector<Recognizer*>& members() const { return members_; }

 private:
  void settle();
  std::vector<Recognizer*> members_;
  Recognizer* winner_ = nullptr;
  bool open_ = true;
};

class Stage {
 public:
  explicit Stage(Host& host);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  /// Shows `root`. With `inheritFrom`, an element of another stage's tree, the views of this one read the inherited
  /// values and services found at that element, as its children would: this window's tree is then a branch of that
  /// one (a second window of the program), while notifications, ancestor states, focus, input and painting stay
  /// within this window. That element must stay mounted while this tree inherits from it; a change of the place it
  /// inherits from (none included) makes the tree anew, so that nothing of it still reads the old place.
  void setRoot(View root, const Element* inheritFrom = nullptr);
  /// The window's logical size and its device scale (2 on a high-density display).
  void resize(Size size, double scale = 1);
  Size windowSize() const { return size_; }
  double scale() const { return scale_; }

  /// Runs the frame's tickers, builds and layout, and returns the region that must be painted (often empty).
  Region frame();
  /// A host that keeps what it painted, and applies each frame's `moves` to it before painting the damage, says so:
  /// its scrolled viewports then move their pixels and paint only what came into view. For other hosts a scroll
  /// repaints the whole viewport.
  void setKeepsPixels(bool keeps) { keepsPixels_ = keeps; }
  /// The pixel moves of the last frame, in order (see `setKeepsPixels`).
  const std::vector<PixelMove>& moves() const { return moves_; }
  /// Paints the region (in window coordinates) onto a canvas that covers the window.
  void paint(Canvas& canvas, const Region& region);
  /// Ends the frame: runs the after-frame callbacks and asks for another frame when something still moves.
  void finishFrame();
  /// True while there is work for a frame (something dirty, damaged or animating). A ticker with an interval counts
  /// only when its tick is due; until then the stage wakes itself for it with a timer.
  bool wantsFrame() const;
  /// True while something must be built, laid out or painted (animations aside).
  bool hasWork() const;

  // Input.
  void dispatchPointer(const PointerEvent& event);
  /// Returns true when a view handled the key.
  bool dispatchKey(const KeyEvent& event);
  /// Text from the input method (committed, or being composed) for the focused view.
  bool dispatchTextInput(const TextInputEvent& event);
  /// Files dropped from the desktop at a position (paths or URIs as the desktop gives them).
  bool dispatchDrop(const DropEvent& event);
  /// Told after every frame that built or laid out something (the accessibility export listens).
  const base::Signal<>& treeChanged() const { return treeChanged_; }
  /// What changed since the last call, for a reader of the tree that keeps its own copy: which subtrees read
  /// differently, which only moved, and which elements left; none when the whole tree must be read again (a new
  /// root, damage over the whole window, an element moved to another place by its handle, or more changes than
  /// are worth following one by one).
  std::optional<TreeChanges> takeTreeChanges();
  /// Each press of a button, at its window position, before the views under it see it.
  const base::Signal<Point>& pressed() const { return pressed_; }
  /// The elements under `position`, for a press of `button` (none for hover, the wheel and drops).
  std::vector<HitTest::Entry> hitTest(Point position, Button button = Button::none);
  Point lastPointer() const { return pointer_; }

  Element* root() const { return root_.get(); }
  Host& host() const { return host_; }
  /// A value of type T kept for this window (made on first use): per-window state of a view kind.
  template <class T>
  T& slot() {
    auto& p = slots_[typeid(T)];
    if (!p) p = std::make_shared<T>();
    return *static_cast<T*>(p.get());
  }

  // Used by elements.
  void scheduleBuild(Element& e);
  void requestFrame();
  void damage(const Rect& global);
  /// Damage of a view that paints differently while the tree stays as it was (a custom painting, a caret's blink,
  /// a texture's frame): painted like any damage, but what assistive technology reads is not looked at again.
  void repaint(const Rect& global);
  void damageAll();
  /// The content of `viewport` moved by `by` (window coordinates) since it was last shown: to be moved as pixels
  /// when the frame ends, or repainted where that cannot be exact. Called before the content is placed anew.
  void scrolled(Element& viewport, const Scroller& scroller, Point by);
  /// `e` was placed or sized anew.
  void noteMoved(Element& e);
  /// `e` was mounted: its subtree is new to the tree.
  void noteCame(Element& e);
  /// `e` was put under another parent, with its subtree: the tree's next reading is a whole one.
  void noteReparented();
  /// What assistive technology reads of `e` and below may have changed, while the tree stayed as it was (a rebuild,
  /// a text field's text or caret).
  void noteTreeChange(Element& e);
  /// What lies under the pointer may differ although nothing there was laid out anew (a scroll, a changed transform,
  /// a view removed from over others or one that stopped taking the pointer): hover is evaluated again after the
  /// frame. Moves that layout sees (a row placed elsewhere, a new element, a changed size) count by themselves.
  void pointerMayHaveMoved() { hoverStale_ = true; }
  void forget(Element& e);
  /// `top` was withdrawn (see `Element::withdraw`): lets go of what input holds of its subtree.
  void withdrew(Element& top);
  /// A view that paints a blur of what lies behind it, each pixel from the pixels up to `reach` away: what a frame
  /// repaints under it is repainted that far around too, so that the blur there reads fresh pixels only. Kept until
  /// the element is forgotten.
  void addBackdrop(Element& e, double reach);
  /// Elements with handles that left their place during this frame's builds, until they show up elsewhere. One
  /// whose handle already showed up elsewhere in this frame goes straight to that place.
  void park(std::unique_ptr<Element> e);
  std::unique_ptr<Element> unpark(const detail::HandleSlot* handle);
  void afterFrame(std::function<void()> fn);
  void addTicker(Ticker* t);
  void removeTicker(Ticker* t);
  Arena* arenaFor(int pointer);

  // Keyboard focus.
  FocusNode* focused() const { return focused_; }
  void setFocus(FocusNode* node, bool byKeyboard);
  /// While the focused view has gone from the tree (its element was made again, its row removed) and nothing else
  /// has taken the focus: the nearest of the elements it was under that is still there, where Tab goes on from.
  /// Null while something has the focus, or when it was given up.
  Element* lostFocusPlace() const;
  /// Whether the focus is in a text field (or in a view inside one): keys then type rather than command.
  bool focusInTextField() const;
  /// True when the last focus move came from the keyboard, so that focus rings show.
  bool keyboardFocus() const { return keyboardFocus_; }
  void addKeyHandler(Element& e, int phase);
  void removeKeyHandler(Element& e);

 private:
  void flushBuilds();
  void dropParked();
  void growDamageUnderBackdrops();
  struct Scrolled {
    Element* viewport = nullptr;
    const Scroller* scroller = nullptr;
    Rect area;
    Point by;
  };
  struct ScrollSurvey;
  /// Turns this frame's scrolls into pixel moves and the damage that goes with them.
  void settleScrolls();
  bool settle(const Scrolled& s);
  /// Looks at what paints under and over `s.area` outside the viewport: whether its pixels may move, and which
  /// parts of it stay.
  void survey(Element& e, const Matrix& toWindow, ScrollSurvey& s);
  void layoutRoot();
  /// Asks for the frame of the next tick due among the tickers with an interval, when nothing wants one sooner.
  void paceTickers();
  void updateHover(const PointerEvent& event);
  void refreshHover();

  Host& host_;
  /// The first of the inherited values the root sees from beyond this window (see `setRoot`).
  ProviderElement* inherited_ = nullptr;
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
  base::Signal<> treeChanged_;
  base::Signal<Point> pressed_;
  bool treeDirty_ = false;
  View rootView_;
  std::unique_ptr<Element> root_;
  Size size_;
  double scale_ = 1;
  std::vector<Element*> dirty_;
  std::vector<Element*> building_;
  std::vector<std::unique_ptr<Element>> parked_;
  /// Elements made this frame for a handle that still named an element shown elsewhere (see `Element::inflate`), and
  /// that element, until it is placed here.
  struct StandIn {
    Element* made;
    Element* original;
  };
  std::vector<StandIn> standIns_;
  /// Elements that took a stand-in's place while the window was being laid out, to be laid out once more after it.
  std::vector<Element*> placedLate_;
  std::vector<Element*> moved_;
  std::vector<std::function<void()>> afterFrame_;
  std::vector<Ticker*> tickers_;
  base::Timer pacer_;
  std::vector<std::pair<Element*, double>> backdrops_;
  Region damage_;
  bool keepsPixels_ = false;
  std::vector<Scrolled> scrolled_;
  std::vector<PixelMove> moves_;
  /// Damage came this frame from something other than a repaint: the tree may read differently.
  bool treeDamage_ = false;
  /// What changed since the last `takeTreeChanges`, while `treeWhole_` is false.
  TreeChanges sinceRead_;
  /// Gives up following changes one by one: the next reading is a whole one.
  void readWholeNext();
  bool treeWhole_ = true;
  bool frameRequested_ = false;
  bool inFrame_ = false;
  bool layingOut_ = false;
  /// Something moved, came or went under a pointer that may stand still: the frame ends with a new hit test.
  bool hoverStale_ = false;

  Point pointer_{-1, -1};
  bool pointerInside_ = false;
  bool pressing_ = false;
  /// The press that `pressing_` stands for, so that a press whose release was lost can be cancelled.
  std::optional<OpenPress> openPress_;
  std::vector<Element*> hovered_;
  std::vector<Element*> captured_;
  Arena arena_;
  Element* cursorOwner_ = nullptr;
  Cursor cursor_ = Cursor::basic;

  FocusNode* focused_ = nullptr;
  /// The focused view's place, kept past its element's life.
  ContextRef focusPlace_;
  bool keyboardFocus_ = false;
  struct KeyHandler {
    Element* element;
    int phase;
  };
  std::vector<KeyHandler> keyHandlers_;

  friend class FocusNode;
  friend class Element;
};

}  // namespace view
