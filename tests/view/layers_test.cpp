// Layers: overlay entries and followers, navigators with results and route animations, dialogs, toasts.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"
#include "view/toasts.hpp"

namespace view {
namespace {

/// Keeps the context of the view it wraps, so a test can act from inside the tree.
struct Grab {
  // Points at a variable of the test, which must outlive the tree. It is written again on each
  // build and holds nothing useful before the first.
  Context** out;
  View child;
  View build(Context& c) const {
    *out = &c;
    return child;
  }
};

// Takes one entry away through remove and the next by dropping its handle. Each change shows only
// after a pump, so every check follows one.
TEST(Layers, OverlayEntriesFloatAboveAndFollowTheirTarget) {
  Context* inside = nullptr;
  Handle<> anchor;
  Tester t(Overlay{Column{
      .children = {Box{.height = 100},
                   View(Box{.width = 50, .height = 20, .child = Grab{&inside, Text{"anchor"}}}).withHandle(anchor)},
      .cross = CrossAxis::start}});
  // The follower asks for its target through a callback, so the anchor is read when the menu is
  // placed and not when the entry is inserted. The handle returned must be kept, or the entry
  // would go again.
  auto entry = overlayOf(*inside).insert([&](Context&) {
    return View(Follower{.target = [&] { return anchor.globalRect(); },
                         .place = [](Size, Size, Rect r) { return Point{r.x, r.bottom() + 4}; },
                         .child = Box{.width = 80, .height = 30, .fill = 0xFF00FF00, .child = Text{"menu"}}});
  });
  t.pump();
  // The anchor lies below the 100-high box and is 20 high, so its bottom is at 120 and the gap of
  // 4 puts the menu at 124. The text has the whole 80 by 30 because its box passes its own size
  // down.
  EXPECT_EQ(t.rectOf(By::text("menu")), (Rect{0, 124, 80, 30}));
  EXPECT_EQ(t.image().pixel(40, 140), 0xFF00FF00u);
  entry->remove();
  t.pump();
  EXPECT_FALSE(t.exists(By::text("menu")));
  // Dropping the last handle removes an entry too.
  entry = overlayOf(*inside).insert([](Context&) { return View(Text{"tip"}); });
  t.pump();
  EXPECT_TRUE(t.exists(By::text("tip")));
  entry.reset();
  t.pump();
  EXPECT_FALSE(t.exists(By::text("tip")));
}

/// A view whose state shows a panel over the window in the overlay, as a menu or a list of suggestions does: the
/// panel's callbacks reach the state through `this`, and the state takes the panel away when it goes.
struct PanelOwner {
  // Shared with the test, so what was heard can still be read once the view and its state have
  // gone.
  std::shared_ptr<std::vector<std::string>> heard;
  std::shared_ptr<StateBase> createState() const;
};

// The panel is not a child of this view: it lives in the overlay, tied to the state only by
// entry_. Its callbacks hold a bare `this`, so none of them may run after dispose.
class PanelOwnerState final : public State<PanelOwner> {
 public:
  void rebuildPanel() { entry_->rebuild(); }

 protected:
  void init() override {
    // Copied out of the view so that hear depends on nothing but the state itself.
    heard_ = view().heard;
    entry_ = overlayOf(context()).insert([this](Context&) { return panel(); });
  }
  // Taken away by name and not left to the destructor of entry_, since the state object may be
  // held by others after it is disposed.
  void dispose() override { entry_->remove(); }
  View build(Context&) override { return Box{.width = 10, .height = 10}; }

