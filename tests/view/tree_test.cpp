// The retained tree: state that survives rebuilds, inherited values, notifications, pending results.
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace view {
namespace {

/// A counter whose count lives in its state; `label` comes from the description.
struct Counter;
class CounterState : public State<Counter> {
 public:
  int count = 0;
  int builds = 0;
  void bump() {
    setState([&] { ++count; });
  }
  View build(Context&) override;
  bool disposed = false;

 protected:
  void dispose() override { disposed = true; }
};

struct Counter {
  std::string label;
  std::shared_ptr<CounterState> createState() const { return base::make<CounterState>(); }
};

View CounterState::build(Context&) {
  ++builds;
  return Text{view().label + ":" + std::to_string(count)};
}

/// A root whose children are given from outside, so a test can rebuild with another list.
struct Holder {
  std::vector<View> children;
  View build(Context&) const { return Column{.children = children}; }
};

TEST(Tree, StateFollowsPositionAndKey) {
  Tester t(Holder{{Counter{"a"}, Counter{"b"}}});
  t.stateOf<CounterState>(By::text("a:0")).bump();
  EXPECT_TRUE(t.exists(By::text("a:1")));

  // Unkeyed: state stays at its position, so the new first item inherits the count.
  t.setRoot(Holder{{Counter{"b"}, Counter{"a"}}});
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"b:1", "a:0"}));

  // Keyed: state follows the key when the order changes.
  t.setRoot(Holder{{View(Counter{"x"}).keyed("x"), View(Counter{"y"}).keyed("y")}});
  t.stateOf<CounterState>(By::text("y:0")).bump();
  t.setRoot(Holder{{View(Counter{"y"}).keyed("y"), View(Counter{"x"}).keyed("x")}});
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"y:1", "x:0"}));
}

/// A meter whose reading lives in its state: a rebuild that changes what a reader hears, and with `wide` its size.
struct Meter;
class MeterState : public State<Meter> {
 public:
  int reading = 0;
  bool wide = false;
  void bump(bool widen = false) {
    setState([&] {
      ++reading;
      wide = widen;
    });
  }
  View build(Context&) override {
    return Semantics{.role = Role::slider,
                     .label = "meter",
                     .value = std::to_string(reading),
                     .child = Box{.width = wide ? 80.0 : 40.0, .height = 10}};
  }
};

struct Meter {
  std::shared_ptr<MeterState> createState() const { return base::make<MeterState>(); }
};

/// Texts on a shelf, as many as its state says.
struct Shelf;
class ShelfState : public State<Shelf> {
 public:
  int count = 2;
  void set(int n) {
    setState([&] { count = n; });
  }
  View build(Context&) override {
    std::vector<View> texts;
    for (int i = 0; i < count; ++i) texts.push_back(Text{"book " + std::to_string(i)});
    return Column{.children = std::move(texts)};
  }
};

struct Shelf {
  std::shared_ptr<ShelfState> createState() const { return base::make<ShelfState>(); }
};

TEST(Tree, TheTreesReaderHearsWhatRebuildsMovesAndDeparturesChanged) {
  Tester t(Column{.children = {Meter{}, Text{"still"}, Shelf{}}});
  EXPECT_EQ(t.stage().takeTreeChanges(), std::nullopt) << "the first reading is of the whole tree";
  t.pump();
  auto changes = t.stage().takeTreeChanges();
  ASSERT_TRUE(changes) << "nothing changed";
  EXPECT_TRUE(changes->rebuilt.empty() && changes->moved.empty() && changes->gone.empty());

  auto& meter = t.stateOf<MeterState>(By::label("meter"));
  Element* element = &static_cast<Element&>(meter.context());
  meter.bump();
  meter.bump();
  t.pump();
  changes = t.stage().takeTreeChanges();
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->rebuilt, std::vector<Element*>{element});
  EXPECT_TRUE(changes->moved.empty() && changes->gone.empty());

  // A rebuild that resizes what it shows also moves: its subtree and whatever lies beside it.
  meter.bump(true);
  t.pump();
  changes = t.stage().takeTreeChanges();
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->rebuilt, std::vector<Element*>{element});
  EXPECT_FALSE(changes->moved.empty());

  // A new element is read with the rebuild that made it; one that goes is named by its address.
  auto& shelf = t.stateOf<ShelfState>(By::text("book 0"));
  Element* shelfElement = &static_cast<Element&>(shelf.context());
  shelf.set(3);
  t.pump();
  changes = t.stage().takeTreeChanges();
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->rebuilt, std::vector<Element*>{shelfElement});
  EXPECT_TRUE(changes->gone.empty());
  const Element* last = &t.one(By::text("book 2"));
  shelf.set(2);
  t.pump();
  changes = t.stage().takeTreeChanges();
  ASSERT_TRUE(changes);
  EXPECT_NE(std::ranges::find(changes->gone, last), changes->gone.end());

  // Damage over the whole window, and a new root, have the whole tree read again.
  t.stage().damageAll();
  t.pump();
  EXPECT_EQ(t.stage().takeTreeChanges(), std::nullopt);
  t.setRoot(Column{.children = {Text{"new"}, Meter{}}});
  EXPECT_EQ(t.stage().takeTreeChanges(), std::nullopt);
}

