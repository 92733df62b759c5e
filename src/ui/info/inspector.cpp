/*
 * Keeps track of which inspector row is open and lays out the frame that rows share. The editing
 * model changes its two optional fields and then notifies; rows reach it through InspectorScope,
 * rebuild, and compare the open field with their own. A row that has just closed asks
 * takeRefocus() whether to take the focus back. The text helpers turn a controller's raw text into
 * what a closed row shows, and the section and row builders line titles and values up on the same
 * left edge.
 */
#include "ui/info/inspector.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/tip.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::info {

namespace {

// Label width and gap add up to 108, the left edge of the values. InspectorSection indents its
// title by the same sum, so both move together.
constexpr double kLabelWidth = 96;
constexpr double kLabelGap = 12;
constexpr double kRowMinHeight = 34;
constexpr double kDot = 5;
// The area that takes the press is wider than the 5 wide dot, leaving 4 on each side of it.
constexpr double kDotTarget = 13;
constexpr double kSectionStrip = 20;

}  // namespace

// ---- the editing model ----

void InspectorEditing::begin(kz::MetadataField field) {
  // Opening the open row again must not notify, or the rows would rebuild for nothing.
  if (editing_ == field) return;
  editing_ = field;
  // While a row is open no refocus is pending; begin() and move() both clear it, which is why
  // close() need not.
  refocus_.reset();
  notifyListeners();
}

void InspectorEditing::end(kz::MetadataField field, bool refocus) {
  // A late call from a row that has already closed is ignored, so it can neither close the row
  // opened after it nor wipe a pending refocus.
  if (editing_ != field) return;
  editing_.reset();
  refocus_ = refocus ? std::optional(field) : std::nullopt;
  notifyListeners();
}

void InspectorEditing::move(kz::MetadataField field, bool backwards) {
  // The order is asked for at each move, so it follows the rows that are on screen now.
  const auto order = order_ ? order_() : std::vector<kz::MetadataField>{};
  const auto at = std::find(order.begin(), order.end(), field);
  std::optional<kz::MetadataField> target;
  if (at != order.end()) {
    // The index is signed, so going back from the first row gives -1 and fails the range check
    // instead of wrapping. In an order of three, going forward from index 2 gives 3, which is also
    // out of range, and the row closes.
    const auto index = at - order.begin() + (backwards ? -1 : 1);
    if (index >= 0 && index < static_cast<std::ptrdiff_t>(order.size())) target = order[static_cast<size_t>(index)];
  }
  if (target) {
    editing_ = target;
    refocus_.reset();
  } else {
    editing_.reset();
    refocus_ = field;
  }
  notifyListeners();
}

void InspectorEditing::close() {
  if (!editing_) return;
  editing_.reset();
  notifyListeners();
}

// Clears the target without notifying, because rows call this while they build.
bool InspectorEditing::takeRefocus(kz::MetadataField field) {
  if (refocus_ != field) return false;
  refocus_.reset();
  return true;
}

view::View InspectorScope::build(view::Context&) const {
  return view::ProvideService<InspectorEditing>{.service = editing, .child = child};
}

InspectorEditing& InspectorScope::of(view::Context& context) {
  auto model = context.watchService<InspectorEditing>();
  // Fails at once instead of leaving a row that looks editable but can never open.
  if (!model) throw std::logic_error("an inspector row outside an InspectorScope");
  return *model;
}

// ---- texts ----

std::string mixedText(int count) { return count <= 1 ? "Mixed" : "Mixed \u00B7 " + std::to_string(count) + " values"; }

std::pair<std::string, bool> shownValue(const std::string& text, bool mixed, int mixedCount,
                                        const std::string& emptyText) {
  // Text wins over mixed: the placeholder shows only when nothing is left after trimming. A blank
  // text with mixed set and a count of 3 gives "Mixed · 3 values" and true.
  std::string shown = base::text::trimmed(text);
  if (!shown.empty()) return {shown, false};
  return {mixed ? mixedText(mixedCount) : emptyText, true};
}

