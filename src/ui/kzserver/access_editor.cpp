/*
 * Draws the controls for one access and keeps no state of its own. A change copies the access the
 * editor was built with, alters the copy and hands the whole of it to onChanged; the owner has to
 * build the editor again with that value before the change is seen. Rule edits work the same way,
 * through helpers that return a new list. Adding a rule is the one path that waits, first for the
 * picker and then for the merge into the access. Without onChanged, or when disabled, changes from
 * the controls are dropped or their actions left empty.
 */
#include "ui/kzserver/access_editor.hpp"

#include <optional>

#include "backends/kzserver/kz_server_backend.hpp"
#include "theme/fx_theme.hpp"
#include "ui/kzserver/rule_picker.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/seg.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace ui::kzserver {

using backends::kzserver::KzWrite;
using view::Box;
using view::Color;
using view::View;

namespace {

constexpr double kSectionGap = 28;
constexpr double kRuleRowHeight = 60;
constexpr double kRemoveSize = 40;
constexpr base::Duration kHoverMotion{120};
constexpr Color kChipFill = 0xFF2A2930;
constexpr Color kChipHover = 0xFF35333C;

/// The rules with the one at `index` turned to the other effect.
std::vector<KzAccessRule> flipped(std::vector<KzAccessRule> rules, std::size_t index) {
  // The index has to lie inside the list; it is not checked. The list is taken by value, so the
  // caller's stays as it was, and the rule keeps its place.
  rules[index].show = !rules[index].show;
  return rules;
}

// Rules after the removed one move up by one, so an index taken before the call no longer fits the
// result. The index must be below the size.
std::vector<KzAccessRule> removed(std::vector<KzAccessRule> rules, std::size_t index) {
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
  return rules;
}

/// The rules with `added` at the end, and no other rule for its item: an access never holds two for one item.
std::vector<KzAccessRule> withRule(const std::vector<KzAccessRule>& rules, const KzAccessRule& added) {
  // With a Show rule for A and a Hide rule for B, adding a Hide rule for A gives B then A, both
  // Hide: the old rule for A is dropped and the new one goes last, not into the old place.
  std::vector<KzAccessRule> out;
  for (const auto& rule : rules)
    if (!rule.sameItem(added)) out.push_back(rule);
  out.push_back(added);
  return out;
}

// Waits for the picker, then merges the answer into the access that was current when the picker
// opened. No answer means the picker was left without a choice, and then nothing is reported.
base::Task<> addRule(base::Task<std::optional<KzAccessRule>> picked, KzAccess access,
                     std::function<void(KzAccess)> changed) {
  const auto rule = co_await std::move(picked);
  if (!rule || !changed) co_return;
  changed(access.copyWith({.rules = withRule(access.rules, *rule)}));
}

View section(std::string title, std::string explanation, View group) {
  return view::Column{.children = {kit::KitFieldLabel{.label = std::move(title)},
                                   kit::KitHelper{.text = std::move(explanation)}, view::Gap{10}, std::move(group)},
                      .cross = view::CrossAxis::stretch,
                      .shrink = true};
}

/// The Show or Hide chip of a rule row; pressing it turns the rule to the other effect.
View effectChip(bool show, view::Action onFlip) {
  const std::string word = show ? "Show" : "Hide";
  // Says both the state and what a press does, for example "Show: tap to hide it instead", since
  // the visible word alone reads like a plain label.
  const std::string label = word + ": tap to " + (show ? "hide" : "show") + " it instead";
  const auto style = kit::kitStyle(12.5, {.color = kit::kInk, .weight = 600});
  return kit::KitPressable{
      .onTap = std::move(onFlip),
      .builder = [show, word, style](view::Context&, bool hovered) -> View {
        // A radius of 999 is far beyond half the height of 28, which gives fully rounded ends; the
        // focus ring below uses the same radius to follow them.
        return view::AnimatedBox{
            .box = Box{.height = 28,
                       .padding = {10, 0, 12, 0},
                       .fill = hovered ? kChipHover : kChipFill,
                       .radius = 999,
                       .child = view::Row{.children = {fx::FxIcon{.icon = fx::namedIcon(show ? "eye" : "eye-off"),
                                                                  .size = 14,
                                                                  .color = kit::kInk},
                                                       view::Gap{6}, view::Text{word, style}},
                                          .cross = view::CrossAxis::center,
                                          .shrink = true}},
            .duration = kHoverMotion};
      },
      .ringRadius = 999,
      .label = label};
}

/// One rule: its effect chip, its name over its kind, and the cross that removes it.
struct RuleRow {
  KzAccessRule rule;
  // When false, both the chip and the cross get an empty action, while the row stays in view with
  // its texts.
  bool enabled = true;
  view::Action onFlip;
  view::Action onRemove;

