// Toasts: the shell's come in from the top below its header, others sit at the bottom; each is the kit's card,
// slides into place and goes after its time.
#include "view/toasts.hpp"

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;

using view::View;

view::View text(const std::string& t) { return view::Text{t, theme::builtInTheme().row.withSize(13)}; }

TEST(Toasts, TheShellsComeFromTheTopAndOthersSitAtTheBottom) {
  view::Tester t(
      UprightToasts{.child = view::Box{.padding = {0, 100, 0, 0},
                                       .child = ToastsAtTop{.topInset = 58, .child = view::Box{.fill = 0xFF0F0E12}}}},
      {.size = {800, 600}});
  auto& top = view::toastsOf(*t.all(By::type<view::Box>()).back());
  auto handle = top.show(text("Saved"), 2s);
  t.advance(20ms);
  const double early = t.rectOf(By::text("Saved")).top();
  t.advance(400ms);
  const auto placed = t.rectOf(By::text("Saved"));
  EXPECT_GT(placed.top(), early);          // it moved down into place
  EXPECT_EQ(placed.top(), 100 + 58 + 14);  // the card's top at the inset, its padding above the text
  t.savePng("toast.png");
  t.advance(2s);
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Saved")));

  auto& root = view::toastsOf(t.one(By::type<ToastsAtTop>()));
  root.show(View(PaddedToast{.padding = view::Insets::all(4), .child = text("Bottom")}));
  t.settle(1000ms);
  const auto bottom = t.rectOf(By::text("Bottom"));
  EXPECT_NEAR(bottom.bottom(), 600 - 10 - 4, 1);
}

}  // namespace
}  // namespace fx
