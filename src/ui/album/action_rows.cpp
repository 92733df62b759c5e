/*
 * Builds the rows of play buttons as view trees: a wrapping row that ends in a menu button, and a
 * compact one for a narrow bar. Most taps come from one helper, which picks between no action, the
 * page's own action and running a play action on the set. Building only captures copies of the
 * player and the set; the set's loader is not called here, so work starts with a tap or a menu
 * choice.
 */
#include "ui/album/action_rows.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"

namespace ui::album {

using fx::PlayAction;
using view::View;

namespace {

constexpr view::Color kMoreColor = 0xFFA9A6B1;
constexpr double kIconSize = 18;

/// What a play button does: nothing while disabled, else `custom` when given, else the action on the set.
view::Action playTap(bool enabled, const view::Action& custom, const Player& player, const PlaySet& set,
                     PlayAction action) {
  // Disabled wins over custom: a page's own "Play" is empty too while there is nothing to play.
  if (!enabled) return {};
  if (custom) return custom;
  // Player and set are captured by value, because the tap comes long after the build that made it.
  return [player, set, action] { player.run(action, set); };
}

}  // namespace

View PlayMenuButton::build(view::Context&) const {
  // A copy for the entries closure, which runs when the menu opens and may outlive this struct.
  const auto self = *this;
  // The entries are made when the menu opens, for the button then on screen.
  view::Handle<> here;
  return View(fx::FxMenuButton{.entries =
                                   [self, here] {
                                     auto* element = here.element();
                                     // With the button off the tree there is no context to build
                                     // entries from, so the menu gets none.
                                     if (!element) return std::vector<fx::FxMenuEntry>{};
                                     return playEntries(*element, self.set, self.actions, self.extra, self.tail);
                                   },
                               .box = size,
                               .color = color,
                               .outlined = true,
                               .always = true})
      .withHandle(here);
}

View ActionButtons::build(view::Context&) const {
  std::vector<View> items;
  // Only this button takes the page's own action; the others pass an empty one and so act on the
  // set.
  items.push_back(fx::FxPill{.label = "Play",
                             .onTap = playTap(enabled, play, player, set, PlayAction::play),
                             .icon = fx::namedIcon("play"),
                             .prominent = true,
                             .height = size});
  if (shuffle)
    items.push_back(fx::FxPill{.label = "Shuffle",
                               .onTap = playTap(enabled, {}, player, set, PlayAction::shuffle),
                               .icon = fx::namedIcon("shuffle"),
                               .height = size});
  if (addToPlaylist)
    items.push_back(fx::FxIconButton{.icon = fx::namedIcon("list-plus"),
                                     .onTap = playTap(enabled, {}, player, set, PlayAction::addToPlaylist),
                                     .tooltip = "Add to playlist",
                                     .box = size,
                                     .iconSize = kIconSize,
                                     .outlined = true});
  if (radio) {
    view::Action start;
    // The init captures copy the members; a default capture would hold the this pointer instead
    // and dangle once the struct is gone. The seed is read inside the radio check, so it has a
    // value.
    if (enabled) start = [player = player, seed = *radio] { player.startRadio(seed); };
    items.push_back(fx::FxIconButton{.icon = fx::namedIcon("radio"),
                                     .onTap = start,
                                     .tooltip = "Start radio",
                                     .box = size,
                                     .iconSize = kIconSize,
                                     .outlined = true});
  }
  // Added before the menu button, so that the menu stays last however many controls the page
  // brings.
  items.insert(items.end(), controls.begin(), controls.end());
  items.push_back(PlayMenuButton{
      .set = set, .actions = menuActions, .extra = extra, .tail = tail, .size = size, .color = kMoreColor});
  return view::Wrap{.children = std::move(items), .spacing = kSpacing, .runSpacing = kSpacing, .crossAlign = 0};
}

View BarActions::build(view::Context&) const {
  std::vector<View> items;
  items.push_back(fx::FxPill{.label = "Play",
                             .onTap = playTap(enabled, play, player, set, PlayAction::play),
                             .icon = fx::namedIcon("play"),
                             .prominent = true,
                             .height = kHeight,
                             .compact = true});
  if (shuffle && !play) {
    // The row has no spacing of its own. The gap is added together with "Shuffle", so "Play" alone
    // has no empty space after it.
    items.push_back(view::Gap{8});
    items.push_back(fx::FxPill{.label = "Shuffle",
                               .onTap = playTap(enabled, {}, player, set, PlayAction::shuffle),
                               .icon = fx::namedIcon("shuffle"),
                               .height = kHeight,
                               .compact = true});
  }
  return view::Row{.children = std::move(items), .shrink = true};
}

}  // namespace ui::album
