/*
 * Drives a Stage without a window: input goes in through dispatchPointer, dispatchKey or a
 * Semantics callback, and pump() then runs posted main-loop work and frames until nothing is left
 * to do at the current clock time. Frames are painted piecewise into one Cairo image surface that
 * outlives them, so image() shows accumulated damage while freshImage() repaints everything for
 * comparison. Finders pump and then walk the element tree, and one() turns zero or several matches
 * into an exception. In this code the clock moves only in advance(), on which settle() and the
 * timed gestures are built.
 */
#include "view/testing/tester.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <cairo.h>
#include <glib.h>

#include "base/completer.hpp"
#include "view/canvas.hpp"
#include "view/focus.hpp"
#include "view/gestures.hpp"
#include "view/pinch.hpp"
#include "view/semantics.hpp"
#include "view/surroundings.hpp"
#include "view/text.hpp"

namespace view {

namespace {

/// Pumping stops after this many frames without time passing: a view that rebuilds itself every frame is a bug.
constexpr int kMaxFramesPerPump = 64;

// Views of other types give an empty string too, so a caller that must tell an empty text from no
// text asks isText() first.
std::string textOf(const Element& e) {
  if (const auto* t = e.view().as<Text>()) return t->text;
  if (const auto* r = e.view().as<RichText>()) {
    std::string s;
    // Spans join without a separator: "Al" and "bum" are found as "Album".
    for (const auto& span : r->spans) s += span.text;
    return s;
  }
  return {};
}

bool isText(const Element& e) { return e.view().as<Text>() || e.view().as<RichText>(); }

// The static's initializer runs once per process, so a later change of the environment has no
// effect. With the variable unset or the folder missing nothing is registered and fontconfig's own
// fonts are used.
void registerOwnFonts() {
  static const bool done = [] {
    if (const char* src = std::getenv("KESTRUNE_SOURCE_DIR")) {
      const auto dir = std::filesystem::path(src) / "data" / "fonts";
      if (std::filesystem::exists(dir)) registerFonts(dir.string());
    }
    return true;
  }();
  (void)done;
}

cairo_surface_t* surfaceOf(const std::shared_ptr<void>& s) { return static_cast<cairo_surface_t*>(s.get()); }

std::shared_ptr<void> makeSurface(Size size, double scale) {
  // Rounded up so that a fractional edge still has a pixel: 101 wide at scale 1.5 is 151.5 and
  // becomes 152. The lower bound of 1 keeps an empty size drawable.
  const int w = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
  const int h = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Drawing then uses view coordinates: at scale 2, x = 10 lands on pixel 20.
  cairo_surface_set_device_scale(s, scale, scale);
  // The pointer takes over the one reference Cairo returned; the last copy to go destroys the
  // surface.
  return std::shared_ptr<void>(s, [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); });
}

}  // namespace

// ---- By ----

By By::text(std::string text) {
  // Without the isText() test, an empty `text` would match every view that has no text at all.
  return By([text](const Element& e) { return isText(e) && textOf(e) == text; }, "text \"" + text + "\"");
}

By By::textContaining(std::string part) {
  return By([part](const Element& e) { return isText(e) && textOf(e).find(part) != std::string::npos; },
            "text containing \"" + part + "\"");
}

By By::label(std::string label) {
  return By(
      [label](const Element& e) {
        // Semantics on the element decides alone: when its label differs, the text's own label is
        // not tried.
        if (const auto* s = e.semantics()) return s->label == label;
        if (const auto* t = e.view().as<Text>()) return !t->label.empty() && t->label == label;
        if (const auto* r = e.view().as<RichText>()) return !r->label.empty() && r->label == label;
        return false;
      },
      "label \"" + label + "\"");
}

By By::key(Key key) {
  const std::string what = "key \"" + key.text() + "\"";
  return By([key](const Element& e) { return e.view().key() == key; }, what);
}

By By::matching(std::function<bool(const Element&)> match, std::string what) {
  return By(std::move(match), std::move(what));
}

By By::within(By ancestor) const {
  By b = *this;
  b.what_ = what_ + " within " + ancestor.what();
  // Held through a pointer because a By cannot contain another by value; copies share it.
  b.ancestor_ = std::make_shared<By>(std::move(ancestor));
  return b;
}

// ---- Tester ----

