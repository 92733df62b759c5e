// The pieces every library page shares: when the page's loader runs again and what shows meanwhile, the header's
// layout, the view toggle and the box that reports its child's height.
#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/preferences.hpp"
#include "state/library_filter.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/measured.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/view_toggle.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::browse {
namespace {

using view::By;

// Drives the shared browse widgets through a view::Tester: each test builds a root view, pumps a
// frame, then queries by text, label or rect. Swapping the root with setRoot stands for a parent
// rebuilding with new arguments. For FilteredFuture, Loads records each call of the loader: the
// selection passed in, and a completer at the same index that the test settles by hand, in an
// order of its choosing. The other tests collect callback values in local vectors, so they can
// check how often a callback ran as well as what it received.
struct Loads {
  std::vector<base::Completer<std::string>> pending;
  std::vector<kz::LibraryFilter> selections;
};

// The filter comes from the service provider above the FilteredFuture, so a change to it reaches
// the loader without a new root. The suffix is captured by the builder alone, which lets a test
// change how a value is drawn while the load stays the same.
view::View page(const std::shared_ptr<state::LibraryFilter>& filter, const std::shared_ptr<Loads>& loads,
                std::string suffix = "") {
  return view::ProvideService<state::LibraryFilter>{
      .service = filter,
      .child =
          FilteredFuture<std::string>{.load =
                                          [loads](std::shared_ptr<core::CombinedBackend>, kz::LibraryFilter selection) {
                                            loads->selections.push_back(selection);
                                            // Pushed together with the selection, so pending[i]
                                            // always answers the call recorded in selections[i].
                                            loads->pending.emplace_back();
                                            return loads->pending.back().task();
                                          },
                                      .builder = [suffix](view::Context&, const std::string& value) -> view::View {
                                        return view::Text{value + suffix};
                                      }}};
}

TEST(FilteredFutureTest, LoadsAgainOnlyWhenTheSelectionChangesOrRetryIsPressedAndKeepsTheLastOutcomeMeanwhile) {
  const kz::Library a{"a", "A"}, b{"b", "B"}, c{"c", "C"};
  const std::vector<kz::Library> all{a, b, c};
  auto filter = base::make<state::LibraryFilter>(base::Preferences::inMemory());
  filter->useSource("key");
  auto loads = std::make_shared<Loads>();
  view::Tester t(page(filter, loads));
  t.pump();
  ASSERT_EQ(loads->pending.size(), 1u);
  // An untouched filter hands the loader nullopt, not a set naming all three libraries.
  EXPECT_EQ(loads->selections[0], std::nullopt);
  // Either the loading label or a page with no text passes, so the check does not depend on
  // whether the ring is up by the first frame.
  EXPECT_TRUE(t.exists(By::label("Loading")) || t.texts().empty()) << ::testing::PrintToString(t.texts());

  loads->pending[0].complete("first");
  t.pump();
  EXPECT_TRUE(t.exists(By::text("first")));

  filter->only({b, a}, all);
  t.pump();
  ASSERT_EQ(loads->pending.size(), 2u);
  // The selection is a sorted set of ids, so choosing b before a gives the same value as a before
  // b. That equality is what keeps the reordered choice below from loading.
  EXPECT_EQ(loads->selections[1], (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(t.exists(By::text("first"))) << "the last outcome stays while the new load runs";

  // The same ids chosen again in another order: nothing loads.
  filter->only({a, b}, all);
  t.pump();
  EXPECT_EQ(loads->pending.size(), 2u);

  // One id fewer loads again; the superseded answer is dropped.
  filter->only({a}, all);
  t.pump();
  ASSERT_EQ(loads->pending.size(), 3u);
  // The newest load, for {a}, settles first and the older one for {a, b} answers after it. A page
  // that simply showed whichever answer came last would replace the failure with "stale".
  loads->pending[2].fail(std::make_exception_ptr(std::runtime_error("The disk went away")));
  loads->pending[1].complete("stale");
  t.pump();
  EXPECT_FALSE(t.exists(By::text("stale")));
  EXPECT_TRUE(t.exists(By::textContaining("The disk went away"))) << ::testing::PrintToString(t.texts());

  // Retry loads the same selection again, with the ring in place of the failure until the answer comes.
  t.tap(By::text("Retry"));
  ASSERT_EQ(loads->pending.size(), 4u);
  EXPECT_EQ(loads->selections[3], (std::set<std::string>{"a"}));
  EXPECT_FALSE(t.exists(By::textContaining("The disk went away")));
  // The earlier success does not come back either: once a failure has taken its place, a retry
  // starts from an empty page.
  EXPECT_FALSE(t.exists(By::text("first")));
  loads->pending[3].complete("back again");
  t.pump();
  EXPECT_TRUE(t.exists(By::text("back again")));
  EXPECT_FALSE(t.exists(By::text("Retry")));

  // A new builder (a changed sort) shows the same outcome without loading.
  filter->only({a, c}, all);
  t.pump();
  loads->pending[4].complete("second");
  t.pump();
  // Same filter and same Loads, but freshly made load and build lambdas. Only the suffix differs,
  // so a reload here would mean that the identity of the lambdas counts.
  t.setRoot(page(filter, loads, " sorted"));
  t.pump();
  // Five in total: the first load, {a, b}, {a}, the retry and {a, c}. The new builder adds none.
  EXPECT_EQ(loads->pending.size(), 5u);
  EXPECT_TRUE(t.exists(By::text("second sorted"))) << ::testing::PrintToString(t.texts());
}

TEST(FilteredFutureTest, TheArtistsRevisionCountsOnlyForPagesThatWatchIt) {
  // Each copy below changes one field of this scope, so a differing key can be put down to that
  // field alone.
  LibraryScope scope{.selection = std::set<std::string>{"b", "a"}, .generation = 3, .artistRevision = 0};
  auto moved = scope;
  moved.artistRevision = 1;
  EXPECT_NE(loadKey(scope), loadKey(moved));
  auto regenerated = scope;
  regenerated.generation = 4;
  EXPECT_NE(loadKey(scope), loadKey(regenerated));
  auto all = scope;
  all.selection = std::nullopt;
  auto none = scope;
  none.selection = std::set<std::string>{};
  // No filter (nullopt) and a filter that leaves no library (an empty set) are different requests.
  // If both gave one key, moving between them would keep showing the other's outcome.
  EXPECT_NE(loadKey(all), loadKey(none));
  EXPECT_NE(loadKey(scope), loadKey(all));
}

TEST(PageHeaderTest, PutsTheControlsAtTheEndOfTheTitleRowAndTheActionsAfterThem) {
  auto header = [](std::vector<view::View> controls, std::vector<view::View> actions) {
    return view::View(PageHeader{.title = "Albums",
                                 .subtitle = "1204",
                                 .controls = std::move(controls),
                                 .actions = std::move(actions),
                                 .rule = true});
  };
  view::Tester t(header({view::Box{.width = 80, .height = 30, .child = view::Text{"Genre"}}}, {}),
                 {.size = {900, 200}});
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Albums")));
  EXPECT_TRUE(t.exists(By::text("1204")));
  const auto chip = t.rectOf(By::text("Genre"));
  // The row keeps 32 px free at the window's right, so in 900 px the last item ends at 868, give
  // or take a pixel.
  EXPECT_NEAR(chip.right(), 900 - 32, 1) << "controls without actions end at the row's end";

  t.setRoot(header({view::Box{.width = 80, .height = 30, .child = view::Text{"Genre"}}},
                   {view::Box{.width = 60, .height = 30, .child = view::Text{"Toggle"}}}));
  t.pump();
  // The action now takes the place at 868 and the control moves to its left.
  EXPECT_NEAR(t.rectOf(By::text("Toggle")).right(), 900 - 32, 1);
  EXPECT_LT(t.rectOf(By::text("Genre")).right(), t.rectOf(By::text("Toggle")).left());

  // Too narrow for both side by side: they stack, each at the end.
  t.resize({420, 300});
  // The boxes alone need 150 + 150 + 60 = 360 px of the 420 px window, before the title, gaps and
  // margins are counted.
  t.setRoot(header({view::Box{.width = 150, .height = 30, .child = view::Text{"Genre"}},
                    view::Box{.width = 150, .height = 30, .child = view::Text{"Decade"}}},
                   {view::Box{.width = 60, .height = 30, .child = view::Text{"Toggle"}}}));
  t.pump();
  EXPECT_GT(t.rectOf(By::text("Toggle")).top(), t.rectOf(By::text("Decade")).top());
  EXPECT_NEAR(t.rectOf(By::text("Toggle")).right(), 420 - 32, 1);
}

TEST(ViewToggleTest, HighlightsTheActiveSegmentAndOffersTheMapOnlyWithItsAction) {
  std::vector<bool> changes;
  int maps = 0;
  auto toggle = [&](bool grid, bool withMap, bool mapActive) {
    // onMap stays unset unless withMap is true, and that alone decides whether the Map segment
    // exists; mapActive only concerns the highlight.
    ViewToggle v{.grid = grid, .onChange = [&](bool g) { changes.push_back(g); }, .mapActive = mapActive};
    if (withMap) v.onMap = [&] { ++maps; };
    return view::View(v);
  };
  view::Tester t(toggle(true, false, false));
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Grid")));
  EXPECT_TRUE(t.exists(By::label("List")));
  EXPECT_FALSE(t.exists(By::label("Map")));
  t.tap(By::label("List"));
  t.tap(By::label("Grid"));
  // List reports false and Grid reports true. The root is not rebuilt between the taps, so grid is
  // still true when Grid is tapped, and the tap is reported all the same.
  EXPECT_EQ(changes, (std::vector<bool>{false, true})) << "the active segment calls again";

  // grid and mapActive are both true here: the map takes the highlight, and Grid must not show as
  // chosen beside it.
  t.setRoot(toggle(true, true, true));
  t.pump();
  ASSERT_TRUE(t.exists(By::label("Map")));
  t.tap(By::label("Map"));
  EXPECT_EQ(maps, 1);
  // Climbs from the element found to the nearest semantics node with the same label and answers
  // from that node, whether or not it is checked. Running out of parents counts as not selected.
  auto selected = [&](const std::string& label) {
    for (auto* e = &t.one(By::label(label)); e; e = e->parent())
      if (auto* s = e->semantics(); s && s->label == label) return s->role == view::Role::radio && s->checked == true;
    return false;
  };
  EXPECT_FALSE(selected("Grid"));
  EXPECT_FALSE(selected("List"));
  EXPECT_TRUE(selected("Map"));

  // Each segment is a Tab stop; Enter picks it.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Grid", "List", "Map"}));
  t.key("Tab");
  t.key("Return");
  // The last recorded change was true, from tapping Grid, so a false at the end can only come from
  // this Return on List.
  EXPECT_EQ(changes.back(), false);
}

TEST(MeasuredTest, ReportsAHeightOnceAfterTheFrameAndAgainOnlyWhenItChanges) {
  std::vector<double> heights;
  // The Column leaves the box its own height, so the value reported is h and not the height of the
  // window.
  auto measured = [&](double h, std::string text) {
    return view::View(
        view::Column{.children = {Measured{.child = view::Box{.height = h, .child = view::Text{std::move(text)}},
                                           .onHeight = [&](double height) { heights.push_back(height); }}}});
  };
  view::Tester t(measured(40, "a"));
  t.pump();
  t.setRoot(measured(40, "b"));
  t.pump();
  // The second root changes the text but not the height, so the list still holds one entry.
  // Reporting on every rebuild would give {40, 40}.
  EXPECT_EQ(heights, (std::vector<double>{40}));
  t.setRoot(measured(64, "b"));
  t.pump();
  EXPECT_EQ(heights, (std::vector<double>{40, 64}));

  std::vector<view::Size> sizes;
  t.setRoot(view::Column{.children = {MeasuredSize{.child = view::Box{.width = 30, .height = 20},
                                                   .onSize = [&](view::Size s) { sizes.push_back(s); }}}});
  t.pump();
  // The variant for both dimensions reports width and height together, in one call.
  EXPECT_EQ(sizes, (std::vector<view::Size>{{30, 20}}));
}

}  // namespace
}  // namespace ui::browse
