/*
 * Converts numbers to text and back for an editable stepper, and builds the other small row
 * controls out of styled boxes, text and KitPressable. In the stepper, button presses and typed
 * entries meet in one place that snaps the number, reports it through onChange and rewrites the
 * field. The accepted value is not stored here: it returns from the owner in a new KitStepper, and
 * the field follows it while it has no focus. The select and the choice card copy themselves into
 * their builders, which can run again after build() has returned.
 */
#include "ui/settings_kit/row_controls.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "base/object.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace kit {

using view::Box;
using view::Insets;
using view::View;

namespace {

constexpr base::Duration kBorderMotion{150};
constexpr base::Duration kHoverMotion{120};
constexpr Color kGround = 0xFF0E0E12;
constexpr Color kAccent = 0xFF7C5CFF;
constexpr Color kRestBorder = 0xFF2C2C35;
constexpr Color kGrey = 0xFF85858F;
constexpr double kStepperWidth = 168;
constexpr double kStepperHeight = 34;

}  // namespace

// The number is printed with its fixed digits first and then trimmed as text. With two decimals,
// 2.5 becomes "2.50" and then "2.5", while 3 becomes "3.00", "3." and at last "3". A negative
// count of decimals is taken as 0.
std::string kitFormatNumber(double value, int decimals) {
  const int digits = std::max(decimals, 0);
  // Whatever the desktop's locale, the point is a point: the stepper reads its text back.
  std::string text = fmt::format("{:.{}f}", value, digits);
  // Only digits after a point may be trimmed; without this test a plain "100" would shrink to "1".
  if (digits > 0) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A small negative number rounds to a signed zero: -0.001 with two decimals gives "-0.00",
  // trimmed to "-0". This must come after the trimming, which produces that form, and before the
  // minus is replaced.
  if (text == "-0") text = "0";
  if (!text.empty() && text.front() == '-') text = "\u2212" + text.substr(1);
  return text;
}

// The grid is counted from zero, not from `minimum`, and the clamp comes last, so a bound that
// lies off the grid can still be reached. With step 5 and maximum 12, 13 rounds to 15 and is
// returned as 12. A step of 0 or less turns snapping off. `minimum` must not exceed `maximum`, as
// std::clamp requires.
double kitSnap(double value, double step, double minimum, double maximum) {
  const double snapped = step > 0 ? std::round(value / step) * step : value;
  return std::clamp(snapped, minimum, maximum);
}

// Works in two passes: the text is first reduced to ASCII digits, point and signs, then read by
// from_chars, which ignores the locale just as kitFormatNumber does. So "1,500" is read as 1500,
// and a stepper's own output with U+2212 reads back as a negative number.
std::optional<double> kitParseNumber(const std::string& text, const std::string& unit) {
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  // The unit goes before the scan, which would refuse its letters. Trailing spaces went first so
  // that the unit is really at the end: "12 px " becomes "12 px", then "12 ", and the scan drops
  // the last space.
  if (!unit.empty() && rest.ends_with(unit)) rest.remove_suffix(unit.size());
  std::string plain;
  for (std::size_t i = 0; i < rest.size();) {
    // U+2212 takes three bytes in UTF-8, so it is matched whole and before the single-byte test
    // below, which would refuse its first byte.
    if (rest.compare(i, 3, "\u2212") == 0) {
      plain += '-';
      i += 3;
      continue;
    }
    const char c = rest[i++];
    if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')
      plain += c;
    else if (c != ',' && c != ' ')
      return std::nullopt;  // letters and other marks make it no number, not a number hidden among them
  }
  const char* start = plain.data();
  const char* end = plain.data() + plain.size();
  // A leading plus is a number's sign, which from_chars does not take.
  if (start < end && *start == '+') {
    ++start;
    // After the plus is skipped, from_chars would accept "-5" out of "+-5", so a second sign is
    // refused here.
    if (start < end && (*start == '+' || *start == '-')) return std::nullopt;
  }
  double value = 0;
  const auto [stop, error] = std::from_chars(start, end, value);
  // The whole text has to be used up: "1-2" stops at the second sign and "1.2.3" at the second
  // point, and both give none. Empty text, a lone sign and a number too large for a double give
  // none as well.
  if (error != std::errc() || stop != end || start == end) return std::nullopt;
  return value;
}

namespace {

// Holds only what belongs to editing: the text controller and whether the field has the focus. The
// number itself is read from view() each time, so the owner has to pass the value from onChange
// back for the stepper to move on.
class KitStepperState final : public view::State<KitStepper> {
 protected:
  void init() override { controller_ = std::make_shared<view::TextController>(formatted(view().value)); }

  void updated(const KitStepper& previous) override {
    // A value changed elsewhere shows at once, unless the user is typing.
    if (previous.value != view().value && !focused_) controller_->setText(formatted(view().value));
  }

