/*
 * Offers the choice between music and audiobooks, as a button with a two-entry menu and as part of
 * the shared context menu. Neither stores anything: both report the wanted kind through onKind,
 * and the new value comes back when the owner rebuilds them with another books flag.
 */
#include "ui/sources/kind_picker.hpp"

#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace sources {

using view::Box;
using view::Color;
using view::View;

View KindPicker::build(view::Context& context) const {
  // Copied to locals because the menu's actions run after this build, when the picker value may be
  // gone.
  const bool isBooks = books;
  auto kind = onKind;
  view::Context* picker = &context;
  auto open = [picker, isBooks, kind] {
    // Makes the action for one entry. Choosing the kind that is already set calls nothing, so the
    // owner sees real changes only.
    auto choose = [kind, isBooks](bool value) -> view::Action {
      return [kind, isBooks, value] {
        if (kind && value != isBooks) kind(value);
      };
    };
    base::spawn(fx::showFxMenuBelow(
        *picker,
        {fx::FxMenuEntry{.label = "Music", .leading = fx::FxMenuRadio{.selected = !isBooks}, .onTap = choose(false)},
         fx::FxMenuEntry{
             .label = "Audiobooks", .leading = fx::FxMenuRadio{.selected = isBooks}, .onTap = choose(true)}},
        fx::MenuAlign::bottomRight, {.minWidth = 160}));
  };
  const std::string text = books ? "Audiobooks" : "Music";
  return kit::KitPressable{
      .onTap = open,
      .builder = [text, isBooks](view::Context&, bool hovered) -> View {
        // The audiobooks colors come before the hover colors, so a picker set to audiobooks looks
        // the same under the pointer.
        const Color ink = isBooks ? Color(0xFFC9BCFF) : hovered ? Color(kit::kInk) : Color(0xFFA1A1AC);
        return view::AnimatedBox{
            .box = Box{.width = 112,
                       .height = 28,
                       .padding = view::Insets::horizontal(10),
                       .fill = isBooks   ? Color(0xFF1D1830)
                               : hovered ? Color(0xFF1F1F26)
                                         : Color(0xFF17171C),
                       .radius = 8,
                       .border = {1, isBooks ? Color(0xFF2E2850) : Color(0xFF26262E)},
                       .child =
                           view::Row{
                               .children = {view::Expanded{
                                                .child =
                                                    view::Text{text, kit::kitStyle(12.5, {.color = ink, .weight = 500}),
                                                               view::kSingleLine}},
                                            fx::FxIcon{
                                                .icon = fx::namedIcon("chevron-down"), .size = 14, .color = ink}},
                               .cross = view::CrossAxis::center}},
            .duration = base::Duration(120)};
      },
      .ringRadius = 8,
      .label = "What " + name + " holds: " + text};
}

void openLibraryMenu(view::Context& context, view::Point at, bool books, std::vector<fx::FxMenuEntry> extra,
                     std::function<void(bool)> onKind, view::Action onRename) {
  std::vector<fx::FxMenuEntry> entries;
  // Without a callback the entry is left out, not shown disabled.
  if (onRename) entries.push_back({.label = "Rename", .icon = fx::namedIcon("pencil"), .onTap = onRename});
  entries.push_back({.label = "Holds audiobooks",
                     .icon = fx::namedIcon(books ? "check" : "book-open"),
                     .onTap =
                         [onKind, books] {
                           // A toggle against the value the menu was opened with: with books true
                           // it reports false.
                           if (onKind) onKind(!books);
                         },
                     .accent = books});
  // The divider belongs to the extra entries and is dropped with them, so the menu never ends in a
  // bare line.
  if (!extra.empty()) {
    entries.push_back(fx::kMenuDivider);
    entries.insert(entries.end(), extra.begin(), extra.end());
  }
  base::spawn(fx::showFxMenu(context, at, std::move(entries), {.minWidth = 220}));
}

}  // namespace sources
