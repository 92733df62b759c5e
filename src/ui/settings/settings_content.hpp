// What the settings window's content column draws of a page: which of its groups and rows show (all, or with the
// Modified filter on only the changed rows, nested ones among them, flat), a group's block with its heading and
// rows, and a subpage a panel opened in the page's place. They show what they are given; the window keeps the state
// and the scrolling. UI thread only.
#pragma once

#include <utility>
#include <vector>

#include "state/app_settings.hpp"
#include "ui/settings/row_view.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/settings_model/registry.hpp"
#include "view/core.hpp"

namespace settings {

/// A group that is drawn, with the rows it draws.
using DrawnGroup = std::pair<const SettingGroup*, std::vector<Row>>;

/// The rows a group draws: with the filter on, the changed rows and changed nested rows, flat.
std::vector<Row> drawnRows(view::Context& c, const SettingGroup& group, const state::AppSettings& settings,
                           bool modifiedOnly);

/// The page's groups that are drawn, each with its rows; none without the settings.
std::vector<DrawnGroup> drawnGroups(view::Context& c, const SettingPageDef& page, bool modifiedOnly);

/// A group's block: its section head when it has a title, and its rows (boxed in a card when it asks for one, with
/// its preview on top unless the filter is on). `highlighted` names the row the window points at, if any.
view::View settingsGroupBlock(view::Context& c, const SettingGroup& group, const std::vector<Row>& rows,
                              const std::string& highlighted, bool modifiedOnly, const RowHandles& handles);

/// A subpage: the button back, its heading and subtitle, and what its builder makes.
view::View settingsSubpageView(view::Context& c, const kit::SettingsSubpage& subpage, view::Action onBack);

}  // namespace settings
