// The bar's equalizer button: what a reader hears of it as the equalizer switches, and a press that opens the
// panel over the main window when second windows are off; the panel's close takes it away again, and a second
// press while it is up opens no second one.
#include "eq/ui/eq_bar_button.hpp"

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "eq/eq_controller_fixture.hpp"
#include "eq/ui/eq_window.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace eq::ui {
namespace {

using view::By;

class EqBarButtonTest : public EqControllerTest {
 protected:
  void SetUp() override {
    EqControllerTest::SetUp();
    EqWindow::setPanel([this](view::Context&, EqPanel panel, std::function<void(view::Size)>) -> view::View {
      popOffered = static_cast<bool>(panel.onPop);
      return view::Column{.children = {view::Text{"test panel", {}},
                                       view::Tap{.onTap = panel.onClose, .child = view::Text{"close", {}}}}};
    });
  }
  void TearDown() override { EqWindow::setPanel(nullptr); }

  view::View app(std::shared_ptr<EqController> eq) {
    view::View bar = view::Box{.align = view::Alignment::bottomRight(), .child = EqBarButton{}};
    return view::ProvideService<EqController>{
        .service = eq,
        .child = view::Overlay{
            .child = view::Navigator{.initial = {.builder = [bar](view::Context&) -> view::View { return bar; }},
                                     .root = true}}};
  }
  bool popOffered = true;
};

TEST_F(EqBarButtonTest, LabelFollowsTheEqualizer) {
  auto eq = make();
  eq->setOn(false);
  view::Tester t(app(eq), {.size = {1400, 900}, .clock = &clock});
  EXPECT_EQ(t.count(By::label("Equalizer, off")), 1u);
  eq->setOn(true);
  t.pump();
  EXPECT_EQ(t.count(By::label("Equalizer, on. Flat")), 1u);
}

TEST_F(EqBarButtonTest, PressOpensThePanelOverTheApp) {
  auto eq = make();
  eq->setOn(false);
  view::Tester t(app(eq), {.size = {1400, 900}, .clock = &clock});
  t.tap(By::label("Equalizer, off"));
  t.advance(base::Duration(300));
  EXPECT_EQ(t.count(By::text("test panel")), 1u);
  EXPECT_TRUE(EqPopover::isOpen());
  // Without second windows the panel offers no move into a window of its own.
  EXPECT_FALSE(popOffered);
  base::spawn(EqPopover::open());
  t.advance(base::Duration(300));
  EXPECT_EQ(t.count(By::text("test panel")), 1u);

  t.tap(By::text("close"));
  t.advance(base::Duration(300));
  EXPECT_EQ(t.count(By::text("test panel")), 0u);
  EXPECT_FALSE(EqPopover::isOpen());
}

TEST_F(EqBarButtonTest, WithoutTheButtonThePanelOpensFromTheShellAfterItsWayBack) {
  auto eq = make();
  view::Handle<> shell;
  view::View page = view::Box{.child = view::Text{"the shell", {}}};
  view::Tester t(
      view::ProvideService<EqController>{
          .service = eq,
          .child = view::Overlay{.child = view::Navigator{.initial = {.builder = [page,
                                                                                  shell](view::Context&) -> view::View {
                                                            return view::View(page).withHandle(shell);
                                                          }},
                                                          .root = true}}},
      {.size = {1400, 900}, .clock = &clock});
  // Nothing to open from until the shell tells its place.
  base::spawn(EqPopover::open());
  t.advance(base::Duration(300));
  EXPECT_EQ(t.count(By::text("test panel")), 0u);

  int wayBack = 0;
  EqPopover::setShell(view::ContextRef(*shell.element()), [&wayBack] {
    ++wayBack;
    base::Completer<> done;
    done.complete();
    return done.task();
  });
  base::spawn(EqPopover::open());
  t.advance(base::Duration(300));
  EXPECT_EQ(wayBack, 1);
  EXPECT_EQ(t.count(By::text("test panel")), 1u);
  t.tap(By::text("close"));
  t.advance(base::Duration(300));

  EqPopover::clearShell();
  base::spawn(EqPopover::open());
  t.advance(base::Duration(300));
  EXPECT_EQ(t.count(By::text("test panel")), 0u);
  EXPECT_EQ(wayBack, 1);
}

}  // namespace
}  // namespace eq::ui
