// The pieces of the settings window's navigation column: the search field with its clear button, the All/Modified
// filter, a page's entry with its count of changes, the entry of a titled group under the current page, and the
// search's results. They show what they are given and call back; the window keeps the state. UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/settings_model/registry.hpp"
#include "view/core.hpp"
#include "view/text_field.hpp"

namespace settings {

/// The search field. Escape clears a query before the window hears it; Enter submits.
view::View settingsSearchField(std::shared_ptr<view::TextController> field, const view::Handle<>& handle, bool hasQuery,
                               std::function<void()> onSubmit, view::Action onClear);

/// The All/Modified filter, the second with the count of changed settings when there are any.
view::View settingsFilter(bool modifiedOnly, int changed, std::function<void(bool modifiedOnly)> choose);

/// A page's entry: its icon, title and count of changes; dimmed when the filter finds nothing changed on it.
view::View settingsPageEntry(const SettingPageDef& page, bool current, int changed, bool dimmed, view::Action onTap);

/// The entry of a titled group of the current page, indented under the page's.
view::View settingsSectionEntry(const std::string& title, bool on, view::Action onTap);

/// The rows the query found, each with its page and group; a line that says so when none.
view::View settingsResults(const std::vector<SettingHit>& hits, const std::string& query,
                           std::function<void(std::size_t)> onPick);

}  // namespace settings