  View build(view::Context&) const {
    // Goes into the label of the remove button, as in "Remove rule: hide Jazz", so that the
    // crosses of several rows can be told apart by ear.
    const std::string effect = rule.show ? "show" : "hide";
    return Box{.minHeight = kRuleRowHeight,
               .padding = {12, 8, 10, 8},
               .child = view::Row{
                   .children = {effectChip(rule.show, enabled ? onFlip : view::Action()), view::Gap{12},
                                view::Expanded{
                                    .child = view::Column{.children = {view::Text{rule.name,
                                                                                  kit::kitStyle(14, {.color = kit::kInk,
                                                                                                     .weight = 500}),
                                                                                  {.ellipsis = true, .wrap = false}},
                                                                       view::Gap{2}, view::Text{std::string(backends::kzserver::labelOf(rule.kind)), kit::kitDesc()}},
                                                          .cross = view::CrossAxis::start,
                                                          .shrink = true}},
                                view::Gap{8},
                                IconButton{.icon = fx::namedIcon("x"),
                                           .label = "Remove rule: " + effect + " " + rule.name,
                                           .onTap = enabled ? onRemove : view::Action(),
                                           .size = kRemoveSize}},
                   .cross = view::CrossAxis::center}};
  }
};

/// The key that keeps a rule's row with its rule when rows before it go.
std::string rowKey(const KzAccessRule& rule) {
  // The kind is part of the key because items of two kinds may share an id. The effect is left
  // out, so flipping a rule keeps its row. Keys stay distinct as long as the access holds one rule
  // per item.
  return std::string(backends::kzserver::wireOf(rule.kind)) + ":" + rule.id;
}

}  // namespace

// The builder runs after this call, so it captures copies of the icon and size instead of the
// button itself. The label serves as the tooltip too, because the icon shows no words.
View IconButton::build(view::Context&) const {
  const fx::FxIconData shape = icon;
  const double side = size;
  return kit::KitPressable{
      .onTap = onTap,
      .builder = [shape, side](view::Context&, bool hovered) -> View {
        // The corner follows the size: a button of 40 gets a radius of 10 and one of 28 gets 7.
        // The same test is repeated for the focus ring and has to be changed along with this one,
        // or the ring will not fit the fill.
        return view::AnimatedBox{
            .box = Box{.width = side,
                       .height = side,
                       .align = view::Alignment::center(),
                       .fill = hovered ? Color(kit::kInk).withOpacity(0.06) : Color::transparent,
                       .radius = side > 30 ? 10.0 : 7.0,
                       .child = fx::FxIcon{.icon = shape, .size = 16, .color = hovered ? kit::kInk : kit::kDescInk}},
            .duration = kHoverMotion};
      },
      .ringRadius = size > 30 ? 10.0 : 7.0,
      .label = label,
      .tooltip = label};
}

IconButton kzChipIconButton(fx::FxIconData icon, std::string label, view::Action onTap) {
  // At 28 the button is as tall as an effect chip and falls under the limit of 30 that picks the
  // smaller corner.
  return IconButton{.icon = std::move(icon), .label = std::move(label), .onTap = std::move(onTap), .size = 28};
}

