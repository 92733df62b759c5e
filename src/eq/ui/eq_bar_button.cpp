/*
 * Builds the bar's equalizer button, whose look and spoken label follow the controller and whose
 * tap opens the popover. The on flag and the label are selected together from the controller, and
 * the face keeps a copy of the flag to choose its colours. The finished view carries the popover's
 * anchor handle, which ties the button to EqPopover.
 */
#include "eq/ui/eq_bar_button.hpp"

#include <utility>

#include "base/task.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_window.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/icon.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"

namespace eq::ui {

namespace {

constexpr view::Color kLitFill = 0x1FEFFF3D;
constexpr view::Color kLitBorder = 0x73EFFF3D;
constexpr view::Color kHoverFill = 0x0FFFFFFF;

}  // namespace

std::string eqBarButtonLabel(const EqController& eq) {
  // Answers for the off state first, so the profile of the output in use is looked up only while
  // the equalizer is on.
  if (!eq.on()) return "Equalizer, off";
  return "Equalizer, on. " + eq.profileFor(eq.inUse().id)->preset;
}

view::View EqBarButton::build(view::Context& context) const {
  auto eq = context.service<EqController>();
  // Without a controller there is nothing to show, and selectService below is not reached.
  if (!eq) return view::View();
  // What the button shows of the controller: it rebuilds when that changes, not at every notice (a track change).
  const auto [on, label] =
      context.selectService<EqController>([](EqController& e) { return std::pair(e.on(), eqBarButtonLabel(e)); });
  // The second line of the tooltip appears only when the command has a hint to show.
  std::string tip = "Equalizer";
  if (auto hint = fx::commandHint(context, "playback.equalizer")) tip += "\nOn or off: " + *hint;
  return view::View(EqPress{.onTap = [] { base::spawn(EqPopover::open()); },
                            .face = [on](view::Context&, bool hovered, bool) -> view::View {
                              // Being on takes precedence over hovering, here and in the fill, so
                              // a lit button does not change colour under the pointer.
                              const auto ink = on ? eqLive : hovered ? eqInk : eqInkDim;
                              return view::AnimatedBox{
                                  .box = {.width = 36,
                                          .height = 36,
                                          .align = view::Alignment::center(),
                                          .fill = on        ? kLitFill
                                                  : hovered ? kHoverFill
                                                            : view::Color::transparent,
                                          .radius = 9,
                                          .border = {.width = on ? 1.0 : 0.0,
                                                     .color = on ? kLitBorder : view::Color::transparent},
                                          .child = fx::FxIcon{
                                              .icon = fx::namedIcon("sliders-vertical"), .size = 17, .color = ink}}};
                            },
                            .radius = 9,
                            .semanticLabel = label,
                            .tooltip = tip,
                            .ringInset = -2})
      .withHandle(EqPopover::anchor());
}

}  // namespace eq::ui