Tester::Tester(View root, TesterOptions options)
    : ownClock_(options.clock ? nullptr : std::make_unique<base::TestClock>()),
      clock_(options.clock ? options.clock : ownClock_.get()),
      stage_(*this),
      reduceMotion_(options.reduceMotion) {
  // Fonts come first so that the first layout measures with them, and the surface exists before
  // pump(), because frameOnce() draws into it.
  registerOwnFonts();
  stage_.setKeepsPixels(true);
  stage_.resize(options.size, options.scale);
  surface_ = makeSurface(options.size, options.scale);
  stage_.setRoot(std::move(root));
  pump();
}

Tester::~Tester() = default;

base::Task<std::vector<std::string>> Tester::chooseFiles(FileChoice choice) {
  choices_.push_back(std::move(choice));
  base::Completer<std::vector<std::string>> done;
  // The exchange leaves `chosen_` empty, so one chooseNext() answers one chooser.
  done.complete(std::exchange(chosen_, {}));
  return done.task();
}

void Tester::setRoot(View root) {
  stage_.setRoot(std::move(root));
  pump();
}

void Tester::resize(Size size, double scale) {
  stage_.resize(size, scale);
  surface_ = makeSurface(size, scale);
  // The new surface is blank and holds nothing of the earlier frames, so the whole window has to
  // be painted, not just what changed.
  stage_.damageAll();
  pump();
}

// Runs ready sources of GLib's default main context without blocking. The cap ends the loop when
// callbacks keep posting more; what remains waits for the next call.
void Tester::runPosted() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

bool Tester::frameOnce() {
  // Cleared before the frame runs, so that a request made during it survives for the caller to
  // see.
  frameWanted_ = false;
  Region damage = stage_.frame();
  const auto& moves = stage_.moves();
  // Pixels move before anything is painted: they belong to the previous frame, and the damage is
  // then painted over the result.
  for (const PixelMove& m : moves) movePixels(surfaceOf(surface_), m.x, m.y, m.width, m.height, m.dx, m.dy);
  if (!damage.empty()) {
    cairo_t* cr = cairo_create(surfaceOf(surface_));
    {
      // The inner scope ends the Canvas before the Cairo context it draws on is destroyed.
      Canvas canvas(cr, stage_.scale());
      stage_.paint(canvas, damage);
    }
    cairo_destroy(cr);
  }
  // Worked out before `damage` is moved from. A frame that only moved pixels counts as drawn; one
  // that did neither leaves the last damage and moves as they were.
  const bool drawn = !damage.empty() || !moves.empty();
  if (drawn) {
    lastDamage_ = std::move(damage);
    lastMoves_ = moves;
    ++framesDrawn_;
    if (!moves.empty()) ++framesMoved_;
  }
  stage_.finishFrame();
  return drawn;
}

void Tester::pump() {
  runPosted();
  // Running tickers want a frame at every instant; without time passing, one frame for them is enough.
  for (int i = 0; i < kMaxFramesPerPump && (frameWanted_ || stage_.hasWork()); ++i) {
    frameOnce();
    runPosted();
    // A frame request alone gives one frame per pump; only real work keeps the loop going. The
    // request left in `frameWanted_` is served by the next call.
    if (!stage_.hasWork()) break;
  }
}

void Tester::advance(base::Duration d, base::Duration frame) {
  // A zero or negative step would never use up `left`.
  if (frame.count() <= 0) frame = base::Duration(16);
  base::Duration left = d;
  while (left.count() > 0) {
    // The last step is shortened so that exactly `d` passes: 50 in frames of 16 goes 16, 16, 16,
    // 2.
    const base::Duration step = std::min(frame, left);
    clock_->advance(step);
    left -= step;
    runPosted();
    if (frameWanted_ || stage_.wantsFrame()) frameOnce();
  }
  pump();
}

bool Tester::settle(base::Duration limit) {
  base::Duration spent{0};
  while (stage_.wantsFrame() || frameWanted_) {
    // Tested before each step of 16, so the time spent can pass the limit: with 40 it gives up
    // after 48. A stage already at rest returns true without moving the clock.
    if (spent >= limit) return false;
    advance(base::Duration(16));
    spent += base::Duration(16);
  }
  return true;
}

