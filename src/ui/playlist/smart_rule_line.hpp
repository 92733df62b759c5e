// One rule's line in the smart-playlist editor: the field and operator boxes, the value with its example and unit
// (a genre's field suggests the library's genres), and a button that removes the rule. It shows the rule it is given
// and calls back; the editor keeps the rules. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smart/rules.hpp"
#include "ui/fx/suggestions.hpp"
#include "view/core.hpp"
#include "view/text_field.hpp"

namespace ui::playlist {

/// One rule being edited; keeps its identity across rebuilds by its key.
struct EditedRule {
  std::uint64_t key = 0;
  smart::SmartField field = smart::SmartField::genre;
  smart::SmartOp op = smart::SmartOp::equals;
  std::shared_ptr<view::TextController> value = std::make_shared<view::TextController>();
  std::shared_ptr<fx::InputFocus> focus = std::make_shared<fx::InputFocus>();
};

/// What a rule's line does to its rule.
struct RuleLineActions {
  /// Changes the rule's field or operator (and clears a value the operator takes none of).
  std::function<void(const std::function<void(EditedRule&)>&)> edit;
  /// A value typed in.
  view::Action typed;
  /// A value picked from the suggestions, already in the field.
  view::Action picked;
  /// Removes the rule; none while it is the only one.
  view::Action remove;
};

view::View smartRuleLine(view::Context& c, const EditedRule& rule, const std::vector<std::string>& genres,
                         RuleLineActions actions);

}  // namespace ui::playlist
