// The dialog in which a KZ Server's owner makes one show or hide rule by searching the server's library: the
// effect, what to match by, a search with the last one winning, and the result picked with the pointer or keys.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "backends/kzserver/access.hpp"
#include "base/task.hpp"
#include "view/core.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace ui::kzserver {

/// Searches wait this long after the last edit.
inline constexpr base::Duration kKzRuleSearchDelay{250};

struct KzRulePicker {
  std::shared_ptr<backends::kzserver::KzServerBackend> server;
  /// The rules of the access being edited: their items are offered but cannot be picked again.
  std::vector<backends::kzserver::KzAccessRule> rules;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the picker as a kit dialog; ends with the rule made, none when it was cancelled or dismissed.
base::Task<std::optional<backends::kzserver::KzAccessRule>> showKzRulePicker(
    view::Context& context, std::shared_ptr<backends::kzserver::KzServerBackend> server,
    std::vector<backends::kzserver::KzAccessRule> rules);

}  // namespace ui::kzserver