  View build(view::Context&) override {
    const auto& in = view();
    // The callbacks hold the state weakly, so they do not keep it alive, and a late call finds
    // nothing to act on. During a call `held` keeps the state alive, even if onChange removes the
    // stepper.
    auto weak = base::weakFrom(this);
    // A value on a bound turns the button toward that bound off; with range 0 to 100, 100 leaves
    // only the lower button working.
    const bool canLower = in.value > in.minimum;
    const bool canRaise = in.value < in.maximum;
    const auto figures = kitStyle(13, {.tabular = true});
    // The field is only as wide as its text, so the unit stands right behind the number and the
    // pair is centred between the buttons.
    std::vector<View> middle = {
        view::IntrinsicWidth{.child = view::TextField{.controller = controller_,
                                                      .style = figures,
                                                      .caretColor = kAccent,
                                                      .label = in.title,
                                                      .onSubmit =
                                                          [weak](const std::string&) {
                                                            if (auto held = weak.lock()) held->commit();
                                                          },
                                                      .onFocusChange =
                                                          [weak](bool focused) {
                                                            auto held = weak.lock();
                                                            if (!held) return;
                                                            // The flag is cleared before the commit, so that a
                                                            // value the owner sends back in answer is no longer
                                                            // held off by updated(). The same flag colours the
                                                            // border.
                                                            held->setState([&] { held->focused_ = focused; });
                                                            if (!focused) held->commit();
                                                          }}}};
    if (!in.unit.empty()) {
      middle.push_back(view::Gap{4});
      middle.push_back(view::Text{in.unit, kitStyle(12, {.color = kGrey}), {.wrap = false}});
    }
    return view::AnimatedBox{
        .box = Box{.width = kStepperWidth,
                   .height = kStepperHeight,
                   .fill = kGround,
                   .radius = 8,
                   .border = {1, focused_ ? kAccent : kRestBorder},
                   .child = view::Row{.children = {button("chevron-left", "Lower " + in.title, canLower,
                                                          [weak] {
                                                            // The value and step are read when the button is
                                                            // pressed, not when it was built. The sum may leave
                                                            // the range; set() brings it back.
                                                            if (auto held = weak.lock())
                                                              held->set(held->view().value - held->view().step);
                                                          }),
                                                   view::Expanded{.child = view::Row{.children = middle,
                                                                                     .main = view::MainAxis::center,
                                                                                     .cross = view::CrossAxis::center}},
                                                   button("chevron-right", "Raise " + in.title, canRaise,
                                                          [weak] {
                                                            if (auto held = weak.lock())
                                                              held->set(held->view().value + held->view().step);
                                                          })},
                                      .cross = view::CrossAxis::center}},
        .duration = kBorderMotion};
  }

 private:
  std::string formatted(double value) const { return kitFormatNumber(value, view().decimals); }

  // A disabled button gets an empty action, which is what KitPressable takes as disabled: it then
  // reports no hover and takes no key.
  static View button(const std::string& icon, const std::string& label, bool enabled, view::Action press) {
    return KitPressable{.onTap = enabled ? press : view::Action(),
                        .builder = [icon, enabled](view::Context&, bool hovered) -> View {
                          const Color ink = !enabled ? Color(0xFF4A4A56) : hovered ? Color(0xFFEDEDF1) : kGrey;
                          return Box{.width = 30,
                                     .height = 32,
                                     .align = view::Alignment::center(),
                                     .radius = 6,
                                     .child = fx::FxIcon{.icon = fx::namedIcon(icon), .size = 14, .color = ink}};
                        },
                        .ringRadius = 6,
                        .label = label};
  }

  // The field is rewritten here and not left to updated(), which acts only on a changed value. If
  // the value is 100, the maximum, and 103 is typed, the owner's value stays 100, yet the field
  // has to go back from "103" to "100". onChange is called even when the number is the same as
  // before.
  void set(double value) {
    const auto& in = view();
    const double next = kitSnap(value, in.step, in.minimum, in.maximum);
    if (in.onChange) in.onChange(next);
    // onChange may have taken the stepper off the page, so the field is touched only while still
    // mounted.
    if (mounted()) controller_->setText(formatted(next));
  }

  // Runs on Enter and again when the field loses the focus, so one entry can be reported twice.
  // Text that is no number is replaced by the current value and reported to nobody.
  void commit() {
    if (auto number = kitParseNumber(controller_->text(), view().unit)) {
      set(*number);
    } else {
      controller_->setText(formatted(view().value));
    }
  }