 private:
  void hear(const std::string& what) { heard_->push_back(what); }
  // Each callback records a word of its own, so the list tells which kind of input got through and
  // in what order. The early key handler returns false to let the key go on to the focused
  // control, whose own handler returns true and ends it there.
  View panel() {
    return KeyHandler{.onKey =
                          [this](const KeyEvent&) {
                            hear("early key");
                            return false;
                          },
                      .phase = KeyPhase::early,
                      .child = Focusable{.onKey =
                                             [this](const KeyEvent&) {
                                               hear("key");
                                               return true;
                                             },
                                         .builder = [this](Context&, bool, bool) -> View {
                                           return MouseRegion{
                                               .onEnter = [this] { hear("enter"); },
                                               .onExit = [this] { hear("exit"); },
                                               .onHover = [this](Point) { hear("hover"); },
                                               .child = Gestures{.onTap = [this] { hear("tap"); },
                                                                 .onPress = [this](Point) { hear("press"); },
                                                                 .child = Box{.fill = 0xFF202020}}};
                                         },
                                         .autofocus = true}};
  }
  std::shared_ptr<std::vector<std::string>> heard_;
  // Holds the entry in the overlay for as long as the state lives; rebuildPanel and dispose work
  // through it.
  std::shared_ptr<OverlayEntry> entry_;
};

// Defined down here because PanelOwnerState must be a complete type to be made, and it needs
// PanelOwner first.
std::shared_ptr<StateBase> PanelOwner::createState() const { return base::make<PanelOwnerState>(); }

TEST(Layers, AnEntryTakesNoInputOnceItsOwnerHasGone) {
  using Heard = std::vector<std::string>;
  // Every case uses this one point. The panel's box has no size of its own and fills the overlay,
  // so the point is over it, and over the page's tap area beneath.
  const Point inside{100, 100};
  // Only a down event carries pressed as true; move, leave and up all report the button as not
  // held.
  const auto pointer = [&](PointerKind kind) {
    return PointerEvent{
        .kind = kind, .position = inside, .button = Button::primary, .pressed = kind == PointerKind::down};
  };
  // Each case starts with the pointer over the panel and the focus in it; then the owner goes (at the end of a
  // frame, as a view kept by a handle does) and input comes before the overlay's next build.
  const std::vector<std::pair<std::string, std::function<void(Stage&)>>> cases = {
      {"a move over it", [&](Stage& s) { s.dispatchPointer(pointer(PointerKind::move)); }},
      {"the pointer leaving", [&](Stage& s) { s.dispatchPointer(pointer(PointerKind::leave)); }},
      {"a press", [&](Stage& s) { s.dispatchPointer(pointer(PointerKind::down)); }},
      {"the release of a press begun before", [&](Stage& s) { s.dispatchPointer(pointer(PointerKind::up)); }},
      {"a key", [](Stage& s) { s.dispatchKey({.action = KeyAction::down, .key = "a", .text = "a"}); }},
      {"Tab", [](Stage& s) { s.dispatchKey({.action = KeyAction::down, .key = "Tab"}); }},
  };
  // A fresh tester, list and owner for each case, so no focus, hover or press carries over from
  // one to the next.
  for (const auto& [what, input] : cases) {
    SCOPED_TRACE(what);
    // The case names steer the test: this one asks for a press beforehand, and "a press" is
    // compared further down. Rewording a name changes what its case does.
    const bool pressedBefore = what.starts_with("the release");
    auto heard = std::make_shared<Heard>();
    int pageTaps = 0;
    Handle<> owner;
    // Both forms of the page have the same overlay, tap area and column, so putting one in place
    // of the other takes away the owner alone and leaves the overlay standing.
    const auto page = [&](bool withOwner) {
      std::vector<View> children;
      if (withOwner) children.push_back(View(PanelOwner{heard}).withHandle(owner));
      return View(Overlay{.child = Tap{.onTap = [&] { ++pageTaps; }, .child = Column{.children = children}}});
    };
    Tester t(page(true));
    t.moveTo(inside);
    if (pressedBefore) t.press(inside);
    // A panel built again while its owner stays keeps the pointer, the press and the focus.
    t.stateOf<PanelOwnerState>(By::type<PanelOwner>()).rebuildPanel();
    t.pump();
    ASSERT_NE(t.stage().focused(), nullptr);
    // Whatever is heard beyond this list would have run on a state already disposed.
    const Heard before = *heard;
    // The press has no release yet, so no "tap" is expected. The rebuild above adds nothing
    // either: a second "enter" would mean the panel had lost the pointer.
    EXPECT_EQ(before, (pressedBefore ? Heard{"enter", "hover", "press"} : Heard{"enter", "hover"}));

    t.stage().setRoot(page(false));
    // A single frame and no pump: the owner goes at its end while the panel's old views still
    // stand, and that is the moment the input has to meet.
    t.drawFrame();
    // Without this the input might reach a panel whose owner is alive, and the checks below would
    // prove nothing.
    ASSERT_FALSE(owner.mounted());
    input(t.stage());
    // Checked before the pump, so the focus has to be given up without waiting for the overlay to
    // build.
    EXPECT_EQ(t.stage().focused(), nullptr);
    // Completes the press as a tap on the page. The release of an earlier press gives the page no
    // tap, because its down went to the panel.
    if (what == "a press") t.release(inside);
    t.pump();
    // Not even "exit" may be heard, though the pointer was over the panel when its owner went.
    EXPECT_EQ(*heard, before);
    // What lay under the panel takes a new press.
    EXPECT_EQ(pageTaps, what == "a press" ? 1 : 0);
  }
}

struct Page {
  std::string name;
  // The text doubles as a probe: "home" reads "home (top)" while its route is the current one and
  // plain "home" once another covers it. Outside a route there is no info, and the bare name is
  // shown.
  View build(Context& c) const {
    const RouteInfo* r = routeOf(c);
    return Box{.fill = 0xFF101010, .child = Text{name + (r && r->current ? " (top)" : "")}};
  }
};

TEST(Layers, NavigatorPushesAndPopsWithResultsAndAnimations) {
  Context* root = nullptr;
  Tester t(Navigator{.initial = {.builder =
                                     [&](Context& c) {
                                       root = &c;
                                       return View(Page{"home"});
                                     },
                                 .name = "home"}});
  EXPECT_TRUE(t.exists(By::text("home (top)")));
  // Found through the first page's context, which lasts the whole test because the first route is
  // never popped.
  auto& nav = navigatorOf(*root);
  auto result = nav.pushFor<int>({.builder = [](Context&) { return View(Page{"album"}); }, .name = "album"});
  t.advance(base::Duration(150));
  // Mid-way both pages show, and the new page can read its animation.
  EXPECT_TRUE(t.exists(By::text("home")));
  EXPECT_TRUE(t.exists(By::text("album (top)")));
  // 150 and 200 make 350, past the end of the transition; only then does the covered page leave
  // the tree.
  t.advance(base::Duration(200));
  EXPECT_FALSE(t.exists(By::text("home"))) << "a page under an opaque page stays on stage";
  EXPECT_EQ(nav.topName(), "album");

  EXPECT_TRUE(nav.pop(42));
  // The value is handed over when the leaving animation ends and not at the pop, so a caller
  // resumes with the page already gone.
  EXPECT_FALSE(result.ready());
  t.advance(base::Duration(350));
  ASSERT_TRUE(result.ready());
  EXPECT_EQ(base::runSync(std::move(result)), 42);
  EXPECT_TRUE(t.exists(By::text("home (top)")));
  // With a single route left pop refuses and returns false.
  EXPECT_FALSE(nav.pop());  // the first route stays
}

// The controls show "[]" after their name while they have a focus ring, so the text found tells
// both where the focus is and whether the ring is drawn.
TEST(Layers, DialogsCloseByBarrierOrEscapeAndHoldTab) {
  Context* page = nullptr;
  int pageTaps = 0;
  Tester t(Navigator{.initial = {.builder =
                                     [&](Context& c) {
                                       page = &c;
                                       return View(Column{
                                           .children = {Tap{.onTap = [&] { ++pageTaps; }, .child = Text{"behind"}},
                                                        Focusable{.builder = [](Context&, bool, bool ring) {
                                                          return View(Text{ring ? "page[]" : "page"});
                                                        }}}});
                                     }},
                     .root = true},
           {.size = {400, 300}});
  // Centred in 400 by 300, the box covers x 100 to 300 and y 100 to 200. The "behind" line heads
  // the page's column, above the box, so a tap on it lands on the barrier.
  auto dialog = [](Context&) {
    return View(Center{Box{
        .width = 200, .height = 100, .fill = 0xFF202020, .child = Focusable{.builder = [](Context&, bool, bool ring) {
                                                           return View(Text{ring ? "ok[]" : "ok"});
                                                         }}}});
  };
  auto first = showDialog<std::string>(*page, dialog);
  t.advance(base::Duration(200));
  t.tap(By::text("behind"));  // the barrier takes it, and dismisses the dialog
  EXPECT_EQ(pageTaps, 0);
  t.advance(base::Duration(200));
  ASSERT_TRUE(first.ready());
  // A dialog closed without a choice gives no value, which differs from an empty string.
  EXPECT_EQ(base::runSync(std::move(first)), std::nullopt);

  auto second = showDialog<std::string>(*page, dialog);
  t.advance(base::Duration(200));
  ASSERT_NE(t.stage().focused(), nullptr) << "the dialog's first control did not take the focus";
  EXPECT_TRUE(t.exists(By::text("ok"))) << "a focus ring shows without keyboard use";
  t.key("Tab");
  EXPECT_TRUE(t.exists(By::text("ok[]")));
  t.key("Tab");
  // The dialog has a single control, so Tab comes round to it again and does not go on to the
  // page's.
  EXPECT_TRUE(t.exists(By::text("ok[]"))) << "Tab left the dialog";
  t.key("Escape");
  t.advance(base::Duration(200));
  EXPECT_TRUE(second.ready());
  EXPECT_FALSE(t.exists(By::text("ok")));

  // Focus goes back where it was before a dialog opened.
  t.key("Tab");
  EXPECT_TRUE(t.exists(By::text("page[]")));
  auto third = showDialog<std::string>(*page, dialog);
  t.advance(base::Duration(200));
  // The plain name shows that the page's control has given up the focus while the dialog is open.
  EXPECT_TRUE(t.exists(By::text("page")));
  t.key("Escape");
  t.advance(base::Duration(200));
  // No Tab is pressed after the dialog closes: both the focus and its ring come back by
  // themselves.
  EXPECT_TRUE(t.exists(By::text("page[]")));
}

TEST(Layers, ARouteThatHasLeftTakesNoPressBeforeTheNavigatorBuildsAgain) {
  Context* page = nullptr;
  int pageTaps = 0, okTaps = 0;
  // Without motion a popped dialog has left at once, while its views stay until the next frame.
  Tester t(Navigator{.initial = {.builder =
                                     [&](Context& c) {
                                       page = &c;
                                       return View(Tap{.onTap = [&] { ++pageTaps; }, .child = Box{}});
                                     }},
                     .root = true},
           {.size = {400, 300}, .reduceMotion = true});
  auto shown = showDialog<int>(*page, [&](Context&) {
    return View(Center{Tap{.onTap = [&] { ++okTaps; }, .child = Box{.width = 200, .height = 100}}});
  });
  t.pump();
  // The middle of the window, inside the dialog's 200 by 100 box and over the page's tap area as
  // well.
  const Point ok{200, 150};
  t.tapAt(ok);
  ASSERT_EQ(okTaps, 1);
  // No frame may run between this pop and the press below, or the dialog's views would be gone and
  // the case untested.
  ASSERT_TRUE(navigatorOf(*page, true).pop());
  t.stage().dispatchPointer({.kind = PointerKind::down, .position = ok, .button = Button::primary, .pressed = true});
  t.release(ok);
  EXPECT_EQ(okTaps, 1);
  // The press passes through the views of the dialog that has left and taps the page, not just
  // nothing.
  EXPECT_EQ(pageTaps, 1);
  // With no leaving animation to wait for, the result is there without any time passing.
  EXPECT_TRUE(shown.ready());
}

TEST(Layers, WhatADialogCoversIsKeptFromAssistiveTechnologyUntilItCloses) {
  Context* page = nullptr;
  int presses = 0;
  Tester t(Navigator{.initial = {.builder =
                                     [&](Context& c) {
                                       page = &c;
                                       return View(Semantics{.role = Role::button,
                                                             .label = "Connect",
                                                             .onPress = [&] { ++presses; },
                                                             .child = Text{"Connect"}});
                                     }},
                     .root = true},
           {.size = {400, 300}});
  auto dialog = showDialog<int>(*page, [](Context&) { return View(Center{Text{"Add a server"}}); });
  t.advance(base::Duration(200));
  // Asks what assistive technology can reach, while exists asks what is in the tree; under a
  // dialog the two differ.
  EXPECT_FALSE(t.readable(By::label("Connect")));
  EXPECT_TRUE(t.readable(By::text("Add a server")));
  // Activating a hidden control is an error and not a silent miss, so presses stays 0 until the
  // dialog has closed.
  EXPECT_THROW(t.activate(By::label("Connect")), std::runtime_error);
  EXPECT_TRUE(t.exists(By::text("Connect"))) << "the page is still drawn under the dialog";
  t.key("Escape");
  t.advance(base::Duration(200));
  EXPECT_TRUE(t.readable(By::label("Connect")));
  t.activate(By::label("Connect"));
  EXPECT_EQ(presses, 1);
}

TEST(Layers, AControlThatTakesEscapeKeepsItsDialogOpen) {
  Context* page = nullptr;
  Tester t(Navigator{.initial = {.builder =
                                     [&](Context& c) {
                                       page = &c;
                                       return View(Text{"page"});
                                     }},
                     .root = true},
           {.size = {400, 300}});
  // A control that is editing takes Escape to stop; once it stops, Escape reaches the dialog.
  auto editing = std::make_shared<bool>(true);
  auto dialog = showDialog<std::string>(*page, [editing](Context&) {
    return View(Center{Focusable{.onKey =
                                     [editing](const KeyEvent& k) {
                                       // Returning false passes the key on, which is how the
                                       // second Escape gets to the dialog. While editing, any
                                       // action of Escape is taken, but only the down clears the
                                       // flag.
                                       if (k.key != "Escape" || !*editing) return false;
                                       if (k.action == KeyAction::down) *editing = false;
                                       return true;
                                     },
                                 .builder = [](Context&, bool, bool) { return View(Text{"editor"}); }}});
  });
  t.advance(base::Duration(200));
  // Escape goes to the focused control first, so without focus in the editor the dialog would
  // close at the first press.
  ASSERT_NE(t.stage().focused(), nullptr);
  t.key("Escape");
  t.advance(base::Duration(200));
  EXPECT_FALSE(*editing);
  EXPECT_TRUE(t.exists(By::text("editor")));
  EXPECT_FALSE(dialog.ready());
  t.key("Escape");
  t.advance(base::Duration(200));
  EXPECT_TRUE(dialog.ready());
  EXPECT_FALSE(t.exists(By::text("editor")));
}

/// Counts how often its state is made, so a test sees a page that was built afresh.
struct Made;
// Made is still incomplete here, so the methods that read its fields are only declared and get
// their bodies after it.
class MadeState : public State<Made> {
 public:
  View build(Context&) override;

