// The views of codes already made: the invite code with its steps, copied apart from the server's address, and
// the reset code with where the person types it.
#include "ui/kzserver/code_views.hpp"

#include <gtest/gtest.h>

#include "backends/kzserver/share_address.hpp"
#include "people_fixture.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/settings_kit/style.hpp"

namespace ui::kzserver::fixture {
namespace {

using namespace std::chrono_literals;
using backends::kzserver::KzInvite;
using backends::kzserver::KzResetCode;
using backends::kzserver::KzTime;
using view::By;

class KzCodeViewsTest : public KzPeopleUiTest {
 protected:
  // Days are counted as 24 hours from the test clock's present: inDays(0) is now and inDays(7) is
  // 168 hours later.
  KzTime inDays(int days) const {
    return KzTime(std::chrono::milliseconds(clock.wallMs())) + std::chrono::hours(24 * days);
  }
};

TEST_F(KzCodeViewsTest, TheReadyCodeShowsItsStepsAndCopiesCodeAndAddressApart) {
  auto kz = source();
  // `expires` is left out, which the view must read as a code without an end.
  const KzInvite invite{.id = "i1", .code = "WXYZ-1234", .made = inDays(0)};
  view::Tester t(window([kz, invite](view::Context& c) {
                   base::spawn(fx::untilClosed(fx::showFxDialog<bool>(c, [kz, invite](view::Context&) -> view::View {
                     return KzCodeReady{.server = kz, .invite = invite};
                   })));
                 }),
                 {.size = {900, 900}, .clock = &clock});
  t.tap(By::text("Open"));
  EXPECT_TRUE(t.exists(By::text("Invite code ready")));
  EXPECT_TRUE(t.exists(selectable("WXYZ-1234")));
  EXPECT_TRUE(t.exists(By::text("Doesn\u2019t expire, but works once")));
  EXPECT_TRUE(t.exists(By::text("Listen only \u00b7 whole library"))) << "the server keeps access rules";
  EXPECT_TRUE(t.exists(By::text("Enter the code above.")));
  // The stand-in runs on this computer: the address to give is this computer's on the home network, if it has one.
  const auto shared = backends::kzserver::kzShareableAddressWith(server.base(), backends::kzserver::kzInterfaces);
  // The expected address is worked out with the same function on this machine's own interfaces, so
  // the test holds on whatever network it runs.
  ASSERT_TRUE(until(t, [&] { return t.exists(selectable(shared)); })) << shared;

  t.tap(By::label("Copy code"));
  EXPECT_EQ(t.clipboard(), "WXYZ-1234");
  t.advance(1s);
  t.tap(By::label("Copy server address"));
  EXPECT_EQ(t.clipboard(), shared);
  EXPECT_TRUE(t.exists(By::text("Copied")));
  EXPECT_TRUE(t.exists(By::label("Copied")));
  // The code was copied at 0 s and the address at 1 s. At 2.1 s the first note is over while the
  // second is only 1.1 s old; the next second takes that one to 2.1 s as well.
  t.advance(1100ms);
  EXPECT_TRUE(t.exists(By::text("Copy code"))) << "each returns two seconds after its own copy";
  EXPECT_TRUE(t.exists(By::label("Copied")));
  t.advance(1s);
  EXPECT_TRUE(t.exists(By::label("Copy server address")));
  t.savePng("kz_code_ready.png");
}

TEST_F(KzCodeViewsTest, TheReadyCodeGivesItsEndAndNoAccessOnAServerWithoutRules) {
  // Taken away before source() loads, so the view meets a server that keeps no access rules and
  // must leave out the whole "Access" row.
  server.state().features.erase("access");
  auto kz = source();
  const auto ends = inDays(7);
  const KzInvite invite{.id = "i1", .code = "WXYZ1234", .made = inDays(0), .expires = ends};
  // The view stands in the overlay without a dialog around it, as this test only reads its texts.
  view::Tester t(view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.window,
                                                  .child = KzCodeReady{.server = kz, .invite = invite}}},
                 {.size = {900, 900}, .clock = &clock});
  EXPECT_TRUE(t.exists(By::text(backends::kzserver::kzDay(ends) + ", or once it\u2019s used")));
  EXPECT_FALSE(t.exists(By::text("Access")));
}

TEST_F(KzCodeViewsTest, TheResetCodeSaysWhereItGoesAndCopiesForAMoment) {
  const KzResetCode code{.code = "RST98765", .expires = inDays(1)};
  view::Tester t(window([code](view::Context& c) { base::spawn(showKzResetCode(c, "Home Music", "Bo", code)); }),
                 {.size = {900, 700}, .clock = &clock});
  t.tap(By::text("Open"));
  EXPECT_TRUE(t.exists(By::text("Reset code for Bo")));
  EXPECT_TRUE(
      t.exists(By::text("Bo types it in Kestrune where a code goes: Forgot your password when signing in to "
                        "Home Music, or Add a server \u2192 KZ Server. Then they pick a new password.")));
  // The day is formatted from the code's own expiry, so the sentence holds whatever date the clock
  // starts at.
  EXPECT_TRUE(t.exists(By::text("It works once, until " + backends::kzserver::kzDay(code.expires) +
                                ". Their password stays as it is until then; a new code for Bo replaces this one.")));
  t.settle();
  t.savePng("kz_reset_code.png");
  // The code is shown whole, and its button keeps its own width in the middle of the dialog.
  const auto letters =
      kit::kitTextWidth("RST98765", kit::kitStyle(34, {.mono = true, .tracking = 4.0 / 34, .weight = 500}));
  const auto shown = t.rectOf(selectable("RST98765"));
  // The text is measured in the style given above; a box narrower than its letters would mean a
  // code that is cut or wrapped.
  EXPECT_GE(shown.width, letters);
  const auto button = t.rectOf(By::label("Copy code"));
  EXPECT_LT(button.width, shown.width);
  // The centres may differ by 1 to allow for rounding in the layout.
  EXPECT_NEAR(button.center().x, shown.center().x, 1);
  t.tap(By::label("Copy code"));
  EXPECT_EQ(t.clipboard(), "RST98765");
  t.advance(1500ms);
  EXPECT_TRUE(t.exists(By::text("Copied")));
  // "Copied" still stands at 1.5 s and is gone by 1.7 s, so this dialog's note is shorter than the
  // two seconds of the invite view.
  t.advance(200ms);
  EXPECT_TRUE(t.exists(By::text("Copy code")));
  EXPECT_TRUE(t.exists(selectable("RST98765")));
  t.tap(By::label("Done"));
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Reset code for Bo")));
}

}  // namespace
}  // namespace ui::kzserver::fixture