  std::shared_ptr<view::TextController> controller_;
  bool focused_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> KitStepper::createState() const { return std::make_shared<KitStepperState>(); }

View KitSelect::build(view::Context& context) const {
  const auto s = *this;
  std::function<void(view::Context&)> tap = onTap;
  // The tap is handed this select's own context, so that a menu opens under it; it fires only while mounted.
  view::Context* here = &context;
  // Without onTap the pressable gets an empty action and is disabled; wrapping an empty function
  // in the lambda would make it look enabled and fail when tapped.
  return KitPressable{
      .onTap = tap ? view::Action([tap, here] { tap(*here); }) : view::Action(),
      .builder = [s](view::Context&, bool hovered) -> View {
        return view::AnimatedBox{
            .box =
                Box{.width = s.width,
                    .height = 34,
                    .padding = Insets::horizontal(12),
                    .fill = kGround,
                    .radius = 8,
                    .border = {1, hovered ? Color(0xFF3C3C47) : kRestBorder},
                    .child =
                        view::Row{
                            .children = {view::Expanded{.child = view::Text{s.label, kitStyle(13), view::kSingleLine}},
                                         view::Gap{8},
                                         fx::FxIcon{.icon = fx::namedIcon("chevron-down"), .size = 14, .color = kGrey}},
                            .cross = view::CrossAxis::center}},
            .duration = kHoverMotion};
      },
      .ringRadius = 8,
      .label = s.title + ": " + s.label};
}

View KitChoiceCard::build(view::Context&) const {
  const auto c = *this;
  return KitPressable{
      .onTap = onTap,
      .builder = [c](view::Context& context, bool hovered) -> View {
        // The label is held to one line with an ellipsis, while the description may wrap and makes
        // the card taller.
        std::vector<View> text = {
            view::Text{c.label, kitStyle(13.5, {.weight = 500}), {.maxLines = 1, .ellipsis = true}}};
        if (!c.description.empty()) {
          text.push_back(view::Gap{3});
          text.push_back(view::Text{c.description, kitStyle(12.5, {.color = kDescInk, .height = 1.45})});
        }
        // Without a picture an empty box fills the frame, which keeps its height of 78, so cards
        // with and without one line up.
        View picture = c.picture ? c.picture(context, c.selected) : View(Box{});
        // Padding and border add up to 14 in both states, 12 + 2 when selected and 13 + 1
        // otherwise, so the content stays in place while the border thickens. `picked` below is
        // set even when false, which is why an unselected card is still read as a radio button.
        return view::AnimatedBox{
            .box =
                Box{.padding = Insets::all(c.selected ? 12.0 : 13.0),
                    .fill = c.selected ? Color(0x147C5CFF) : Color(0xFF15151A),
                    .radius = 11,
                    .border = {c.selected ? 2.0 : 1.0, c.selected ? kAccent
                                                       : hovered  ? Color(0xFF3C3C47)
                                                                  : Color(0xFF2C2C35)},
                    .child =
                        view::Column{
                            .children = {Box{.height = 78,
                                             .padding = Insets::all(9),
                                             .fill = 0xFF101015,
                                             .radius = 7,
                                             .border = {1, 0xFF23232B},
                                             .clip = true,
                                             .child = picture},
                                         view::Gap{12},
                                         view::Row{.children = {view::Expanded{
                                                                    .child = view::Column{.children = text,
                                                                                          .cross = view::CrossAxis::start,
                                                                                          .shrink = true}},
                                                                view::Gap{10}, KitRadio{.selected = c.selected}},
                                                   .cross = view::CrossAxis::start}},
                            .cross = view::CrossAxis::stretch,
                            .shrink = true}},
            .duration = kHoverMotion};
      },
      .ringRadius = 11,
      .label = label,
      .picked = selected};
}

View KitNotice::build(view::Context&) const {
  std::vector<View> content;
  if (icon) {
    content.push_back(fx::FxIcon{.icon = *icon, .size = 12, .color = 0xFFB4B4BE});
    content.push_back(view::Gap{5});
  }
  // Flexible lets a long text give way inside the pill, where it is held to a single line.
  content.push_back(
      view::Flexible{.child = view::Text{text, kitStyle(11, {.color = 0xFFB4B4BE, .weight = 500}), view::kSingleLine}});
  return Box{.height = 20,
             .padding = {icon ? 6.0 : 8.0, 0, 8, 0},
             .fill = 0xFF1F1F26,
             .radius = 999,
             .border = {1, 0xFF2C2C35},
             .child = view::Row{.children = content, .cross = view::CrossAxis::center, .shrink = true}};
}

View KitBlocked::build(view::Context&) const {
  std::vector<View> items = {view::Text{text, kitStyle(12, {.color = 0xFFC9BCFF, .height = 1.45})}};
  // The link needs both its label and its action; with either missing only the text is shown.
  if (!linkLabel.empty() && onLink) items.push_back(KitLink{.text = linkLabel, .onTap = onLink, .size = 12});
  return view::Wrap{.children = items, .spacing = 4, .runSpacing = 4, .crossAlign = 0.5};
}

View KitSectionHead::build(view::Context&) const {
  std::vector<View> titles = {
      view::Semantics{.role = view::Role::heading,
                      .label = title,
                      .child = view::Text{title, kitStyle(13, {.height = 1.35, .weight = 600})}}};
  if (!subtitle.empty()) {
    titles.push_back(view::Gap{3});
    titles.push_back(view::Text{subtitle, kitStyle(12.5, {.color = kDescInk, .height = 1.45})});
  }
  View block = view::Column{.children = titles, .cross = view::CrossAxis::start, .shrink = true};
  View content = block;
  if (trailing) {
    // The title block takes the spare width, which pushes the trailing view to the right edge,
    // level with the bottom of the block.
    content =
        view::Row{.children = {view::Expanded{.child = block}, view::Gap{16}, trailing}, .cross = view::CrossAxis::end};
  }
  return Box{.padding = {4, 0, 4, 10}, .child = content};
}

}  // namespace kit