TEST(Tree, RemovedStateIsDisposedAndSetStateIsHarmless) {
  Tester t(Holder{{Counter{"a"}}});
  auto& state = t.stateOf<CounterState>(By::text("a:0"));
  auto keep = std::static_pointer_cast<CounterState>(state.shared_from_this());
  t.setRoot(Holder{{}});
  EXPECT_TRUE(keep->disposed);
  EXPECT_FALSE(keep->mounted());
  keep->bump();  // after the view left: no crash, no build
  t.pump();
  EXPECT_EQ(keep->builds, 1);
}

struct Theme {
  int accent = 0;
  int size = 0;
  friend bool operator==(const Theme&, const Theme&) = default;
};

struct Counted {
  int* builds;
  std::function<View(Context&)> body;
  View build(Context& c) const {
    ++*builds;
    return body(c);
  }
};

TEST(Tree, InheritedValuesRebuildOnlyThoseThatDepend) {
  int watching = 0, selecting = 0, reading = 0;
  // The same children each time: only the provided value differs, so only its dependents can rebuild.
  const View children =
      Column{.children = {
                 Counted{&watching, [](Context& c) { return Text{std::to_string(c.watch<Theme>().accent)}; }},
                 Counted{&selecting,
                         [](Context& c) {
                           const int size = c.select<Theme>([](const Theme& t) { return t.size; });
                           return Text{"s" + std::to_string(size)};
                         }},
                 Counted{&reading, [](Context& c) { return Text{c.read<Theme>() ? "r" : "-"}; }},
             }};
  auto tree = [&](Theme theme) { return Provide<Theme>{.value = theme, .child = children}; };
  Tester t(tree({1, 10}));
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"1", "s10", "r"}));
  EXPECT_EQ(watching + selecting + reading, 3);

  t.setRoot(tree({2, 10}));  // accent changed, size not
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"2", "s10", "r"}));
  EXPECT_EQ(watching, 2);
  EXPECT_EQ(selecting, 1);
  EXPECT_EQ(reading, 1);

  t.setRoot(tree({2, 12}));
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"2", "s12", "r"}));
  EXPECT_EQ(watching, 3);
  EXPECT_EQ(selecting, 2);
  EXPECT_EQ(reading, 1);

  t.setRoot(tree({2, 12}));  // an equal value notifies nobody
  EXPECT_EQ(watching, 3);
}

/// A model that notifies; views select one value of it.
class Model : public base::ChangeNotifier {
 public:
  int a = 0, b = 0;
  void set(int na, int nb) {
    a = na;
    b = nb;
    notifyListeners();
  }
};

TEST(Tree, ServiceSelectionRebuildsOnlyOnItsValue) {
  auto model = std::make_shared<Model>();
  int builds = 0;
  Tester t(ProvideService<Model>{.service = model, .child = Counted{&builds, [](Context& c) {
                                                                      return Text{std::to_string(c.selectService<Model>(
                                                                          [](Model& m) { return m.a; }))};
                                                                    }}});
  EXPECT_EQ(builds, 1);
  model->set(0, 5);  // b changed: not selected
  t.pump();
  EXPECT_EQ(builds, 1);
  model->set(3, 5);
  t.pump();
  EXPECT_EQ(builds, 2);
  EXPECT_TRUE(t.exists(By::text("3")));
}