View KzAccessEditor::build(view::Context& context) const {
  // The callbacks below run after this build has returned, so they work on copies and do not refer
  // back to the editor.
  const auto current = access;
  const auto changed = onChanged;
  // Both are needed: the owner's permission and someone to report to. The test also guards the
  // call to changed in report, which would throw on an empty function.
  const bool on = enabled && static_cast<bool>(onChanged);
  // The one way out for the controls that act at once. Each passes just the field it changes, and
  // the rest comes from the access this build was made with.
  auto report = [current, changed, on](backends::kzserver::KzAccessChanges changes) {
    if (on) changed(current.copyWith(std::move(changes)));
  };
  // Makes a switch's handler from a pointer to the field it sets, so one helper serves the delete
  // and both download switches. When off it returns an empty function, which leaves the switch
  // without a handler.
  auto toggle = [on, report](auto field) -> std::function<void(bool)> {
    if (!on) return {};
    return [report, field](bool value) {
      backends::kzserver::KzAccessChanges changes;
      changes.*field = value;
      report(std::move(changes));
    };
  };

  std::vector<kit::KitSegOption<KzWrite>> writes;
  // The order here is the order of the segments, from no editing to editing anything.
  for (const auto write : {KzWrite::none, KzWrite::missing, KzWrite::anything})
    writes.push_back({.value = write, .label = std::string(backends::kzserver::labelOf(write))});
  // The control stays pressable while the editor is disabled; its choice is then ignored.
  const View trackInfo = kit::KitDialogGroup{
      .rows = {
          kit::KitDialogRow{
              .label = "Edit",
              .trailing = kit::KitSeg<KzWrite>{.options = writes,
                                               .value = access.write,
                                               .onChange = [report](KzWrite write) { report({.write = write}); },
                                               .label = "Edit",
                                               .height = 30,
                                               .fontSize = 13}},
          kit::KitDialogRow{.label = "Delete",
                            .trailing = kit::KitSwitch{.value = access.remove,
                                                       .onChange = toggle(&backends::kzserver::KzAccessChanges::remove),
                                                       .label = "Delete"}}}};
  const View copies = kit::KitDialogGroup{
      .rows = {kit::KitDialogRow{
                   .label = "Download for offline listening",
                   .second = "Kept inside Kestrune",
                   .trailing = kit::KitSwitch{.value = access.downloadOffline,
                                              .onChange = toggle(&backends::kzserver::KzAccessChanges::downloadOffline),
                                              .label = "Download for offline listening"}},
               kit::KitDialogRow{
                   .label = "Save the files",
                   .second = "A copy that\u2019s theirs to keep",
                   .trailing = kit::KitSwitch{.value = access.downloadFile,
                                              .onChange = toggle(&backends::kzserver::KzAccessChanges::downloadFile),
                                              .label = "Save the files"}}}};

  std::vector<View> ruleRows;
  // Tests both lists. With none but unknown rules the access is still limited, and "Your whole
  // library" would be untrue.
  if (access.rules.empty() && access.unknownRules.empty())
    ruleRows.push_back(kit::KitDialogRow{.label = "Your whole library", .second = "No rules yet"});
  for (std::size_t i = 0; i < access.rules.size(); ++i) {
    ruleRows.push_back(View(RuleRow{.rule = access.rules[i],
                                    .enabled = on,
                                    .onFlip = [report, current, i] { report({.rules = flipped(current.rules, i)}); },
                                    .onRemove = [report, current, i] { report({.rules = removed(current.rules, i)}); }})
                           .keyed(rowKey(access.rules[i])));
  }
  if (const auto unknown = access.unknownRules.size(); unknown > 0)
    ruleRows.push_back(kit::KitDialogRow{.label = unknown == 1
                                                      ? "1 rule this app can\u2019t show"
                                                      : std::to_string(unknown) + " rules this app can\u2019t show",
                                         .second = "Kept as they are"});
  // Stays empty when the editor is off, so the action below the rules has nothing to run.
  view::Action add;
  if (on) {
    const auto ref = view::ContextRef(context);
    const auto server = this->server;
    // The picker opens over this editor, so the context is fetched at the press and the press is
    // ignored if it is gone. The picker receives the present rules, and addRule receives the same
    // access to merge the answer into.
    add = [ref, server, current, changed] {
      if (auto* here = ref.get())
        base::spawn(addRule(showKzRulePicker(*here, server, current.rules), current, changed));
    };
  }
  const View seen = kit::KitDialogGroup{.rows = std::move(ruleRows),
                                        .action = kit::KitDialogAction{.label = "Add a rule", .onPress = add}};

  return view::Column{
      .children = {section("Track info", "Tags, artwork, lyrics and credits. Never the audio files themselves.",
                           trackInfo),
                   view::Gap{kSectionGap},
                   section(
                       "Copies",
                       "Neither is a lock: anyone who can play a track can copy it. These only close the easy ways.",
                       copies),
                   view::Gap{kSectionGap},
                   section("What they see",
                           "Hide rules take things away. Add a Show rule and they see only what matches. Where both "
                           "match, Hide wins.",
                           seen)},
      .cross = view::CrossAxis::stretch,
      .shrink = true};
}

}  // namespace ui::kzserver
