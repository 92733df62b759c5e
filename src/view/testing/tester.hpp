// The headless test driver: renders a view tree into an image with no display, under the test clock, finds views
// by text, label, key or type, sends real pointer and key events, and saves what it shows as PNG.
//
//   view::Tester t(MyScreen{...}, {.size = {1440, 900}});
//   t.tap(view::By::text("Albums"));
//   t.advance(300ms);
//   EXPECT_TRUE(t.exists(view::By::label("Play")));
//   t.savePng("albums.png");
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "view/core.hpp"
#include "view/image.hpp"
#include "view/stage.hpp"

namespace view {

/// What to look for in the tree. Only views on stage count (not those under an Offstage).
class By {
 public:
  /// A Text (or the whole text of a RichText) equal to `text`.
  static By text(std::string text);
  /// A Text or RichText whose text contains `part`.
  static By textContaining(std::string part);
  /// A Semantics label (or a text's own label) equal to `label`.
  static By label(std::string label);
  /// A view with this key.
  static By key(Key key);
  /// Views of a description type.
  template <class T>
  static By type() {
    return By([](const Element& e) { return e.view().as<T>() != nullptr; }, typeid(T).name());
  }
  /// Elements for which `match` is true.
  static By matching(std::function<bool(const Element&)> match, std::string what);
  /// Among the matches, only those below an element that `ancestor` matches.
  By within(By ancestor) const;

  bool matches(const Element& e) const { return match_(e); }
  const std::string& what() const { return what_; }
  const std::shared_ptr<By>& ancestor() const { return ancestor_; }

 private:
  By(std::function<bool(const Element&)> match, std::string what) : match_(std::move(match)), what_(std::move(what)) {}
  std::function<bool(const Element&)> match_;
  std::string what_;
  std::shared_ptr<By> ancestor_;
};

struct TesterOptions {
  Size size{800, 600};
  double scale = 1;
  /// A test clock the test already installed; when null the tester installs its own.
  base::TestClock* clock = nullptr;
  /// The desktop's reduce-motion setting.
  bool reduceMotion = false;
};

class Tester : private Host {
 public:
  explicit Tester(View root, TesterOptions options = {});
  ~Tester() override;
  Tester(const Tester&) = delete;
  Tester& operator=(const Tester&) = delete;

  Stage& stage() { return stage_; }
  void setRoot(View root);
  void resize(Size size, double scale = 1);

  // Frames and time.
  /// Runs posted work and frames until nothing is pending at the current time (animations do not move).
  void pump();
  /// Moves the test clock on by `d`, drawing a frame every `frame` while something animates or is pending.
  void advance(base::Duration d, base::Duration frame = base::Duration(16));
  /// Advances until no animation runs (at most `limit`); returns false when something still ran at the limit.
  bool settle(base::Duration limit = base::Duration(10000));
  /// Draws one frame, as the window's next tick would, leaving what it asks for next to the next call or pump;
  /// false when it painted nothing. For looking at frames one by one (with `image(false)`).
  bool drawFrame() {
    runPosted();
    return frameOnce();
  }
  /// Frames that painted something since the tester began, and those of them that moved pixels (a scroll).
  std::uint64_t framesDrawn() const { return framesDrawn_; }
  std::uint64_t framesMoved() const { return framesMoved_; }
  /// The region the last painted frame covered.
  Rect lastDamage() const { return lastDamage_.bounds(); }
  /// The rectangles the last painted frame painted, and the pixels it moved before (a scroll).
  const Region& lastPainted() const { return lastDamage_; }
  const std::vector<PixelMove>& lastMoves() const { return lastMoves_; }

  // Finding.
  std::vector<Element*> all(const By& by);
  /// The single match; throws std::runtime_error (naming what was sought) when there are none or several.
  Element& one(const By& by);
  bool exists(const By& by) { return !all(by).empty(); }
  std::size_t count(const By& by) { return all(by).size(); }
  /// The match's rectangle in window coordinates.
  Rect rectOf(const By& by) { return one(by).globalRect(); }
  /// The state of the match (a view with state S), or throws.
  template <class S>
  S& stateOf(const By& by) {
    for (Element* e = &one(by); e; e = e->parent()) {
      if (auto* s = dynamic_cast<StatefulElement*>(e)) {
        if (auto* st = dynamic_cast<S*>(&s->state())) return *st;
      }
    }
    throw std::runtime_error("no state of the requested type at " + by.what());
  }
  /// The texts on stage, in tree order (for messages and quick checks).
  std::vector<std::string> texts();

