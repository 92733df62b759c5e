/*
 * Builds one rule's line anew from the rule handed in and keeps nothing between builds. A choice
 * in the field or operator menu goes out through `edit` as a function that changes the rule, while
 * typed text lands in the rule's own controller and `typed` only reports it. The text and the
 * focus live in objects the rule shares, so they outlast a rebuild of the line. The operator menu,
 * the hint, the unit and the kind of value field all follow from the rule's field and operator.
 */
#include "ui/playlist/smart_rule_line.hpp"

#include <utility>

#include "kz_core/enum_names.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/tag_field.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/playlist/smart_editor_controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "view/flex.hpp"

namespace ui::playlist {

using smart::SmartField;
using smart::SmartKind;
using smart::SmartOp;
using view::View;

namespace {

/// How a rule's line shares its width: the field and operator boxes, and the value.
constexpr int kBoxFlex = 3;
// The flexes split what the gaps and the remove button leave: of 300 units, each box gets 90 and
// the value 120.
constexpr int kValueFlex = 4;

/// The example in an empty value field.
std::string hintOf(SmartField field) {
  // A hint is only shown and is not written to the controller, so an untouched rule still has an
  // empty value. Fields without an example here get an empty hint.
  switch (field) {
    case SmartField::genre:
      return "Jazz";
    case SmartField::mood:
      return "Calm";
    case SmartField::releaseType:
      return "Live";
    case SmartField::year:
      return "1994";
    case SmartField::originalYear:
      return "1971";
    case SmartField::bpm:
      return "120";
    case SmartField::format:
      return "flac";
    case SmartField::artist:
      return "Nina Simone";
    case SmartField::composer:
      return "Johann Sebastian Bach";
    case SmartField::conductor:
      return "Herbert von Karajan";
    case SmartField::lyricist:
      return "Bernie Taupin";
    case SmartField::recordLabel:
      return "Blue Note";
    default:
      return "";
  }
}

/// The unit after a value.
std::string unitOf(SmartField field) {
  // Asked by field before the kind is looked at, so "bpm" wins over whatever unit the field's kind
  // would give.
  if (field == SmartField::bpm) return "bpm";
  switch (smart::kindOf(field)) {
    case SmartKind::stars:
      return "stars";
    case SmartKind::minutes:
      return "min";
    case SmartKind::date:
      return "days";
    default:
      return "";
  }
}

}  // namespace

View smartRuleLine(view::Context& c, const EditedRule& rule, const std::vector<std::string>& genres,
                   RuleLineActions actions) {
  // The menu callbacks below outlive this call, so they capture `change` by value and hold their
  // own copy of the function, not a reference into `actions`.
  const auto& change = actions.edit;
  std::vector<fx::FxMenuEntry> fields;
  const bool composers = fx::listsComposers(c);
  // The index into the name table is cast to the enum, so the names must stand in the enum's
  // order, from 0 and without gaps.
  for (std::size_t f = 0; f < kz::EnumNames<SmartField>::names.size(); ++f) {
    const auto field = static_cast<SmartField>(f);
    // The composer is offered only where composers are listed, but a rule that already uses it
    // keeps the entry, or its menu would show no current choice.
    if (field == SmartField::composer && !composers && rule.field != SmartField::composer) continue;
    fields.push_back(smartChoice(std::string(smart::labelOf(field)), field == rule.field, [change, field] {
      change([field](EditedRule& r) {
        r.field = field;
        // The operator is kept when the new field allows it and otherwise falls back to the
        // field's first one, so `opsOf` must not be empty for an offered field. The test for
        // `never` comes after this, because the fallback can change the operator.
        if (!smart::allows(field, r.op)) r.op = smart::opsOf(field).front();
        if (r.op == SmartOp::never) r.value->setText("");
      });
    }));
  }
  std::vector<fx::FxMenuEntry> ops;
  for (const auto op : smart::opsOf(rule.field))
    ops.push_back(smartChoice(std::string(smart::labelOf(op)), op == rule.op, [change, op] {
      change([op](EditedRule& r) {
        r.op = op;
        // Clearing here keeps an old value from lying hidden in a rule that takes none, and from
        // coming back when another operator is chosen. Other changes leave the text as it is.
        if (op == SmartOp::never) r.value->setText("");
      });
    }));
  std::vector<View> line = {
      view::Expanded{.flex = kBoxFlex,
                     .child = DropBox{.label = std::string(smart::labelOf(rule.field)),
                                      .name = "Field",
                                      .entries = [fields] { return fields; }}},
      view::Gap{8},
      view::Expanded{.flex = kBoxFlex,
                     .child = DropBox{.label = std::string(smart::labelOf(rule.op)),
                                      .name = "Operator",
                                      .entries = [ops] { return ops; }}},
  };
  if (rule.op != SmartOp::never) {
    line.push_back(view::Gap{8});
    const auto unit = unitOf(rule.field);
    View input = kit::KitInput{.controller = rule.value,
                               .hint = hintOf(rule.field),
                               .onChange = [typed = actions.typed](const std::string&) { typed(); },
                               .label = "Value",
                               .addon = unit.empty() ? View() : smartSuffix(c, unit),
                               .onFocusChange = [focus = rule.focus](bool on) { focus->set(on); }};
    // The plain input becomes the field inside the suggestions, and both use the rule's controller
    // and focus, so the list works on the very text being typed.
    if (rule.field == SmartField::genre)
      input = fx::FxSuggestions{.controller = rule.value,
                                .focus = rule.focus,
                                .items = genres,
                                .onPicked =
                                    [picked = actions.picked, value = rule.value](const std::string& chosen) {
                                      // The text is set before the cursor moves, since the new
                                      // position belongs to the new text: "Jazz" puts it at 4.
                                      // `picked` runs last and so finds the value already in the
                                      // controller.
                                      value->setText(chosen);
                                      value->moveTo(static_cast<int>(chosen.size()));
                                      picked();
                                    },
                                .field = input,
                                .keyOf = fx::tagKey};
    line.push_back(view::Expanded{.flex = kValueFlex, .child = input});
  } else {
    // The spacer takes the same flex as the value, so the two boxes keep their widths when the
    // operator changes to one without a value.
    line.push_back(view::Spacer{.flex = kValueFlex});
  }
  if (actions.remove) {
    line.push_back(view::Gap{6});
    line.push_back(fx::FxIconButton{.icon = fx::namedIcon("trash"),
                                    .onTap = actions.remove,
                                    .tooltip = "Remove rule",
                                    .box = kSmartControlHeight,
                                    .iconSize = 16});
  }
  return view::Row{.children = std::move(line), .cross = view::CrossAxis::center};
}

}  // namespace ui::playlist
