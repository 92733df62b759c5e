/*
 * Gathers what a settings row shows and passes it to the kit's row. SettingRowView::build watches
 * the settings, lets a row with its own panel draw itself, and otherwise collects notices, the
 * blocked note and child rows before it asks controlOf for the editing control. Child rows are
 * SettingRowView values again, so nesting recurses through the same build. Callbacks hold copies
 * of the row and a shared pointer to the settings, because they run after the build has returned;
 * a write shows once the changed settings cause another build.
 */
#include "ui/settings/row_view.hpp"

#include <cmath>

#include "ui/fx/menu.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/row_controls.hpp"
#include "ui/settings_kit/seg.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace settings {

using view::Box;
using view::View;

namespace {

constexpr double kSwitchWidth = 36;
constexpr double kStepperWidth = 168;
constexpr double kSelectWidth = 220;
constexpr double kFactMaxWidth = 280;
constexpr double kSegHeight = 28;
constexpr view::Color kHighlight = 0x1A7C5CFF;
constexpr base::Duration kHighlightFade{300};

/// The description shown: the live one, a choice's current option's, else the fixed one.
std::string descriptionOf(view::Context& context, const Row& row, const state::AppSettings& settings) {
  const auto& info = row.info();
  if (info.liveDescription) {
    if (auto live = info.liveDescription(context)) return *live;
  }
  // Cards are left out because each card already carries its own option's description. A live
  // description that returns nothing also falls through to here, and then to the fixed text.
  if (const auto* choice = row.choice(); choice && choice->kind() != RowKind::cards) {
    if (auto current = choice->currentDescription(settings)) return *current;
  }
  return info.description;
}

// The parts a row kind can fill: a control with its width, wider content for below the title, and
// a second form of the same choice. Kinds leave the fields they don't use empty, and build passes
// them on as they are.
struct Control {
  View control;
  std::optional<double> width;
  View below;
  View narrowSelect;
};

// Needs a choice row, since the label is read through row.choice() unchecked. Without a width the
// select has no fixed size, yet its menu still opens at least kSelectWidth wide.
View selectFor(const Row& row, const std::shared_ptr<state::AppSettings>& settings, std::optional<double> width) {
  return kit::KitSelect{
      .label = row.choice()->currentLabel(*settings),
      .onTap = [row, settings](view::Context& at) { openSettingMenu(at, row, settings, kSelectWidth); },
      .title = row.title(),
      .width = width};
}

// Tries the row kinds one after another and returns at the first match; a row of no known kind
// gets an empty Control. Drawing reads the current value from the settings, and the callbacks
// write through the setter of the row.
Control controlOf(view::Context& context, const Row& row, const std::shared_ptr<state::AppSettings>& settings) {
  if (const auto* toggle = row.as<SwitchRow>()) {
    // Copied out because toggle points at data reached through the row, while the callback can run
    // long after this call. The setter returns a task, which has to be spawned to run.
    auto set = toggle->set;
    return {.control = kit::KitSwitch{.value = toggle->get(*settings),
                                      .onChange = [set, settings](bool on) { base::spawn(set(*settings, on)); },
                                      .label = row.title()},
            .width = kSwitchWidth};
  }
  if (const auto* number = row.as<NumberRow>()) {
    auto set = number->set;
    return {.control = kit::KitStepper{.title = row.title(),
                                       .value = number->get(*settings),
                                       .minimum = number->minimum,
                                       .maximum = number->maximum,
                                       .step = number->step,
                                       .unit = number->unit,
                                       .decimals = number->decimals,
                                       .onChange = [set, settings](double v) { base::spawn(set(*settings, v)); }},
            .width = kStepperWidth};
  }
  if (const auto* choice = row.choice()) {
    const auto options = choice->options();
    // Options are marked by comparing their position with this index, so an index that fits no
    // option leaves them all unselected.
    const auto current = choice->currentIndex(*settings);
    switch (choice->kind()) {
      case RowKind::drop:
        return {.control = selectFor(row, settings, kSelectWidth), .width = kSelectWidth};
      case RowKind::seg: {
        kit::KitSegLayout seg{.label = row.title(), .height = kSegHeight, .fontSize = 12.5};
        std::vector<std::pair<std::string, bool>> labels;
        for (std::size_t i = 0; i < options.size(); ++i) {
          // Collects each label and whether it has an icon, the input from which kitSegWidth works
          // out the width the segments need.
          labels.emplace_back(options[i].label, options[i].icon.has_value());
          seg.segments.push_back({.label = options[i].label,
                                  .icon = options[i].icon,
                                  .selected = current == i,
                                  .onTap = [row, settings, i] { row.choice()->pickIndex(*settings, i); }});
        }
        // Segmented rows also get a select over the same options, without a width, as the form to
        // use when the segments don't fit.
        return {.control = seg, .width = kit::kitSegWidth(labels), .narrowSelect = selectFor(row, settings, {})};
      }
      case RowKind::cards: {
        std::vector<View> cards;
        cards.reserve(options.size());
        for (std::size_t i = 0; i < options.size(); ++i) {
          cards.push_back(kit::KitChoiceCard{.selected = current == i,
                                             .onTap = [row, settings, i] { row.choice()->pickIndex(*settings, i); },
                                             .label = options[i].label,
                                             .description = options[i].description,
                                             .picture = options[i].picture});
        }
        // Cards go below the title instead of beside it, with the row's title as the name of the
        // group. One or two options get a minimum card width of 220, three or more get 170.
        return {.below = view::Semantics{
                    .role = view::Role::group,
                    .label = row.title(),
                    .child = kit::KitCardGrid{
                        .children = cards, .minCardWidth = options.size() <= 2 ? 220.0 : 170.0, .gap = 10}}};
      }
    }
  }
  if (const auto* fact = row.as<FactRow>()) {
    const auto text = fact->fact ? fact->fact(context) : std::string();
    const auto style = kit::kitStyle(12.5, {.color = 0xFF9A9AA6});
    // Fits the column to the text, rounded up with one unit to spare: a measured 131.2 gives 133,
    // while 300 is cut to 280 and the text then wraps to a second line or ends in an ellipsis.
    const double width = std::min(std::ceil(kit::kitTextWidth(text, style)) + 1, kFactMaxWidth);
    return {.control = view::Text{text, style, {.maxLines = 2, .ellipsis = true, .align = view::TextAlign::end}},
            .width = width};
  }
  if (const auto* control = row.as<ControlRow>()) {
    return {.control = control->control ? control->control(context) : View()};
  }
  if (const auto* compound = row.as<CompoundRow>()) {
    return {.below = compound->control ? compound->control(context) : View()};
  }
  return {};
}

// Goes by the kind of row and not by whether its value is changed, so the answer stays the same
// when a value is edited or reset. Fact and plain control rows have no slot.
bool keepsResetSlot(const Row& row) {
  return row.as<NumberRow>() || row.as<SwitchRow>() || row.choice() || row.as<CompoundRow>();
}

}  // namespace

