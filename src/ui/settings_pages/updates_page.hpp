// The Updates page: the status card with the running version, what the updater is doing and the action that fits,
// the automatic-updates switch, and the release notes, newest first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/settings_kit/controls.hpp"
#include "ui/settings_model/registry.hpp"
#include "view/core.hpp"

namespace settings_pages {

/// When the feed was last read, in local time: "Not yet", "Today, 09:07", "Yesterday, 23:59" or "5 Mar 2025, 09:07".
std::string checkedAt(std::optional<std::int64_t> msSinceEpoch, std::int64_t nowMs);

/// Dates read month first ("March 5, 2024") where the locale's region is the United States.
bool monthFirstDates();

/// A small label chip.
struct KitBadge {
  std::string label;
  kit::KitTone tone = kit::KitTone::neutral;
  view::View build(view::Context& context) const;
};

/// The running version, the updater's state in words and its one action.
struct UpdateStatusCard {
  view::View build(view::Context& context) const;
};

/// The release notes: the service's while it offers an update, else the program's own.
struct WhatsNewPanel {
  std::shared_ptr<view::StateBase> createState() const;
};

settings::SettingPageDef updatesPage(const settings::SettingsFacts& facts);

}  // namespace settings_pages
