/*
 * Draws the rows of items that are turned off and turns one on again when its button is pressed.
 * The panel takes a snapshot of the store's items, sorts it, and makes one row per item from a
 * kind icon, the name and a second line. A press goes to the store through a weak pointer, not to
 * the panel; the panel watches the store, so the changed list reaches the screen through a new
 * build.
 */
#include "ui/settings/turned_off_list.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "ui/fx/icon.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace settings {

using view::Box;
using view::View;

namespace {

// The switch names each kind and has no default, so a compiler that checks switches can point here
// when a kind is added. Until a case is written for it, a new kind gets the track's icon.
const char* iconOf(kz::ItemKind kind) {
  switch (kind) {
    case kz::ItemKind::artist:
      return "user";
    case kz::ItemKind::album:
      return "disc";
    case kz::ItemKind::track:
      break;
  }
  return "eighth-note";
}

// Shares the fall-through of iconOf: track and unlisted values leave the switch and get the last
// word. Keep the two switches in step, since offRow shows both results side by side.
const char* wordOf(kz::ItemKind kind) {
  switch (kind) {
    case kz::ItemKind::artist:
      return "Artist";
    case kz::ItemKind::album:
      return "Album";
    case kz::ItemKind::track:
      break;
  }
  return "Track";
}

View offRow(const state::OffItem& item, view::Action turnOn) {
  std::string second = wordOf(item.kind);
  // An absent detail and an empty one are treated alike, so the separator never stands at the end
  // of the line. An album with the detail "Blue" reads "Album · Blue"; without one it reads
  // "Album".
  if (item.detail && !item.detail->empty()) second += " · " + *item.detail;
  return Box{
      .padding = {16, 12, 16, 12},
      .child =
          view::Row{.children = {kit::KitIconTile{.icon = fx::namedIcon(iconOf(item.kind)), .size = 36}, view::Gap{12},
                                 view::Expanded{
                                     .child = view::Column{.children = {view::Text{item.name,
                                                                                   kit::kitStyle(13.5, {.weight = 500}),
                                                                                   {.maxLines = 1,
                                                                                    .ellipsis = true,
                                                                                    .wrap = false}},
                                                                        view::Gap{2},
                                                                        view::Text{
                                                                            second,
                                                                            kit::kitStyle(12, {.color = 0xFF85858F}),
                                                                            {.maxLines = 1,
                                                                             .ellipsis = true,
                                                                             .wrap = false}}},
                                                           .cross = view::CrossAxis::start,
                                                           .shrink = true}},
                                 view::Gap{12},
                                 kit::KitButton{
                                     .label = "Turn on", .onPress = std::move(turnOn), .icon = fx::namedIcon("power")}},
                    .cross = view::CrossAxis::center}};
}

}  // namespace

std::vector<state::OffItem> inListOrder(std::vector<state::OffItem> items) {
  std::sort(items.begin(), items.end(), [](const state::OffItem& a, const state::OffItem& b) {
    // Kinds sort by their enumerator order in kz::ItemKind, so reordering that enum reorders this
    // list.
    if (a.kind != b.kind) return a.kind < b.kind;
    const auto left = base::text::toLower(a.name);
    const auto right = base::text::toLower(b.name);
    if (left != right) return left < right;
    // std::sort does not keep equal elements in place. The id settles names that differ only in
    // case, such as "Abba" and "ABBA", so their rows do not depend on the order the store gave.
    return a.id < b.id;
  });
  return items;
}

View TurnedOffPanel::build(view::Context& context) const {
  auto store = context.watchService<state::TurnedOff>();
  std::vector<View> rows;
  const auto items = store ? inListOrder(store->items()) : std::vector<state::OffItem>{};
  for (const auto& item : items) {
    // The button's action can outlive this build, so it holds the store weakly and does nothing
    // once the store is gone. The item is captured by copy because `items` ends with this
    // function.
    std::weak_ptr<state::TurnedOff> weak = store;
    rows.push_back(offRow(item, [weak, item] {
      if (auto held = weak.lock()) held->set({item}, false);
    }));
  }
  // This test has to come before the closing note is added, since after that `rows` is never
  // empty. A missing store also ends up here, as it gives an empty item list.
  if (rows.empty()) {
    rows.push_back(Box{.padding = {16, 14, 16, 14},
                       .child = view::Text{"Nothing is turned off.", kit::kitStyle(13.5, {.color = kit::kInk})}});
  }
  rows.push_back(Box{.padding = {16, 12, 16, 14},
                     .child = view::Text{"Turn something off from its menu in the library. This list is kept on this "
                                         "computer.",
                                         kit::kitDesc()}});
  return view::Column{.children = kit::kitSplit(rows), .cross = view::CrossAxis::stretch, .shrink = true};
}

}  // namespace settings
