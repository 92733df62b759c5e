// The page transition: the incoming page is invisible for the first part of the run, then covers the old one.
#include "theme/page_transition.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/image.hpp"
#include "view/testing/tester.hpp"

namespace theme {
namespace {

TEST(PageTransition, TheNewPageFadesInLateAndEndsInPlace) {
  view::NavigatorState* nav = nullptr;
  auto pageOf = [](view::Color c) {
    return view::Route{.builder = [c](view::Context&) -> view::View { return view::Box{.fill = c}; }};
  };
  struct Grab {
    view::NavigatorState** out;
    view::View build(view::Context& c) const {
      *out = &view::navigatorOf(c);
      return view::Box{.fill = 0xFF0000FF};
    }
  };
  view::Tester t(view::Navigator{.initial = {.builder = [&nav](view::Context&) -> view::View { return Grab{&nav}; }},
                                 .transition = fxPageTransition()},
                 {.size = {200, 100}});
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(t.image().pixel(100, 50), 0xFF0000FFu);
  auto pushed = nav->push(pageOf(0xFFFF0000));
  t.advance(base::Duration(30));
  // About 10% of the way in: the new page is still (nearly) invisible and the old one barely covered.
  const auto early = t.image().pixel(100, 50);
  EXPECT_LT(early & 0xFF0000, 0x200000u);
  EXPECT_GT(early & 0xFF, 0x80u);
  t.advance(base::Duration(400));
  EXPECT_EQ(t.image().pixel(100, 50), 0xFFFF0000u);
  EXPECT_EQ(t.image().pixel(100, 2), 0xFFFF0000u);
}

}  // namespace
}  // namespace theme