std::vector<std::string> listEntries(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text;
  while (true) {
    // For "rock; ;jazz" the pieces are "rock", a blank that is dropped, and "jazz". At the last
    // piece cut is npos, so substr takes all the rest and the loop ends.
    const auto cut = rest.find(kListSeparator);
    const auto piece = base::text::trim(rest.substr(0, cut));
    if (!piece.empty()) out.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

std::string breakablePath(const std::string& path) {
  std::string out;
  // The inserted space is three bytes in UTF-8, so the extra 16 hold five separators before the
  // string has to grow.
  out.reserve(path.size() + 16);
  // Going byte by byte is fine for UTF-8, as neither separator occurs inside a longer character.
  // The result is for display only, since it no longer equals the path.
  for (char c : path) {
    out += c;
    if (c == '/' || c == '\\') out += "\u200B";
  }
  return out;
}

// ---- section, row and change dot ----

view::View InspectorSection::build(view::Context&) const {
  std::vector<view::View> children;
  children.push_back(view::Box{.height = kSectionStrip,
                               .padding = {kLabelWidth + kLabelGap, 0, 0, 0},
                               .align = view::Alignment::centerLeft(),
                               .child = fx::FxLabel{title}});
  for (const auto& row : rows) children.push_back(row);
  return view::Column{.children = std::move(children), .cross = view::CrossAxis::stretch, .shrink = true};
}

namespace {

// Without onRevert the dot is only a mark: it takes no tap and is announced as text, "Title
// changed" instead of "Revert Title".
struct ChangeDot {
  std::string label;
  std::optional<std::string> tip;
  view::Action onRevert;

  view::View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    view::View dot =
        view::Box{.width = kDotTarget,
                  .height = kDotTarget,
                  .align = view::Alignment::center(),
                  .child = view::Box{.width = kDot, .height = kDot, .fill = fx.colors.accentSoft, .circle = true}};
    if (onRevert) dot = view::Tap{.onTap = onRevert, .child = dot};
    dot = view::Semantics{.role = onRevert ? view::Role::button : view::Role::text,
                          .label = onRevert ? "Revert " + label : label + " changed",
                          .tooltip = tip.value_or(""),
                          .onPress = onRevert,
                          .child = dot};
    if (tip) dot = fx::FxTip{.text = *tip, .side = fx::TipSide::top, .child = dot};
    return dot;
  }
};

}  // namespace

view::View InspectorRow::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<view::View> labelParts;
  if (changed) {
    // Dot and gap take 19 of the 96, so a changed row cuts its label sooner.
    labelParts.push_back(ChangeDot{label, revertTip, onRevert});
    labelParts.push_back(view::Gap{6});
  }
  labelParts.push_back(view::Flexible{
      .child = view::Text{label, fx.row.withSize(12.5).withColor(fx.colors.faint), {.maxLines = 1, .ellipsis = true}}});
  view::View labelColumn =
      view::Box{.width = kLabelWidth,
                .minHeight = kRowMinHeight,
                .align = view::Alignment::centerRight(),
                .child = view::Row{.children = std::move(labelParts), .main = view::MainAxis::end, .shrink = true}};
  std::vector<view::View> value{child};
  if (note) value.push_back(note);
  // The label box keeps a fixed height and the row aligns at the top, so the label stays beside
  // the first line when the value or its note grows.
  return view::Box{
      .minHeight = kRowMinHeight,
      .child = view::Row{.children = {view::Box{.height = kRowMinHeight, .child = labelColumn}, view::Gap{kLabelGap},
                                      view::Expanded{.child = view::Column{.children = std::move(value),
                                                                           .cross = view::CrossAxis::stretch,
                                                                           .shrink = true}}},
                         .cross = view::CrossAxis::start}};
}

}  // namespace ui::info
