/*
 * Builds the pieces of the settings window's navigation: the search field, the filter, the page
 * and section entries, and the list of search hits. These are plain functions that keep no state;
 * the caller passes in what is current, selected or counted and is told of taps through callbacks.
 * The builders inside the pressable entries run again with the hover state after the function has
 * returned, so they capture copies of what they draw.
 */
#include "ui/settings/settings_nav.hpp"

#include <utility>

#include "ui/fx/icon.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/seg.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/keyboard.hpp"
#include "view/text.hpp"

namespace settings {

using view::Box;
using view::Insets;
using view::View;

namespace {

constexpr view::Color kNavGround = 0xFF0E0E12;
constexpr view::Color kGrey = 0xFF85858F;
constexpr view::Color kAccent = 0xFF9D85FF;
constexpr view::Color kHovered = 0x0AFFFFFF;

}  // namespace

// The caller says through hasQuery whether there is something to clear; the field's text is not
// read for that. The handle is attached to the text field itself and not to the box around it, so
// it reaches the part that takes the typing.
View settingsSearchField(std::shared_ptr<view::TextController> field, const view::Handle<>& handle, bool hasQuery,
                         std::function<void()> onSubmit, view::Action onClear) {
  const auto style = kit::kitStyle(13);
  std::vector<View> line = {
      fx::FxIcon{.icon = fx::namedIcon("search"), .size = 15, .color = kGrey}, view::Gap{8},
      view::Expanded{
          .child =
              View(view::TextField{.controller = field,
                                   .style = style,
                                   .hint = "Search settings",
                                   .hintStyle = style.withColor(0xFF6E6E7A),
                                   .maxLines = 1,
                                   .caretColor = 0xFF7C5CFF,
                                   .label = "Search settings",
                                   .onSubmit = [onSubmit = std::move(onSubmit)](const std::string&) { onSubmit(); },
                                   // Escape clears a query first; the next one closes the window.
                                   .onKey =
                                       [field](const view::KeyEvent& event) {
                                         // Returning false leaves the key unhandled here: other
                                         // keys, Escape with a modifier, and Escape in an empty
                                         // field all pass on.
                                         if (event.key != "Escape" || event.modifiers.any() || field->text().empty())
                                           return false;
                                         // Clearing happens on key down alone; another Escape
                                         // event that finds text in the field is claimed without
                                         // changing it.
                                         if (event.action == view::KeyAction::down) field->setText("");
                                         return true;
                                       }})
                  .withHandle(handle)}};
  // The button is added just while there is a query. It does not touch the text controller:
  // clearing is left to onClear, whereas Escape sets the text directly.
  if (hasQuery) {
    line.push_back(kit::KitPressable{
        .onTap = std::move(onClear),
        .builder = [](view::Context&, bool hovered) -> View {
          return Box{.width = 22,
                     .height = 22,
                     .align = view::Alignment::center(),
                     .child = fx::FxIcon{.icon = fx::namedIcon("x"), .size = 13, .color = hovered ? kit::kInk : kGrey}};
        },
        .ringRadius = 6,
        .label = "Clear the search"});
  }
  // The right padding of 5 fits the clear button: 22 high in a field of 32 leaves 5 above and
  // below, so its margins match on three sides, apart from the border.
  return Box{.height = 32,
             .padding = Insets{.left = 10, .right = 5},
             .fill = kNavGround,
             .radius = 9,
             .border = {1, 0xFF2C2C35},
             .child = view::Row{.children = line, .cross = view::CrossAxis::center}};
}

View settingsFilter(bool modifiedOnly, int changed, std::function<void(bool modifiedOnly)> choose) {
  // Makes one action per segment, each with its own copy of choose and a fixed answer, so a tap
  // reports the wanted filter state and not a toggle.
  const auto pick = [choose = std::move(choose)](bool on) -> view::Action { return [choose, on] { choose(on); }; };
  // A count of 0 is left off: 0 gives "Modified", 3 gives "Modified · 3".
  const std::string second = changed >= 1 ? "Modified · " + std::to_string(changed) : std::string("Modified");
  return kit::KitSegLayout{.segments = {{.label = "All", .selected = !modifiedOnly, .onTap = pick(false)},
                                        {.label = second, .selected = modifiedOnly, .onTap = pick(true)}},
                           .label = "Show",
                           .expand = true,
                           .height = 34,
                           .fontSize = 12.5};
}

// Draws one page of the navigation with a pill for its number of changed settings. The page is
// captured by value, so later hover rebuilds don't depend on the reference passed in.
View settingsPageEntry(const SettingPageDef& page, bool current, int changed, bool dimmed, view::Action onTap) {
  return kit::KitPressable{
      .onTap = std::move(onTap),
      .builder = [page, current, changed, dimmed](view::Context&, bool hovered) -> View {
        // Dimming sets the title's colour even on the current page, which then stands out by its
        // heavier weight, accent icon and fill. For the icon the order is the reverse: current
        // wins over dimmed.
        const view::Color ink = dimmed ? view::Color(0xFF6E6E7A) : kit::kInk;
        std::vector<View> line = {
            fx::FxIcon{.icon = page.icon,
                       .size = 15,
                       .color = current  ? kAccent
                                : dimmed ? view::Color(0xFF5C5C66)
                                         : kGrey},
            view::Gap{10},
            view::Expanded{.child = view::Text{page.title,
                                               kit::kitStyle(13, {.color = ink, .weight = current ? 550.0 : 450.0}),
                                               {.maxLines = 1, .ellipsis = true}}}};
        // No pill at 0, which leaves the full width to the title. The count does not wrap, and
        // because the title is the expanded part, a long title is shortened instead of the pill.
        if (changed >= 1) {
          line.push_back(Box{
              .height = 18,
              .padding = Insets::horizontal(6),
              .align = view::Alignment::center(),
              .fill = 0xFF1D1830,
              .radius = 999,
              .child = view::Text{
                  std::to_string(changed), kit::kitStyle(11, {.color = 0xFFC9BCFF, .weight = 600}), {.wrap = false}}});
        }
        // The fill of the current page wins over the hover fill, so pointing at it changes
        // nothing. The animated box fades between the fills.
        return view::AnimatedBox{.box = Box{.height = 34,
                                            .padding = Insets::horizontal(10),
                                            .fill = current   ? view::Color(0xFF1C1B23)
                                                    : hovered ? kHovered
                                                              : view::Color::transparent,
                                            .radius = 8,
                                            .child = view::Row{.children = line, .cross = view::CrossAxis::center}},
                                 .duration = base::Duration(120)};
      },
      .ringRadius = 8,
      // The pill's count is heard with the title.
      .label = changed >= 1 ? page.title + ", " + std::to_string(changed) + " changed" : page.title,
      .selected = current};
}

View settingsSectionEntry(const std::string& title, bool on, view::Action onTap) {
  return kit::KitPressable{
      .onTap = std::move(onTap),
      .builder = [title, on](view::Context&, bool hovered) -> View {
        // The left padding puts the section's title under the page's title: a page entry has 10 of
        // padding, an icon of 15 and a gap of 10, which makes 35. Changing one of those sizes
        // means changing this one.
        return Box{.height = 28,
                   .padding = Insets{.left = 35, .right = 8},
                   .align = view::Alignment::centerLeft(),
                   .fill = hovered ? kHovered : view::Color::transparent,
                   .radius = 7,
                   .child = view::Text{title,
                                       kit::kitStyle(12.5, {.color = on ? kit::kInk : view::Color(0xFF8C8C98),
                                                            .weight = on ? 550.0 : 400.0}),
                                       view::kSingleLine}};
      },
      .ringRadius = 7,
      .label = title,
      .selected = on};
}

// Lists the hits in the order given and reports a tap by its position in that list, so the caller
// has to look it up in the same hits it passed in. Without hits it shows a message with the query
// in it, and onPick is not used.
View settingsResults(const std::vector<SettingHit>& hits, const std::string& query,
                     std::function<void(std::size_t)> onPick) {
  if (hits.empty()) {
    return Box{.padding = Insets{.left = 6, .top = 4, .right = 6},
               .child = view::Text{"No setting matches \u201C" + query + "\u201D",
                                   kit::kitStyle(12.5, {.color = kGrey, .height = 1.45})}};
  }
  std::vector<View> entries;
  entries.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const auto& hit = hits[i];
    // Page and group are read through pointers that have to be set. A page "Audio" with a group
    // "Leveling" gives "Audio · Leveling"; a group without a title leaves "Audio" with no
    // separator behind it.
    const std::string where = hit.page->title + (hit.group->title.empty() ? "" : " · " + hit.group->title);
    const std::string title = hit.row.title();
    // Each entry copies onPick and its two strings, so neither the tap nor a hover rebuild reaches
    // back into hits. The spoken label joins title and place with a comma, because equal titles
    // can occur on different pages.
    entries.push_back(kit::KitPressable{
        .onTap = [onPick, i] { onPick(i); },
        .builder = [title, where](view::Context&, bool hovered) -> View {
          return Box{
              .padding = Insets{.left = 10, .top = 7, .right = 10, .bottom = 7},
              .fill = hovered ? kHovered : view::Color::transparent,
              .radius = 8,
              .child = view::Column{
                  .children = {view::Text{
                                   title, kit::kitStyle(13, {.color = kit::kInk}), {.maxLines = 2, .ellipsis = true}},
                               view::Gap{2},
                               view::Text{
                                   where, kit::kitStyle(11.5, {.color = kGrey}), {.maxLines = 1, .ellipsis = true}}},
                  .cross = view::CrossAxis::start,
                  .shrink = true}};
        },
        .ringRadius = 8,
        .label = std::string(title).append(", ").append(where)});
  }
  return view::Column{.children = entries, .gap = 2, .cross = view::CrossAxis::stretch, .shrink = true};
}

}  // namespace settings