std::string resetTip(const Row& row) {
  if (const auto* toggle = row.as<SwitchRow>()) return std::string("Reset to ") + (toggle->defaultValue ? "on" : "off");
  if (const auto* number = row.as<NumberRow>()) {
    auto tip = "Reset to " + number->format(number->defaultValue);
    if (!number->unit.empty()) tip += " " + number->unit;
    return tip;
  }
  if (const auto* choice = row.choice()) return "Reset to " + choice->defaultLabel();
  // Joins the defaults of those parts that are choices and skips the others: defaults "A" and "B"
  // give "Reset to A · B". With no choice among the parts the tip is empty.
  if (row.as<CompoundRow>()) {
    std::string joined;
    for (const auto& part : row.parts()) {
      if (const auto* choice = part.choice()) {
        if (!joined.empty()) joined += " · ";
        joined += choice->defaultLabel();
      }
    }
    return joined.empty() ? std::string() : "Reset to " + joined;
  }
  return {};
}

void openSettingMenu(view::Context& context, const Row& row, std::shared_ptr<state::AppSettings> settings,
                     double width) {
  const auto* choice = row.choice();
  // Does nothing for a row that is not a choice or when the settings are missing.
  if (!choice || !settings) return;
  const auto current = choice->currentIndex(*settings);
  const auto fallback = choice->defaultIndex();
  const auto options = choice->options();
  std::vector<fx::FxMenuEntry> entries;
  // The index is what a tap hands to pickIndex, so the entries have to keep the order of
  // choice->options(); sorting or filtering them here would store the wrong option.
  for (std::size_t i = 0; i < options.size(); ++i) {
    const auto& option = options[i];
    entries.push_back(
        {.label = option.label + (fallback == i ? "  · default" : ""),
         .leading = fx::FxMenuRadio{.selected = current == i},
         .trailing = option.swatch ? View(Box{.width = 14, .height = 14, .fill = *option.swatch, .radius = 4}) : View(),
         .onTap = [row, settings, i] { row.choice()->pickIndex(*settings, i); }});
  }
  base::spawn(fx::showFxMenuBelow(context, std::move(entries), fx::MenuAlign::bottomRight, {.minWidth = width}));
}