  // Pointer: each sends moves, presses and releases as a mouse would, then pumps.
  void tap(const By& by);
  void tapAt(Point p);
  void doubleTap(const By& by);
  void longPress(const By& by);
  void secondaryTap(const By& by);
  void hover(const By& by);
  void hoverAt(Point p);
  void leaveWindow();
  void drag(const By& by, Point delta, int steps = 8);
  void dragFrom(Point start, Point delta, int steps = 8);
  void press(Point p, Button button = Button::primary);
  void release(Point p, Button button = Button::primary);
  void moveTo(Point p);
  /// A touchpad pinch at `p`: the fingers come down, spread through each of `scales` (1 is where they began), lift.
  void pinchAt(Point p, const std::vector<double>& scales);
  /// Scrolls by pixels over the match, as a touchpad does when `precise`, else as a mouse wheel.
  void scroll(const By& by, double dy, double dx = 0, bool precise = true);
  void scrollAt(Point p, double dy, double dx = 0, bool precise = true);
  /// The touchpad's fingers lift at `p`, ending a precise scroll.
  void scrollEndAt(Point p);
  /// Runs the match's Semantics action as assistive technology would; throws when the match is kept from it (what
  /// a dialog covers).
  void activate(const By& by);
  /// Whether assistive technology reaches a match (it is not kept from it, as what a dialog covers is).
  bool readable(const By& by);
  static bool readable(const Element& element);
  /// Steps the match's adjustable control up or down, or sets its number, as assistive technology would.
  void increase(const By& by);
  void decrease(const By& by);
  void setValue(const By& by, double value);
  /// Runs the further action of that name (a row's "Move up") of the nearest Semantics that offers it, as assistive
  /// technology would; throws when none does.
  void act(const By& by, const std::string& name);
  /// The names of the further actions of the nearest Semantics above the match (or on it), in their order.
  std::vector<std::string> actionNames(const By& by);

  // Keyboard.
  /// A key pressed and released ("Escape", "Return", "Tab", "a" …) with modifiers; returns whether handled.
  bool key(const std::string& name, Modifiers modifiers = {});
  bool keyDown(const std::string& name, Modifiers modifiers = {}, bool repeat = false);
  bool keyUp(const std::string& name, Modifiers modifiers = {});
  /// Types text character by character.
  void type(const std::string& text);
  /// What assistive technology reads where the keyboard focus is: the nearest node around the focused view (a hover
  /// tip alone is none), null without a focus or with only unlabelled views around it.
  const Semantics* focusedSemantics();
  /// The names Tab stops at, pressing it from where the focus is until it comes round to the first stop again (or
  /// `limit` presses); an unnamed stop reads as "".
  std::vector<std::string> tabCycle(int limit = 100);
  /// Taps the match (a text field) and types into it.
  void enterText(const By& by, const std::string& text);

  // The desktop around the window.
  /// The desktop's reduce-motion setting changes (views hear of it as from the real desktop).
  void setReduceMotion(bool on);
  /// The window is minimised or hidden (false) or back in front (true).
  void setResumed(bool resumed);

  // Pictures.
  /// What the window shows now (a copy), after the frames that are pending unless `drawPending` is false.
  Image image(bool drawPending = true);
  /// The window painted again from scratch (to compare with what frame-by-frame damage painted).
  Image freshImage(bool drawPending = true);
  void savePng(const std::string& path);

 private:
  void requestFrame() override { frameWanted_ = true; }
  void setCursor(Cursor c) override { cursor_ = c; }
  bool reduceMotion() const override { return reduceMotion_; }
  void startMove(Point p) override { windowRequests_.push_back("move"); }
  void startResize(WindowEdge edge, Point p) override {
    windowRequests_.push_back("resize " + std::to_string(static_cast<int>(edge)));
  }
  void toggleMaximize() override {
    windowRequests_.push_back("maximize");
    maximized_ = !maximized_;
    windowStateChanged_.emit();
  }
  bool maximized() const override { return maximized_; }
  void toggleFullscreen() override {
    windowRequests_.push_back("fullscreen");
    fullscreen_ = !fullscreen_;
    windowStateChanged_.emit();
  }
  bool fullscreen() const override { return fullscreen_; }
  void minimize() override { windowRequests_.push_back("minimize"); }
  void close() override { windowRequests_.push_back("close"); }
  base::Task<std::vector<std::string>> chooseFiles(FileChoice choice) override;
  bool frameOnce();
  void runPosted();
  Point centerOf(const By& by);
  /// The Semantics nearest above the match (or on it) that `offers` accepts.
  const Semantics& semanticsOf(const By& by, const std::function<bool(const Semantics&)>& offers,
                               const std::string& what);

  std::unique_ptr<base::TestClock> ownClock_;
  base::TestClock* clock_;
  Stage stage_;
  std::shared_ptr<void> surface_;
  bool frameWanted_ = true;
  Cursor cursor_ = Cursor::basic;
  bool reduceMotion_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  std::vector<std::string> windowRequests_;
  std::vector<std::string> chosen_;
  std::vector<FileChoice> choices_;
  Region lastDamage_;
  std::vector<PixelMove> lastMoves_;
  std::uint64_t framesDrawn_ = 0;
  std::uint64_t framesMoved_ = 0;

 public:
  Cursor cursor() const { return cursor_; }
  /// The clipboard's text as views set it (the window's own clipboard stands in for the desktop's).
  const std::string& clipboard() const { return clipboard_; }
  /// What views asked of the window: "move", "resize N" (N a WindowEdge), "maximize", "fullscreen", "minimize",
  /// "close". A "maximize" maximises the stand-in window, or restores it when it is maximised; "fullscreen" likewise.
  const std::vector<std::string>& windowRequests() const { return windowRequests_; }
  void setClipboard(std::string text) { clipboard_ = std::move(text); }
  /// The primary selection as views set it (the stand-in for the desktop's).
  const std::string& primary() const { return primary_; }
  void setPrimary(std::string text) { primary_ = std::move(text); }
  /// What the next file chooser answers (once; then it answers as cancelled), and the choosers opened so far.
  void chooseNext(std::vector<std::string> paths) { chosen_ = std::move(paths); }
  const std::vector<FileChoice>& fileChoices() const { return choices_; }
};

}  // namespace view
