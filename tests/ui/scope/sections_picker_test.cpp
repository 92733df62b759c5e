// The sections picker over Home's sections in real settings: moves (a reader's actions, Alt and an arrow) write the
// new order, never past the ends; a switch changes only its section; a drag by the grip moves a row.
#include "ui/scope/sections_picker.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::scope {
namespace {

using state::HomeSection;
using view::By;

std::string nameOf(HomeSection s) {
  switch (s) {
    case HomeSection::shuffle:
      return "Shuffle";
    case HomeSection::continueListening:
      return "Continue listening";
    case HomeSection::playlists:
      return "Playlists";
    case HomeSection::radios:
      return "Radios";
    case HomeSection::added:
      return "Recently added";
    case HomeSection::played:
      return "Recently played";
    case HomeSection::random:
      return "Random albums";
  }
  return "";
}

TEST(SectionsPicker, MovesStayInsideTheList) {
  const std::vector<int> order = {1, 2, 3};
  EXPECT_EQ(moved(order, 0, 2), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(moved(order, 2, 0), (std::vector<int>{3, 1, 2}));
  EXPECT_FALSE(moved(order, 1, 1));
  EXPECT_FALSE(moved(order, 1, 3));
  EXPECT_FALSE(moved(order, 0, -1));
}

TEST(SectionsPicker, WritesTheOrderAndTheSwitchesThroughTheSettings) {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  SectionsPicker<HomeSection> picker{
      .order = {.read = [](const state::AppSettings& s) { return s.homeOrder(); },
                .write = [](state::AppSettings& s,
                            std::vector<HomeSection> v) { return s.setHomeOrder(std::move(v)); }},
      .labelOf = nameOf,
      .descriptionOf = [](HomeSection s) { return s == HomeSection::shuffle ? "The hero with the cover wall" : ""; },
      .switchLabelOf = [](const std::string& label) { return "Show " + label; }};
  for (auto section : settings->homeOrder())
    picker.switches[section] =
        SwitchRow{.read = [section](const state::AppSettings& s) { return !s.homeHidden().contains(section); },
                  .write = [section](state::AppSettings& s, bool on) { return s.setHomeShown(section, on); }};
  view::Tester t(
      view::ProvideService<state::AppSettings>{.service = settings,
                                               .child = view::Box{.padding = view::Insets::all(20),
                                                                  .align = view::Alignment::topLeft(),
                                                                  .fill = theme::builtInTheme().colors.panel,
                                                                  .child = view::Box{.width = 460, .child = picker}}},
      {.size = {520, 520}});
  t.pump();
  const auto first = settings->homeOrder().front();
  const auto second = settings->homeOrder()[1];
  const auto last = settings->homeOrder().back();
  // The ends offer only the move that stays inside the list.
  EXPECT_EQ(t.actionNames(By::label(nameOf(first))), (std::vector<std::string>{"Move down"}));
  EXPECT_EQ(t.actionNames(By::label(nameOf(second))), (std::vector<std::string>{"Move up", "Move down"}));
  EXPECT_EQ(t.actionNames(By::label(nameOf(last))), (std::vector<std::string>{"Move up"}));
  t.savePng("sections_picker.png");

  t.act(By::label(nameOf(first)), "Move down");
  base::runUntil([&] {
    t.pump();
    return settings->homeOrder().front() == second;
  });
  EXPECT_EQ(settings->homeOrder()[1], first);

  // Alt and an arrow move the row whose switch has the focus, which keeps it.
  const auto focusedOn = [&t](const std::string& label) {
    const auto* said = t.focusedSemantics();
    return said && said->label == label;
  };
  for (int i = 0; i < 20 && !focusedOn("Show " + nameOf(first)); ++i) t.key("Tab");
  EXPECT_TRUE(t.key("Up", {.alt = true}));
  base::runUntil([&] {
    t.pump();
    return settings->homeOrder().front() == first;
  });
  EXPECT_TRUE(focusedOn("Show " + nameOf(first)));
  EXPECT_FALSE(t.key("Up", {.alt = true}));
  t.key("Down", {.alt = true});
  base::runUntil([&] {
    t.pump();
    return settings->homeOrder()[1] == first;
  });

  // A switch changes only its section's value; the order stays.
  const auto before = settings->homeOrder();
  t.tap(By::label("Show " + nameOf(last)));
  base::runUntil([&] {
    t.pump();
    return settings->homeHidden().contains(last);
  });
  EXPECT_EQ(settings->homeOrder(), before);

  // A drag on the row's text moves nothing: only the grip starts one.
  const auto top = t.rectOf(By::label(nameOf(second)));
  t.dragFrom(t.rectOf(By::text(nameOf(second))).center(), {0, 120});
  t.settle();
  EXPECT_EQ(settings->homeOrder().front(), second);

  // Dragging the top row by its grip two rows down puts it third.
  const view::Point grip{top.x + 6 + 14, top.center().y};
  t.moveTo(grip);
  t.press(grip);
  for (double dy = 10; dy <= 120; dy += 10) t.moveTo({grip.x, grip.y + dy});
  t.advance(std::chrono::milliseconds(250));
  t.savePng("sections_picker_drag.png");
  t.release({grip.x, grip.y + 120});
  base::runUntil([&] {
    t.pump();
    return settings->homeOrder()[2] == second;
  });
  EXPECT_EQ(settings->homeOrder()[2], second);
}

}  // namespace
}  // namespace ui::scope
