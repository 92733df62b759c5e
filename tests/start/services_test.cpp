// The services the program gives every screen, as a screen in the window reads them.
#include <gtest/gtest.h>

#include "start/start_stages.hpp"
#include "support/folder_library.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/box.hpp"
#include "view/layout.hpp"
#include "view/testing/tester.hpp"

namespace start {
namespace {

TEST(ProgramServices, AScreenReadsTheCombinedLibrarysColoursAndComposerCheck) {
  support::FolderLibrary music;
  music.addFolder("jazz", {{"Blue Hours", "Ada Lane", "Jazz", "1994"}});
  music.addFolder("rock", {{"Loud", "Zed", "Rock", "2003"}});
  auto context = std::make_shared<StartContext>(Embedded{}, std::vector<std::string>{});
  context->settings = music.settings;
  context->appState = music.appState;
  context->combined = music.appState->combined();
  const auto libraries = context->combined->libraries();
  ASSERT_EQ(libraries.size(), 2u);

  std::optional<view::Color> second;
  std::optional<bool> composers;
  const auto screen = view::LayoutBuilder{.builder = [&](view::Context& c, const view::Constraints&) {
    second = fx::libraryColor(c, libraries[1]);
    composers = fx::listsComposers(c);
    return view::View(view::Box{});
  }};
  view::Tester t(provideServices(context, screen));
  // The second library takes the second colour, not the first that an unknown library falls back to.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, fx::FxLibraryColors::forLibrary(libraries[1].name, 1));
  EXPECT_NE(*second, fx::FxLibraryColors::forLibrary(libraries[1].name, 0));
  EXPECT_EQ(composers, context->combined->listsComposers());
}

}  // namespace
}  // namespace start