// The tree owns the elements; use the pointers before anything rebuilds it.
std::vector<Element*> Tester::all(const By& by) {
  pump();
  std::vector<Element*> out;
  std::function<void(Element&, bool)> walk = [&](Element& e, bool inside) {
    // Leaves out the element and everything below it.
    if (e.isOffstage()) return;
    const bool here = by.matches(e);
    // Uses `inside` as it came from above, so an element that matches both the finder and its
    // ancestor is not within itself.
    if (here && inside) out.push_back(&e);
    const bool nowInside = inside || (by.ancestor() && by.ancestor()->matches(e));
    e.forEachChild([&](Element& c) { walk(c, nowInside); });
  };
  // Without an ancestor to look for, the whole tree counts as inside from the start.
  if (stage_.root()) walk(*stage_.root(), !by.ancestor());
  return out;
}

Element& Tester::one(const By& by) {
  auto found = all(by);
  if (found.size() == 1) return *found.front();
  std::string shown;
  // Two matches read as: found 2 of text "Play"; texts on stage: "Play", "Play".
  for (const auto& t : texts()) shown += (shown.empty() ? "" : ", ") + ("\"" + t + "\"");
  throw std::runtime_error((found.empty() ? "found no " : "found " + std::to_string(found.size()) + " of ") +
                           by.what() + "; texts on stage: " + shown);
}

// Unlike all(), this does not pump; it reads the tree as the last frame left it.
std::vector<std::string> Tester::texts() {
  std::vector<std::string> out;
  std::function<void(Element&)> walk = [&](Element& e) {
    if (e.isOffstage()) return;
    if (isText(e)) out.push_back(textOf(e));
    e.forEachChild(walk);
  };
  if (stage_.root()) walk(*stage_.root());
  return out;
}

Point Tester::centerOf(const By& by) {
  Element& e = one(by);
  const Rect r = e.globalRect();
  if (r.empty()) throw std::runtime_error(by.what() + " has no size");
  return r.center();
}

void Tester::moveTo(Point p) {
  PointerEvent e{.kind = PointerKind::move, .position = p};
  stage_.dispatchPointer(e);
  pump();
}

void Tester::press(Point p, Button button) {
  stage_.dispatchPointer({.kind = PointerKind::down, .position = p, .button = button, .pressed = true});
  pump();
}

void Tester::release(Point p, Button button) {
  stage_.dispatchPointer({.kind = PointerKind::up, .position = p, .button = button});
  pump();
}

void Tester::tapAt(Point p) {
  moveTo(p);
  press(p);
  // Time passes while the button is down, so timers started by the press see it held.
  advance(base::Duration(50));
  release(p);
}

void Tester::tap(const By& by) { tapAt(centerOf(by)); }

void Tester::doubleTap(const By& by) {
  // Found once: both taps land on the same spot even if the first one moves the view.
  const Point p = centerOf(by);
  tapAt(p);
  // The gap stays far below the 500 that enterText() waits to get past the double-click time.
  advance(base::Duration(60));
  tapAt(p);
}

void Tester::longPress(const By& by) {
  const Point p = centerOf(by);
  moveTo(p);
  press(p);
  advance(kLongPress + base::Duration(50));
  release(p);
}

void Tester::secondaryTap(const By& by) {
  const Point p = centerOf(by);
  moveTo(p);
  press(p, Button::secondary);
  release(p, Button::secondary);
}

void Tester::hover(const By& by) { hoverAt(centerOf(by)); }
void Tester::hoverAt(Point p) { moveTo(p); }

void Tester::leaveWindow() {
  // The window begins at 0, 0, so this point lies outside it.
  stage_.dispatchPointer({.kind = PointerKind::leave, .position = {-1, -1}});
  pump();
}

void Tester::drag(const By& by, Point delta, int steps) { dragFrom(centerOf(by), delta, steps); }

void Tester::dragFrom(Point start, Point delta, int steps) {
  moveTo(start);
  press(start);
  // Guards the division below.
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    // Computed from the start each time, so rounding does not add up: 80 across in 4 steps visits
    // 20, 40, 60 and 80.
    const Point p{start.x + delta.x * i / steps, start.y + delta.y * i / steps};
    // Sent directly because moveTo() does not mark the button as held.
    stage_.dispatchPointer({.kind = PointerKind::move, .position = p, .pressed = true});
    advance(base::Duration(16));
  }
  release(start + delta);
}