struct Ping {
  int value;
};

TEST(Tree, NotificationsBubbleToTheNearestHandlerThatTakesThem) {
  std::vector<std::string> seen;
  Context* inner = nullptr;
  int builds = 0;
  Tester t(OnNotification<Ping>{.onNotification =
                                    [&](const Ping& p) {
                                      seen.push_back("outer" + std::to_string(p.value));
                                      return true;
                                    },
                                .child = OnNotification<Ping>{.onNotification =
                                                                  [&](const Ping& p) {
                                                                    seen.push_back("inner" + std::to_string(p.value));
                                                                    return p.value > 1;
                                                                  },
                                                              .child = Counted{&builds, [&](Context& c) {
                                                                                 inner = &c;
                                                                                 return View(Text{"x"});
                                                                               }}}});
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->dispatch(Ping{1}));  // the inner one declines, the outer one takes it
  EXPECT_TRUE(inner->dispatch(Ping{2}));  // taken by the inner one
  EXPECT_EQ(seen, (std::vector<std::string>{"inner1", "outer1", "inner2"}));
}

TEST(Tree, AStageThatInheritsFromAnotherReadsItsValuesAndHearsTheirChanges) {
  base::TestClock clock;
  Handle<> place;
  int builds = 0, pings = 0;
  Context* inner = nullptr;
  auto main = [&](Theme theme) {
    return Provide<Theme>{.value = theme,
                          .child = OnNotification<Ping>{.onNotification =
                                                            [&](const Ping&) {
                                                              ++pings;
                                                              return true;
                                                            },
                                                        .child = View(Box{}).withHandle(place)}};
  };
  Tester first(main({1, 10}), {.clock = &clock});
  // A second window's tree, a branch of the first one's at `place`.
  Tester second(View(), {.clock = &clock});
  const View reader = Counted{&builds, [&](Context& c) {
                                inner = &c;
                                const Theme* theme = c.maybeWatch<Theme>();
                                return View(Text{theme ? std::to_string(theme->accent) : "none"});
                              }};
  second.stage().setRoot(reader, place.element());
  second.pump();
  EXPECT_EQ(second.texts(), (std::vector<std::string>{"1"}));

  // A new value where it inherits from rebuilds what read it there.
  first.setRoot(main({2, 10}));
  second.pump();
  EXPECT_EQ(second.texts(), (std::vector<std::string>{"2"}));
  EXPECT_EQ(builds, 2);
  // Notifications stay within their window.
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->dispatch(Ping{1}));
  EXPECT_EQ(pings, 0);

  // Inheriting from nowhere makes the tree anew, reading nothing of the old place.
  second.stage().setRoot(reader, nullptr);
  second.pump();
  EXPECT_EQ(second.texts(), (std::vector<std::string>{"none"}));
  EXPECT_EQ(builds, 3);
  first.setRoot(main({3, 10}));
  second.pump();
  EXPECT_EQ(builds, 3);
}

TEST(Tree, AfterFrameRunsOnceWithTheLayoutDone) {
  Rect seen;
  int runs = 0;
  struct Probe {
    Rect* seen;
    int* runs;
    View build(Context& c) const {
      c.afterFrame([seen = seen, runs = runs, &c] {
        *seen = c.globalRect();
        ++*runs;
      });
      return Box{.width = 40, .height = 20};
    }
  };
  Tester t(Box{.padding = Insets::all(10), .align = Alignment::topLeft(), .child = Probe{&seen, &runs}});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, (Rect{10, 10, 40, 20}));
}

}  // namespace
}  // namespace view

#include "base/completer.hpp"
#include "view/await.hpp"
#include "view/input.hpp"