View SettingRowView::build(view::Context& context) const {
  auto settings = context.watchService<state::AppSettings>();
  if (!settings || !row) return View();
  // A panel replaces the whole row, including notices, reset and children. The highlight is
  // painted here because KitRow, which otherwise receives it, is not used.
  if (auto panel = row.panel()) {
    return view::AnimatedBox{
        .box = Box{.fill = highlighted ? kHighlight : view::Color::transparent, .child = panel(context)},
        .duration = kHighlightFade};
  }
  const auto& info = row.info();
  const bool modified = row.isModified(*settings);

  std::vector<View> notices;
  for (const auto& notice : info.notices) {
    // A notice without a test of its own is shown in all cases.
    if (!notice.shown || notice.shown(context))
      notices.push_back(kit::KitNotice{.text = notice.text, .icon = notice.icon});
  }

  View blocked;
  if (info.blocked) {
    if (auto block = info.blocked(*settings)) {
      view::Action link;
      if (block->action) {
        // block ends with this scope, so the link keeps its own copy of the action. A block
        // without an action gets an empty link.
        auto action = block->action;
        link = [action, settings] { base::spawn(action(*settings)); };
      }
      blocked = kit::KitBlocked{.text = block->reason, .linkLabel = block->actionLabel, .onLink = link};
    }
  }

  std::vector<View> children;
  if (nested) {
    for (const auto& child : info.children) {
      if (child.info().shown && !child.info().shown(context)) continue;
      // Children compare their own key with the highlighted one and pass it further down, so a row
      // at any depth can be found. The check for an empty key keeps "nothing highlighted" from
      // matching a row whose key is empty.
      View drawn = SettingRowView{.row = child,
                                  .highlighted = !highlightedKey.empty() && child.key() == highlightedKey,
                                  .highlightedKey = highlightedKey,
                                  .handles = handles,
                                  .density = kit::KitDensity::well,
                                  .nested = true};
      drawn = drawn.keyed(view::Key(child.key()));
      // The handle finder is optional here; without it rows are drawn but can't be scrolled to.
      if (handles) drawn = drawn.withHandle(handles(child.key()));
      children.push_back(drawn);
    }
  }

  auto control = controlOf(context, row, settings);
  view::Action reset;
  // An unchanged row gets an empty action. The copy of the row keeps the action from referring
  // back to this view value.
  if (modified) reset = [r = row, settings] { r.reset(*settings); };
  const auto description = descriptionOf(context, row, *settings);
  // A density from the caller wins, as child rows do with the well density. Otherwise a
  // description or a notice makes the row normal; a blocked note alone leaves it compact.
  const auto density =
      this->density ? *this->density
                    : (!description.empty() || !notices.empty() ? kit::KitDensity::normal : kit::KitDensity::compact);
  View drawn = kit::KitRow{.title = info.title,
                           .description = description,
                           .modified = modified,
                           .notices = notices,
                           .onReset = reset,
                           .resetTooltip = resetTip(row),
                           .control = control.control,
                           .controlWidth = control.control ? control.width : std::nullopt,
                           .density = density,
                           .blockedNote = blocked,
                           .highlighted = highlighted,
                           .below = control.below,
                           .compound = row.as<CompoundRow>() != nullptr,
                           .narrowSelect = control.narrowSelect,
                           .keepsResetSlot = keepsResetSlot(row),
                           .hasWell = !children.empty()};
  // The list is also empty when nested is off, and the row then stands without a well. When
  // childrenOn is false the children are still drawn, in a well marked as off.
  if (children.empty()) return drawn;
  return view::Column{.children = {drawn, kit::KitWell{.off = !row.childrenOn(*settings), .children = children}},
                      .cross = view::CrossAxis::stretch,
                      .shrink = true};
}

}  // namespace settings
