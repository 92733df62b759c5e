/*
 * Chooses which groups and rows of a page to draw and builds their views. drawnGroups filters the
 * groups and asks drawnRows for the rows of each; settingsGroupBlock then draws one group from
 * such a list. The modifiedOnly flag has to be the same in both steps, because it decides whether
 * nested rows arrive in the list or are drawn by their parent row.
 */
#include "ui/settings/settings_content.hpp"

#include <functional>
#include <utility>

#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/row_controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace settings {

using view::Box;
using view::Insets;
using view::View;

std::vector<Row> drawnRows(view::Context& c, const SettingGroup& group, const state::AppSettings& settings,
                           bool modifiedOnly) {
  std::vector<Row> out;
  if (!modifiedOnly) {
    // Takes top-level rows alone, since SettingRowView draws the children under them.
    for (const auto& row : group.rows)
      if (!row.info().shown || row.info().shown(c)) out.push_back(row);
    return out;
  }
  // Walks parents before children. A hidden row hides its whole branch, but an unchanged one does
  // not: an unchanged parent with a changed child gives a list with just the child.
  std::function<void(const Row&)> walk = [&](const Row& row) {
    if (row.info().shown && !row.info().shown(c)) return;
    if (row.isModified(settings)) out.push_back(row);
    for (const auto& child : row.info().children) walk(child);
  };
  for (const auto& row : group.rows) walk(row);
  return out;
}

std::vector<DrawnGroup> drawnGroups(view::Context& c, const SettingPageDef& page, bool modifiedOnly) {
  std::vector<DrawnGroup> out;
  auto settings = c.service<state::AppSettings>();
  if (!settings) return out;
  for (const auto& group : page.groups) {
    if (group.shown && !group.shown(c)) continue;
    auto rows = drawnRows(c, group, *settings, modifiedOnly);
    // A group left without rows is dropped, so no heading stands over nothing; a group with just a
    // preview is dropped too.
    if (rows.empty()) continue;
    // The pointer leads into page.groups, so the page has to outlive the result with its groups
    // unchanged.
    out.emplace_back(&group, std::move(rows));
  }
  return out;
}

// Needs a callable handles, which is called for each row without a test.
View settingsGroupBlock(view::Context& c, const SettingGroup& group, const std::vector<Row>& rows,
                        const std::string& highlighted, bool modifiedOnly, const RowHandles& handles) {
  std::vector<View> block;
  if (!group.title.empty()) {
    block.push_back(kit::KitSectionHead{
        .title = group.title, .subtitle = group.description, .trailing = group.trailing ? group.trailing(c) : View()});
  }
  std::vector<View> drawn;
  // The preview belongs inside the card, so a group that is not boxed draws none.
  if (group.boxed && group.preview && !modifiedOnly)
    drawn.push_back(Box{.padding = Insets::all(12), .child = group.preview(c)});
  for (const auto& row : rows) {
    // With the filter on, nesting is off because changed children already have entries of their
    // own in rows; otherwise they would appear twice.
    drawn.push_back(View(SettingRowView{.row = row,
                                        .highlighted = !highlighted.empty() && row.key() == highlighted,
                                        .highlightedKey = highlighted,
                                        .handles = handles,
                                        .nested = !modifiedOnly})
                        .keyed(view::Key(row.key()))
                        .withHandle(handles(row.key())));
  }
  if (group.boxed) {
    block.push_back(kit::KitGroup{.children = drawn});
  } else {
    for (auto& v : drawn) block.push_back(std::move(v));
  }
  return view::Column{.children = block, .cross = view::CrossAxis::stretch, .shrink = true};
}

View settingsSubpageView(view::Context& c, const kit::SettingsSubpage& subpage, view::Action onBack) {
  std::vector<View> column = {
      Box{.align = view::Alignment::centerLeft(),
          .child = kit::KitButton{.label = subpage.backLabel,
                                  .onPress = std::move(onBack),
                                  .icon = fx::namedIcon("chevron-left"),
                                  .kind = kit::KitButtonKind::quiet}},
      view::Gap{14},
      view::Semantics{.role = view::Role::heading,
                      .label = subpage.title,
                      .child = view::Text{subpage.title,
                                          theme::displayStyle(24, 24 * 1.2).withTracking(-0.48).withColor(kit::kInk)}}};
  if (!subpage.subtitle.empty()) {
    column.push_back(view::Gap{6});
    column.push_back(view::Text{subpage.subtitle, kit::kitStyle(13.5, {.color = kit::kDescInk, .height = 1.5})});
  }
  // This gap comes with or without a subtitle, so the content keeps its distance from whichever
  // line is last.
  column.push_back(view::Gap{24});
  // A subpage without a builder shows its heading part alone.
  if (subpage.builder) column.push_back(subpage.builder(c));
  return view::Column{.children = column, .cross = view::CrossAxis::stretch, .shrink = true};
}

}  // namespace settings