namespace view {
namespace {

/// Loads by name from completers the test resolves.
struct Loads {
  std::map<std::string, base::Completer<std::string>> pending;
  base::Task<std::string> load(const std::string& name) { return pending[name].task(); }
};

View awaiting(Loads& loads, std::string input) {
  return Await<std::string>{.input = input,
                            .load = [&loads, input] { return loads.load(input); },
                            .builder =
                                [](Context&, const Pending<std::string>& p) {
                                  std::string shown = p.value.value_or("none");
                                  if (p.waiting) shown += " (waiting)";
                                  if (p.error) shown += " (failed)";
                                  return View(Tap{.onTap = p.retry, .child = Text{shown}});
                                }};
}

TEST(Tree, AwaitKeepsTheLastAnswerAndDropsStaleOnes) {
  Loads loads;
  Tester t(awaiting(loads, "a"));
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"none (waiting)"}));
  loads.pending["a"].complete("A");
  t.pump();
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"A"}));

  t.setRoot(awaiting(loads, "b"));
  t.setRoot(awaiting(loads, "c"));
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"A (waiting)"}));
  loads.pending["b"].complete("B");  // an answer for an input it no longer has
  t.pump();
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"A (waiting)"}));
  loads.pending["c"].fail(std::make_exception_ptr(std::runtime_error("offline")));
  t.pump();
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"A (failed)"}));

  // A retry asks again for the same input, with neither the failure nor the earlier answer meanwhile.
  loads.pending.erase("c");
  t.tap(By::text("A (failed)"));
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"none (waiting)"}));
  loads.pending["c"].complete("C");
  t.pump();
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"C"}));

  // Gone before its answer: the answer arrives at a state that is kept alive but no longer shown.
  t.setRoot(awaiting(loads, "d"));
  t.setRoot(Text{"elsewhere"});
  loads.pending["d"].complete("D");
  t.pump();
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"elsewhere"}));
}

}  // namespace
}  // namespace view

namespace view {
namespace {

TEST(Tree, AHandleKeepsItsSubtreeWhenItMovesElsewhere) {
  Handle<CounterState> handle;
  auto tree = [&](bool left) {
    View counter = View(Counter{"moving"}).withHandle(handle);
    return Row{.children = {Box{.width = 100, .child = left ? counter : View(Text{"empty"})},
                            Column{.children = {Text{"right"}, left ? View(Text{"none"}) : counter}}}};
  };
  Tester t(tree(true));
  ASSERT_NE(handle.state(), nullptr);
  handle.state()->bump();
  handle.state()->bump();
  auto* before = handle.state();
  t.setRoot(tree(false));
  EXPECT_EQ(handle.state(), before) << "the state was made anew";
  EXPECT_TRUE(t.exists(By::text("moving:2")));
  EXPECT_GT(handle.globalRect().x, 99);
  EXPECT_FALSE(before->disposed);
  // Gone for good: disposed once the frame ends.
  t.setRoot(Text{"nothing"});
  EXPECT_EQ(handle.state(), nullptr);
  EXPECT_FALSE(handle.mounted());
}

TEST(Tree, AHandleMadeAfreshByEachBuildNamesTheElementAlreadyThere) {
  // The usual way to find an element later: a handle made in the build that names it, captured by its actions.
  std::vector<Handle<CounterState>> handles;
  auto tree = [&] {
    handles.emplace_back();
    return Column{.children = {Text{"above"}, View(Counter{"kept"}).withHandle(handles.back())}};
  };
  Tester t(tree());
  handles.back().state()->bump();
  auto* before = handles.back().state();
  t.setRoot(tree());
  EXPECT_EQ(handles.back().state(), before) << "the state was made anew";
  EXPECT_TRUE(t.exists(By::text("kept:1")));
  EXPECT_FALSE(handles.front().mounted()) << "the handle given up still names the element";
}

/// Keeps a reference to the context it was built in, as a menu entry does, and shows its child or its label.
struct Keeper {
  std::string label;
  std::map<std::string, ContextRef>* kept;
  std::optional<View> child;
  View build(Context& c) const {
    (*kept)[label] = ContextRef(c);
    return child ? *child : View(Text{label});
  }
};

TEST(Tree, AContextRefAnswersOnlyWhileItsElementIsInTheTree) {
  std::map<std::string, ContextRef> kept;
  Handle<> handle;
  auto tree = [&](bool withRow, bool moverLeft) {
    const View mover = View(Keeper{"mover", &kept}).withHandle(handle);
    return Keeper{"page", &kept,
                  Column{.children = {withRow ? View(Keeper{"row", &kept}) : View(Text{"no row"}),
                                      Box{.width = 50, .child = moverLeft ? mover : View(Text{"empty"})},
                                      Box{.width = 60, .child = moverLeft ? View(Text{"empty"}) : mover}}}};
  };
  std::optional<Tester> t(std::in_place, tree(true, true));
  const auto row = kept.at("row");
  const auto page = kept.at("page");
  const auto mover = kept.at("mover");
  ASSERT_TRUE(row && page && mover);
  EXPECT_EQ(row.nearest(), row.get());

  // The row leaves: its reference is empty, and the nearest of what it was under is the page, still shown.
  t->setRoot(tree(false, true));
  EXPECT_FALSE(row);
  EXPECT_EQ(row.get(), nullptr);
  ASSERT_TRUE(page);
  const auto within = [](Context* inner, Context* outer) {
    for (auto* e = static_cast<Element*>(inner); e; e = e->parent())
      if (e == static_cast<Element*>(outer)) return true;
    return false;
  };
  ASSERT_NE(row.nearest(), nullptr);
  EXPECT_TRUE(within(row.nearest(), page.get()));
  EXPECT_TRUE(static_cast<Element*>(row.nearest())->isMounted());

  // A subtree that moves with its handle is the same element: its reference still answers.
  t->setRoot(tree(false, false));
  EXPECT_TRUE(mover);
  EXPECT_EQ(mover.get(), handle.element());

  // Once the window's tree has gone, nothing answers, not even the nearest.
  t.reset();
  EXPECT_EQ(page.get(), nullptr);
  EXPECT_EQ(row.nearest(), nullptr);
  EXPECT_EQ(mover.nearest(), nullptr);
  EXPECT_EQ(ContextRef().nearest(), nullptr);
}

}  // namespace
}  // namespace view