void Tester::scroll(const By& by, double dy, double dx, bool precise) { scrollAt(centerOf(by), dy, dx, precise); }

// Sends no end of scroll; a precise scroll is ended separately with scrollEndAt().
void Tester::scrollAt(Point p, double dy, double dx, bool precise) {
  moveTo(p);
  stage_.dispatchPointer(
      {.kind = PointerKind::scroll, .position = p, .scrollX = dx, .scrollY = dy, .precise = precise});
  pump();
}

void Tester::pinchAt(Point p, const std::vector<double>& scales) {
  moveTo(p);
  dispatchPinch(stage_, p, PinchPhase::begin, 1);
  // The updates follow each other with no frame or time between them. With no scales, the pinch
  // begins and ends at 1.
  for (const double scale : scales) dispatchPinch(stage_, p, PinchPhase::update, scale);
  dispatchPinch(stage_, p, PinchPhase::end, scales.empty() ? 1 : scales.back());
  pump();
}

void Tester::setReduceMotion(bool on) {
  if (on == reduceMotion_) return;
  // Set before views are told, because they read it back through reduceMotion().
  reduceMotion_ = on;
  Surroundings::of(stage_).motionChanged();
  pump();
}

void Tester::setResumed(bool resumed) {
  Surroundings::of(stage_).setResumed(resumed);
  pump();
}

void Tester::scrollEndAt(Point p) {
  stage_.dispatchPointer({.kind = PointerKind::scroll, .position = p, .precise = true, .scrollEnd = true});
  pump();
}

const Semantics& Tester::semanticsOf(const By& by, const std::function<bool(const Semantics&)>& offers,
                                     const std::string& what) {
  Element& found = one(by);
  if (!readable(found)) throw std::runtime_error(by.what() + " is kept from assistive technology");
  // Climbs from the match: for the text inside a button, the button's Semantics is the one that
  // accepts a press.
  for (Element* e = &found; e; e = e->parent()) {
    if (const auto* s = e->semantics(); s && offers(*s)) return *s;
  }
  throw std::runtime_error(by.what() + " offers no " + what);
}

bool Tester::readable(const Element& element) {
  // An exclusion covers everything below it, so every ancestor has to be asked.
  for (const Element* e = &element; e; e = e->parent()) {
    if (excludesSemantics(*e)) return false;
  }
  return true;
}

// One reachable match is enough; no match at all is false, not an exception.
bool Tester::readable(const By& by) {
  const auto found = all(by);
  return std::any_of(found.begin(), found.end(), [](const Element* e) { return readable(*e); });
}

void Tester::activate(const By& by) {
  // The callback is copied out, since running it may rebuild the view whose Semantics holds it.
  auto action = semanticsOf(by, [](const Semantics& s) { return static_cast<bool>(s.onPress); }, "action").onPress;
  action();
  pump();
}

void Tester::increase(const By& by) {
  auto action =
      semanticsOf(by, [](const Semantics& s) { return static_cast<bool>(s.onIncrease); }, "increase").onIncrease;
  action();
  pump();
}

void Tester::decrease(const By& by) {
  auto action =
      semanticsOf(by, [](const Semantics& s) { return static_cast<bool>(s.onDecrease); }, "decrease").onDecrease;
  action();
  pump();
}

void Tester::setValue(const By& by, double value) {
  const auto& s =
      semanticsOf(by, [](const Semantics& s) { return s.range && static_cast<bool>(s.onSetValue); }, "settable value");
  // Copied as in activate(). The filter above guarantees a range, and the value is clamped to it:
  // 120 in a range of 0 to 100 arrives as 100.
  auto set = s.onSetValue;
  set(std::clamp(value, s.range->min, s.range->max));
  pump();
}

void Tester::act(const By& by, const std::string& name) {
  // A name without a callback is passed over, so the search goes on to an outer Semantics.
  const auto named = [&name](const SemanticsAction& a) { return a.name == name && a.run; };
  const auto& actions =
      semanticsOf(
          by, [&](const Semantics& s) { return std::any_of(s.actions.begin(), s.actions.end(), named); },
          "action \"" + name + "\"")
          .actions;
  // Never the end iterator: semanticsOf() accepted this Semantics because it has such an action.
  auto action = std::find_if(actions.begin(), actions.end(), named)->run;
  action();
  pump();
}