 protected:
  void init() override;
};
struct Made {
  std::shared_ptr<int> count;
  std::string name;
  std::shared_ptr<MadeState> createState() const { return base::make<MadeState>(); }
};
// Runs once for each state made, while build runs again on every rebuild. A count of 1 therefore
// means the same state was kept, however often it was built.
void MadeState::init() { ++*view().count; }
View MadeState::build(Context&) { return Text{view().name}; }

TEST(Layers, ADialogKeepsItsStateUnderAnotherAndWhileItLeaves) {
  Context* page = nullptr;
  Tester t(Navigator{.initial = {.builder =
                                     [&](Context& c) {
                                       page = &c;
                                       return View(Text{"page"});
                                     }},
                     .root = true},
           {.size = {400, 300}});
  auto made = std::make_shared<int>(0);
  // The second dialog is opened from within the first, as a dialog that asks a further question
  // would do.
  Context* inFirst = nullptr;
  auto first = showDialog<std::string>(*page, [made, &inFirst](Context& c) {
    inFirst = &c;
    return View(Center{Made{.count = made, .name = "first"}});
  });
  t.advance(base::Duration(200));
  ASSERT_EQ(*made, 1);
  auto second = showDialog<std::string>(*inFirst, [](Context&) { return View(Center{Text{"second"}}); });
  t.advance(base::Duration(200));
  EXPECT_TRUE(t.exists(By::text("second")));
  t.key("Escape");
  // 50 is part of the way through the leaving animation, when both dialogs are still in the tree;
  // the 200 that follow see it finished.
  t.advance(base::Duration(50));
  EXPECT_EQ(*made, 1) << "the dialog under the one leaving was built afresh";
  t.advance(base::Duration(200));
  EXPECT_TRUE(second.ready());
  // One Escape closes the top dialog only.
  EXPECT_FALSE(first.ready());
  t.key("Escape");
  t.advance(base::Duration(50));
  EXPECT_EQ(*made, 1) << "the leaving dialog was built afresh";
  t.advance(base::Duration(200));
  EXPECT_TRUE(first.ready());
}

// Time adds up over the steps: at 200 and at 4100 the first toast is still there, and at 4500 it
// has gone and the next one shows. Its stay and its fade must both fit between those bounds.
TEST(Layers, ToastsShowOneAtATimeForTheirTime) {
  Context* inside = nullptr;
  Tester t(Toasts{Grab{&inside, Box{}}});
  auto& toasts = toastsOf(*inside);
  auto a = toasts.show(Text{"saved"});
  auto b = toasts.show(Text{"moved"});
  auto c = toasts.show(Text{"deleted"});
  t.advance(base::Duration(200));
  EXPECT_TRUE(t.exists(By::text("saved")));
  EXPECT_FALSE(t.exists(By::text("moved")));
  c->close();  // a waiting one closes without showing
  t.advance(base::Duration(3900));
  EXPECT_TRUE(t.exists(By::text("saved")));
  t.advance(base::Duration(400));
  EXPECT_FALSE(a->open());
  EXPECT_TRUE(t.exists(By::text("moved")));
  b->close();
  t.advance(base::Duration(200));
  EXPECT_FALSE(t.exists(By::text("moved")));
  EXPECT_FALSE(t.exists(By::text("deleted")));
  // Closed while waiting, it never had a turn, so it must not count as having been shown.
  EXPECT_FALSE(c->shown());
}

/// A toast with an action: a line and a button that runs the action through the toast's own handle.
struct UndoLine {
  std::function<void()> undo;
  // The tap callback takes the context's address and its own copy of the action. Naming the member
  // in the lambda would capture `this`, a view value that may not last until the tap.
  View build(Context& c) const {
    Context* here = &c;
    auto run = undo;
    return Row{.children = {Text{"Deleted"}, Gap{12},
                            Tap{.onTap = [here, run] { toastOf(*here)->activate(run); },
                                .child = Box{.width = 60, .height = 30, .fill = 0xFF303030, .child = Text{"Undo"}}}},
               .shrink = true};
  }
};

TEST(Layers, AToastRunsItsActionOnceAndItsOwnerClosesItEarly) {
  Context* inside = nullptr;
  int undos = 0, pageTaps = 0;
  Tester t(Toasts{Grab{&inside, Tap{.onTap = [&] { ++pageTaps; }, .child = Box{}}}});
  auto& toasts = toastsOf(*inside);
  auto undo = toasts.show(UndoLine{[&] { ++undos; }});
  auto after = toasts.show(Text{"next"});
  t.advance(base::Duration(200));
  // The queue tells which toast has its turn by the same handle that show returned, so the two can
  // be compared directly.
  EXPECT_EQ(toasts.current(), undo);
  // The first click runs the action and starts the fade; a second one during the fade reaches neither the button
  // nor the page under it.
  const Point button = t.rectOf(By::text("Undo")).center();
  t.tapAt(button);
  // Leaving starts with the action itself, before any time passes, and this is what turns the
  // second tap away.
  EXPECT_TRUE(undo->leaving());
  t.tapAt(button);
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(pageTaps, 0);
  // A toast on its way out refuses through its handle too: it returns false and does not run what
  // it is given, so undos is still 1 below.
  EXPECT_FALSE(undo->activate([&] { ++undos; }));
  t.advance(base::Duration(200));
  EXPECT_EQ(undo->phase(), ToastHandle::Phase::gone);
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(toasts.current(), after);

  // The owner closes its toast early: it fades out, then the next one shows.
  auto third = toasts.show(Text{"third"});
  t.advance(base::Duration(200));
  after->close();
  // Part of the way through the fade: the text is still drawn, but the toast is already leaving.
  // With the 150 that follow, 200 have passed and the next one has its turn.
  t.advance(base::Duration(50));
  EXPECT_TRUE(t.exists(By::text("next")));
  EXPECT_TRUE(after->leaving());
  t.advance(base::Duration(150));
  EXPECT_FALSE(t.exists(By::text("next")));
  EXPECT_EQ(toasts.current(), third);
  // Dismissed, it goes at once (a toast that replaces it shows without waiting for a fade).
  auto fourth = toasts.show(Text{"fourth"});
  // Unlike close, this skips the fade: a single pump with no time passing is enough for the fourth
  // toast to take its place.
  third->dismiss();
  t.pump();
  EXPECT_FALSE(t.exists(By::text("third")));
  EXPECT_EQ(third->phase(), ToastHandle::Phase::gone);
  EXPECT_EQ(toasts.current(), fourth);
  EXPECT_TRUE(t.exists(By::text("fourth")));
}

}  // namespace
}  // namespace view