namespace view {
namespace {

struct Broken {
  View build(Context&) const { throw std::runtime_error("no data"); }
};

TEST(Tree, AViewThatFailsToBuildShowsNothingAndTheRestStays) {
  Tester t(Column{.children = {Text{"before"}, Broken{}, Text{"after"}}});
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"before", "after"}));
}

}  // namespace
}  // namespace view

namespace view {
namespace {

/// A panel with a count in its state and a note in its text field; counts the states made and disposed.
struct Panel;
class PanelState : public State<Panel> {
 public:
  int count = 0;
  void bump() {
    setState([&] { ++count; });
  }
  View build(Context& c) override;

 protected:
  void init() override;
  void dispose() override;
};

struct Panel {
  int* made;
  int* gone;
  View inner;
  std::shared_ptr<PanelState> createState() const { return base::make<PanelState>(); }
};

void PanelState::init() { ++*view().made; }
void PanelState::dispose() { ++*view().gone; }
View PanelState::build(Context& c) {
  const Theme* theme = c.maybeWatch<Theme>();
  return Column{
      .children = {Text{"count " + std::to_string(count) + " accent " + std::to_string(theme ? theme->accent : 0)},
                   Box{.width = 200, .height = 30, .child = TextField{.label = "note"}}, view().inner}};
}

/// What holds the panel: an inherited value and a column, two levels above it, which set it in by the accent.
View holding(const View& panel, int accent) {
  return Provide<Theme>{
      .value = {.accent = accent},
      .child = Column{.children = {Text{"holder"}, Box{.padding = {4.0 * accent, 4, 0, 0}, .child = panel}},
                      .cross = CrossAxis::start}};
}

/// A row of two sides, each showing the panel or a text in its place.
View sides(const View& panel, bool left, bool right) {
  return Row{.children = {Box{.width = 300, .child = left ? holding(panel, 1) : View(Text{"empty"})},
                          Box{.width = 300, .child = right ? holding(panel, 2) : View(Text{"empty"})}}};
}

TEST(Tree, AHandledViewKeepsItsStateTextAndFocusWhenWhatHoldsItGoesAndItShowsElsewhere) {
  // Moving right, its old place goes before the new one is built; moving left, the new one is built first.
  for (const bool fromLeft : {true, false}) {
    SCOPED_TRACE(fromLeft ? "to a later place" : "to an earlier place");
    int made = 0, gone = 0;
    Handle<PanelState> handle;
    Handle<> inner;
    const View panel = View(Panel{&made, &gone, View(Text{"inner"}).withHandle(inner)}).withHandle(handle);
    Tester t(sides(panel, fromLeft, !fromLeft));
    handle.state()->bump();
    t.enterText(By::label("note"), "abc");
    auto* const state = handle.state();
    const auto* const focus = t.stage().focused();
    ASSERT_NE(focus, nullptr);

    t.setRoot(sides(panel, !fromLeft, fromLeft));
    EXPECT_EQ(handle.state(), state) << "the state was made anew";
    EXPECT_TRUE(t.exists(By::text(fromLeft ? "count 1 accent 2" : "count 1 accent 1")));
    EXPECT_EQ(handle.globalRect().x >= 300, fromLeft);
    EXPECT_EQ(made - gone, 1);
    EXPECT_TRUE(inner.mounted()) << "a handle within no longer names its element";
    EXPECT_EQ(t.stage().focused(), focus);
    t.type("d");
    ASSERT_NE(t.focusedSemantics(), nullptr);
    EXPECT_EQ(t.focusedSemantics()->value, "abcd");

    // Gone for good: disposed once, with the focus it held, when the frame ends.
    t.setRoot(sides(panel, false, false));
    EXPECT_FALSE(handle.mounted());
    EXPECT_EQ(gone, made);
    EXPECT_EQ(t.stage().focused(), nullptr);
  }
}

TEST(Tree, AHandleShownTwiceAtOnceKeepsTheElementItNamedAndMakesAnother) {
  // Not a move: the panel stays where it was, and the new place gets one of its own.
  int made = 0, gone = 0;
  Handle<PanelState> handle;
  const View panel = View(Panel{&made, &gone, {}}).withHandle(handle);
  Tester t(sides(panel, false, true));
  handle.state()->bump();
  auto* const state = handle.state();
  t.setRoot(sides(panel, true, true));
  EXPECT_TRUE(t.exists(By::text("count 0 accent 1")));
  EXPECT_TRUE(t.exists(By::text("count 1 accent 2")));
  EXPECT_TRUE(state->mounted());
  EXPECT_EQ(made, 2);
  EXPECT_EQ(gone, 0);
}

TEST(Tree, AHandledViewInsideAnotherThatGoesShowsElsewhereWithItsState) {
  for (const bool fromLeft : {true, false}) {
    SCOPED_TRACE(fromLeft ? "to a later place" : "to an earlier place");
    int made = 0, gone = 0;
    Handle<PanelState> handle;
    Handle<> frame;
    const View panel = View(Panel{&made, &gone, {}}).withHandle(handle);
    // The panel within a frame of its own on one side, or alone on the other.
    const auto tree = [&](bool left, bool framed) {
      const View shown =
          framed ? View(Box{.padding = Insets::all(2), .child = holding(panel, left ? 1 : 2)}).withHandle(frame)
                 : holding(panel, left ? 1 : 2);
      return Row{.children = {Box{.width = 300, .child = left ? shown : View(Text{"empty"})},
                              Box{.width = 300, .child = left ? View(Text{"empty"}) : shown}}};
    };
    Tester t(tree(fromLeft, true));
    handle.state()->bump();
    auto* const state = handle.state();
    t.setRoot(tree(!fromLeft, false));
    EXPECT_EQ(handle.state(), state) << "the state was made anew";
    EXPECT_EQ(made - gone, 1);
    EXPECT_TRUE(t.exists(By::text(fromLeft ? "count 1 accent 2" : "count 1 accent 1")));
    EXPECT_FALSE(frame.mounted());
  }
}

TEST(Tree, AHandledViewMovedToAnEarlierRowOfALazyListIsLaidOutThere) {
  // The rows are built while the list is laid out; the panel's new row comes before its old one.
  int made = 0, gone = 0;
  Handle<PanelState> handle;
  const View panel = View(Panel{&made, &gone, {}}).withHandle(handle);
  const auto list = [&](std::size_t at) {
    return Scroll{.segments = {Items{.count = 10, .extent = 80, .builder = [=](Context&, std::size_t i) {
                                       return i == at ? holding(panel, static_cast<int>(i))
                                                      : View(Text{"row " + std::to_string(i)});
                                     }}}};
  };
  Tester t(list(4));
  handle.state()->bump();
  auto* const state = handle.state();
  t.setRoot(list(1));
  EXPECT_EQ(handle.state(), state) << "the state was made anew";
  EXPECT_EQ(made - gone, 1);
  EXPECT_TRUE(t.exists(By::text("count 1 accent 1")));
  EXPECT_NEAR(handle.globalRect().x, 4, 0.01);
  EXPECT_NEAR(handle.globalRect().y, 80 + t.rectOf(By::text("holder")).height + 4, 0.01);
  EXPECT_TRUE(t.exists(By::text("row 4")));
}

/// Shows the panel within what holds it, or a text in its place, as its state says.
struct Side;
class SideState : public State<Side> {
 public:
  bool holds = false;
  void hold(bool h) {
    setState([&] { holds = h; });
  }
  View build(Context&) override;