// Stops at the nearest Semantics even if it has no actions, which gives an empty list, whereas
// act() climbs on.
std::vector<std::string> Tester::actionNames(const By& by) {
  std::vector<std::string> names;
  for (const auto& a : semanticsOf(by, [](const Semantics&) { return true; }, "semantics").actions)
    names.push_back(a.name);
  return names;
}

bool Tester::keyDown(const std::string& name, Modifiers modifiers, bool repeat) {
  KeyEvent e{.action = repeat ? KeyAction::repeat : KeyAction::down, .key = name, .modifiers = modifiers};
  // Counts characters, not bytes, so "é" types itself while "Escape" carries no text. Shift does
  // not prevent typing; control, alt and super do.
  if (g_utf8_strlen(name.c_str(), -1) == 1 && !modifiers.control && !modifiers.alt && !modifiers.super) e.text = name;
  if (name == "space") e.text = " ";
  const bool handled = stage_.dispatchKey(e);
  pump();
  return handled;
}

bool Tester::keyUp(const std::string& name, Modifiers modifiers) {
  const bool handled = stage_.dispatchKey({.action = KeyAction::up, .key = name, .modifiers = modifiers});
  pump();
  return handled;
}

// Reports the press only; what became of the release is dropped.
bool Tester::key(const std::string& name, Modifiers modifiers) {
  const bool handled = keyDown(name, modifiers);
  keyUp(name, modifiers);
  return handled;
}

const Semantics* Tester::focusedSemantics() {
  const auto* node = stage_.focused();
  for (const Element* e = node ? node->element() : nullptr; e; e = e->parent()) {
    const Semantics* said = e->semantics();
    // A role without a label is enough, which is how tabCycle() comes to list a stop as "".
    if (said && !said->hidden && (said->role != Role::none || !said->label.empty())) return said;
  }
  return nullptr;
}

std::vector<std::string> Tester::tabCycle(int limit) {
  std::vector<std::string> names;
  const FocusNode* first = nullptr;
  for (int i = 0; i < limit; ++i) {
    key("Tab");
    const FocusNode* now = stage_.focused();
    // Ends when Tab leaves no focus or returns to the first stop. With A, B and C in a ring and
    // the focus on A, the result is B, C, A.
    if (!now || now == first) break;
    if (!first) first = now;
    const Semantics* said = focusedSemantics();
    names.push_back(said ? said->label : std::string());
  }
  return names;
}

void Tester::type(const std::string& text) {
  // Steps by whole UTF-8 characters, so a multi-byte one makes a single key press.
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    const std::string ch(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    const std::string name = ch == " " ? "space" : ch;
    KeyEvent e{.action = KeyAction::down, .key = name, .text = ch};
    stage_.dispatchKey(e);
    stage_.dispatchKey({.action = KeyAction::up, .key = name});
  }
  pump();
}

void Tester::enterText(const By& by, const std::string& text) {
  tap(by);
  advance(base::Duration(500));  // past the double-click time, so the next tap is a single one
  type(text);
}

Image Tester::image(bool drawPending) {
  if (drawPending) pump();
  cairo_surface_t* s = surfaceOf(surface_);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Rows in the surface may be padded to `stride`, while `px` is packed at four bytes a pixel, so
  // they are copied one by one.
  for (int y = 0; y < h; ++y)
    std::memcpy(px.data() + static_cast<std::ptrdiff_t>(y) * w, data + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(w) * 4);
  return Image::fromPixels(w, h, px, stage_.scale());
}

Image Tester::freshImage(bool drawPending) {
  if (drawPending) pump();
  // A separate surface, so the one that frames build on stays untouched.
  auto fresh = makeSurface(stage_.windowSize(), stage_.scale());
  cairo_t* cr = cairo_create(surfaceOf(fresh));
  {
    Canvas canvas(cr, stage_.scale());
    Region all;
    all.add(Rect::of({}, stage_.windowSize()));
    stage_.paint(canvas, all);
  }
  cairo_destroy(cr);
  cairo_surface_t* s = surfaceOf(fresh);
  // From here the surface is counted in plain pixels, and the scale is handed to wrap()
  // separately.
  cairo_surface_set_device_scale(s, 1, 1);
  return ImageSurface::wrap(s, stage_.scale());
}

void Tester::savePng(const std::string& path) { image().savePng(path); }

}  // namespace view