 protected:
  void init() override;
};

struct Side {
  View panel;
  int accent = 0;
  bool holds = false;
  std::shared_ptr<SideState> createState() const { return base::make<SideState>(); }
};

void SideState::init() { holds = view().holds; }
View SideState::build(Context&) { return holds ? holding(view().panel, view().accent) : View(Text{"empty"}); }

TEST(Tree, AHandledViewWaitingToBuildWhenWhatHoldsItGoesBuildsOnlyOnceItIsPlacedAgain) {
  // The panel and both sides rebuild in one frame, the sides first: the panel is apart from the tree at its turn,
  // and what it inherited went with its old place.
  for (const bool showsAgain : {true, false}) {
    SCOPED_TRACE(showsAgain ? "shown again" : "gone");
    int made = 0, gone = 0;
    Handle<PanelState> handle;
    Handle<SideState> left, right;
    const View panel = View(Panel{&made, &gone, {}}).withHandle(handle);
    Tester t(
        Row{.children = {View(Side{panel, 1, true}).withHandle(left), View(Side{panel, 2, false}).withHandle(right)}});
    auto* const state = handle.state();
    state->bump();
    left.state()->hold(false);
    if (showsAgain) right.state()->hold(true);
    t.pump();
    EXPECT_EQ(handle.state(), showsAgain ? state : nullptr);
    EXPECT_EQ(t.exists(By::text("count 1 accent 2")), showsAgain);
    EXPECT_EQ(made - gone, showsAgain ? 1 : 0);
  }
}

/// A field whose state keeps a handle on the field's own box and hears in its state what the field does, as the kit's
/// fields do: what the state builds calls back into it.
struct OwnField;
class OwnFieldState : public State<OwnField> {
 public:
  std::vector<bool> heard;
  std::string text;
  View build(Context&) override;

 private:
  Handle<> box_;
};

struct OwnField {
  /// A Focusable in place of the text field.
  bool focusable = false;
  std::shared_ptr<TextController> controller;
  std::shared_ptr<OwnFieldState> createState() const { return base::make<OwnFieldState>(); }
};

View OwnFieldState::build(Context&) {
  const auto hear = [this](bool focused) { setState([&] { heard.push_back(focused); }); };
  View field = view().focusable
                   ? View(Focusable{.builder = [](Context&, bool, bool) -> View { return Text{"focusable"}; },
                                    .onFocusChange = hear})
                   : View(TextField{.controller = view().controller,
                                    .label = "own",
                                    .onChanged = [this](const std::string& t) { text = t; },
                                    .onFocusChange = hear});
  return Box{.padding = Insets::all(2),
             .child = View(Box{.width = 200, .height = 30, .child = field}).withHandle(box_)};
}

/// The page that follows: its field may take the focus as it comes, and its state may put a text into a controller
/// it shares with the page before.
struct NextPage;
class NextPageState : public State<NextPage> {
 public:
  View build(Context&) override;

 protected:
  void init() override;
};

struct NextPage {
  bool autofocus = false;
  std::shared_ptr<TextController> controller;
  std::string text;
  std::shared_ptr<NextPageState> createState() const { return base::make<NextPageState>(); }
};

void NextPageState::init() {
  if (!view().text.empty()) view().controller->setText(view().text);
}

View NextPageState::build(Context&) {
  return Box{.width = 200, .height = 30, .child = TextField{.autofocus = view().autofocus, .label = "next"}};
}

TEST(Tree, AFocusedFieldWhoseOwnerGoesNeverCallsBackIntoItWhileTheNextPageComes) {
  // The field's box is kept apart until the frame ends, in case its handle shows up elsewhere; meanwhile the next
  // page, built in the same frame, takes the focus or changes the text it showed. Under the address sanitizer a
  // call into the owner, freed by then, fails.
  struct Case {
    const char* name;
    bool focusable;
    bool autofocus;
    std::string text;
  };
  for (const auto& c : {Case{"the next field takes the focus", false, true, ""},
                        Case{"the next field takes the focus from a focusable", true, true, ""},
                        Case{"the next page puts a text in the shared controller", false, false, "given"}}) {
    SCOPED_TRACE(c.name);
    const auto controller = std::make_shared<TextController>();
    Tester t(Box{.child = OwnField{.focusable = c.focusable, .controller = controller}});
    ASSERT_TRUE(focusFirstIn(*t.stage().root()));
    t.pump();
    EXPECT_EQ(t.stateOf<OwnFieldState>(By::type<OwnField>()).heard, std::vector<bool>{true});

    t.setRoot(Box{.child = NextPage{.autofocus = c.autofocus, .controller = controller, .text = c.text}});
    EXPECT_FALSE(t.exists(By::type<OwnField>()));
    EXPECT_EQ(controller->text(), c.text);
    if (c.autofocus) {
      ASSERT_NE(t.focusedSemantics(), nullptr);
      EXPECT_EQ(t.focusedSemantics()->label, "next");
    } else {
      EXPECT_EQ(t.stage().focused(), nullptr);
    }
  }
}

TEST(Tree, AFieldCarriedElsewhereHearsOnceThereTheFocusItLostOnTheWay) {
  // The owner moves with its handle; at its new place, built after its old one went, the next page comes first and
  // takes the focus or puts a text into the controller the owner's field shows. The owner hears nothing while its
  // field is apart from the tree, and what it missed once the field is placed.
  struct Case {
    const char* name;
    bool focusable;
    bool autofocus;
    std::string text;
    std::vector<bool> heard;
    std::string heardText;
    const char* focusedLabel;
  };
  for (const auto& c : {Case{"a field loses the focus", false, true, "", {true, false}, "abc", "next"},
                        Case{"a focusable loses the focus", true, true, "", {true, false}, "", "next"},
                        Case{"a field's text changes", false, false, "given", {true}, "given", "own"}}) {
    SCOPED_TRACE(c.name);
    const auto controller = std::make_shared<TextController>();
    Handle<OwnFieldState> handle;
    const auto tree = [&](bool left) {
      const View moving = View(OwnField{.focusable = c.focusable, .controller = controller}).withHandle(handle);
      const View next = NextPage{.autofocus = c.autofocus, .controller = controller, .text = c.text};
      return Row{.children = {Box{.width = 300, .child = left ? moving : View(Text{"empty"})},
                              Box{.width = 300,
                                  .child = left ? View(Text{"empty"}) : View(Column{.children = {next, moving}})}}};
    };
    Tester t(tree(true));
    if (c.focusable) {
      ASSERT_TRUE(focusFirstIn(*t.stage().root()));
      t.pump();
    } else {
      t.enterText(By::label("own"), "abc");
    }
    auto* const state = handle.state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->heard, std::vector<bool>{true});

    t.setRoot(tree(false));
    EXPECT_EQ(handle.state(), state) << "the state was made anew";
    EXPECT_EQ(state->heard, c.heard);
    EXPECT_EQ(state->text, c.heardText);
    ASSERT_NE(t.focusedSemantics(), nullptr);
    EXPECT_EQ(t.focusedSemantics()->label, c.focusedLabel);
  }
}

TEST(Tree, AFieldSetAsideHearsNoPressOutsideBeforeTheFrameDropsIt) {
  // The window's content is replaced outside a frame: the focused field's box, named by a handle, waits apart from
  // the tree until the next frame, and a press that comes first is not told to it.
  int outside = 0;
  Handle<> box;
  Tester t(Column{
      .children = {
          View(Box{.width = 200, .height = 30, .child = TextField{.label = "own", .onTapOutside = [&] { ++outside; }}})
              .withHandle(box),
          Box{.height = 40, .child = Text{"Elsewhere"}}}});
  t.enterText(By::label("own"), "abc");
  const Point elsewhere = t.rectOf(By::text("Elsewhere")).center();
  t.tapAt(elsewhere);
  ASSERT_EQ(outside, 1);

  t.stage().setRoot(Text{"gone"});
  t.press(elsewhere);
  t.release(elsewhere);
  EXPECT_EQ(outside, 1);
  EXPECT_FALSE(t.exists(By::label("own")));
}

}  // namespace
}  // namespace view
