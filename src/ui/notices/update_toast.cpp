/*
 * Draws a toast for three of the updater's states: an update on offer, one being downloaded and
 * one ready to install. The state's `build()` reads the updater afresh each time and picks the
 * title, line, icon and lower row from what it finds, so the toast keeps no copy of the progress.
 * The one thing it remembers is a key of version and state that was dismissed. Pills start the
 * updater's own operations, and `UpdateBar` turns a percentage into a filled width.
 */
#include "ui/notices/update_toast.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kz_core/enum_names.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/fx/states.hpp"
#include "updates/updater.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::notices {

namespace {

using updates::UpdateState;

constexpr double kIconSize = 18;
// Fixed opaque colours, not taken from the theme, so the bar looks the same whatever theme is
// active.
constexpr view::Color kTrack = 0xFF28262E;
constexpr view::Color kFill = 0xFF7C4DFF;

/// A pill that runs one of the updater's operations.
view::View actionPill(const std::shared_ptr<updates::Updater>& updater, std::string label,
                      base::Task<> (updates::Updater::*operation)()) {
  // The operation comes in as a pointer to a member function, so one helper serves both updating
  // and restarting.
  return fx::FxPill{.label = std::move(label),
                    .onTap =
                        [weak = std::weak_ptr(updater), operation] {
                          // The pill does not keep the updater alive; a tap after it is gone does
                          // nothing. The operation returns a task, which is spawned because a tap
                          // handler cannot wait for it.
                          if (auto held = weak.lock()) base::spawn(((*held).*operation)());
                        },
                    .primary = true,
                    .height = 30,
                    .compact = true};
}

class UpdateToastState : public view::State<UpdateToast> {
 public:
  view::View build(view::Context& c) override {
    auto updater = c.watchService<updates::Updater>();
    // Without an updater, or in a state other than the three below, the toast is an empty box and
    // takes no room of its own.
    if (!updater) return view::Box{};
    const auto state = updater->state();
    if (state != UpdateState::available && state != UpdateState::downloading && state != UpdateState::downloaded)
      return view::Box{};
    const std::string version = updater->version().value_or("");
    // Dismissal counts for one version in one state. Closing the offer of a version still lets its
    // download and its ready notice appear, while the percentage is left out of the key so that a
    // dismissed download stays hidden as it advances.
    const std::string key = fmt::format("{}:{}", version, kz::nameOf(state));
    if (dismissed_ == key) return view::Box{};

    const auto& fx = theme::fxOf(c);
    std::string title, line;
    view::View icon = fx::FxIcon{.icon = fx::namedIcon("cloud"), .size = kIconSize, .color = fx.colors.accent};
    view::View below;
    // A pill hugs its label; the download bar takes the width.
    std::optional<view::Alignment> belowAlign = view::Alignment::centerLeft();
    // Each case sets `title`, `line` and `below`; the cloud icon and the left alignment hold
    // unless a case replaces them.
    switch (state) {
      case UpdateState::available:
        title = "Version " + version + " is available";
        line = "Automatic updates are off. Updating downloads it and restarts Kestrune.";
        below = actionPill(updater, "Update now", &updates::Updater::updateNow);
        break;
      case UpdateState::downloading:
        title = "Downloading version " + version;
        line = "Downloading in the background. You can keep listening.";
        icon = fx::FxSpinner{.size = 16};
        // With no alignment set, the row is not shrunk to its content and `Expanded` has a width
        // to share out between bar and number.
        belowAlign.reset();
        below = view::Row{.children = {view::Expanded{.child = UpdateBar{.percent = updater->percent()}}, view::Gap{10},
                                       view::Semantics{.role = view::Role::text,
                                                       .label = fmt::format("{} percent", updater->percent()),
                                                       .child = view::Text{fmt::format("{}%", updater->percent()),
                                                                           view::TextStyle{.family = "Geist Mono",
                                                                                           .size = 11,
                                                                                           .color = fx.colors.muted,
                                                                                           .features = {"tnum"}}}}},
                          .cross = view::CrossAxis::center};
        break;
      // Only `downloaded` gets here, as the test at the top has turned away the remaining states.
      // A state newly let through there needs its own case, or it would be announced as ready.
      default:
        title = "Version " + version + " is ready";
        line = updates::readyToInstallText(updater->appImage());
        below = actionPill(updater, "Restart now", &updates::Updater::restartNow);
        break;
    }
    // The line tells what the updater does while the user is elsewhere: readers say it as it comes and changes.
    const view::View words = view::Column{
        .children = {view::Semantics{
                         .role = view::Role::text,
                         .label = title,
                         .child =
                             view::Text{title, view::TextStyle{.size = 13.5, .weight = 600, .color = fx.colors.text}}},
                     view::Gap{3},
                     view::Semantics{
                         .role = view::Role::text,
                         .label = line,
                         .live = true,
                         .child = view::Text{line,
                                             view::TextStyle{.size = 12, .height = 1.4, .color = fx.colors.muted}}}},
        .cross = view::CrossAxis::start,
        .shrink = true};
    // The cross stores the key this build was drawn with, so it dismisses what the user saw even
    // if the updater has moved on since.
    const view::View head = view::Row{
        .children = {view::Box{
                         .width = 22, .padding = {0, 1, 0, 0}, .align = view::Alignment::topLeft(), .child = icon},
                     view::Gap{8}, view::Expanded{.child = words}, view::Gap{4},
                     fx::FxIconButton{.icon = fx::crossIcon(),
                                      .onTap = [this, key] { setState([&] { dismissed_ = key; }); },
                                      .tooltip = "Dismiss",
                                      .box = 26,
                                      .iconSize = 14}},
        .cross = view::CrossAxis::start};
    // The lower row's left padding of 30 is the icon's box of 22 plus the gap of 8, which lines it
    // up with the words above. Change those numbers together.
    return view::Semantics{
        .role = view::Role::group,
        .label = "Update",
        .child = view::Box{.width = kUpdateToastWidth,
                           .padding = view::Insets{14, 14, 10, 14},
                           .fill = fx.colors.raised,
                           .radius = fx.radii.toast,
                           .border = {1, fx.colors.border},
                           .shadows = {fx::boxShadow(0x66000000, {0, 7}, 28)},
                           .child = view::Column{
                               .children = {head, view::Gap{12},
                                            view::Box{.padding = {30, 0, 0, 0}, .align = belowAlign, .child = below}},
                               .cross = view::CrossAxis::stretch,
                               .shrink = true}}};
  }

 private:
  // Empty until the first dismissal, and an empty optional equals no key, not even one made from a
  // missing version. It lives in this state object only, so a newly created toast starts with
  // nothing dismissed.
  std::optional<std::string> dismissed_;
};

}  // namespace

// The percentage is clamped first, so the fill can neither turn negative nor run past the track:
// 130 gives 1.0 and -5 gives 0. Dividing by 100.0 keeps the fraction, where an integer division
// would give 0 for everything below 100.
view::View UpdateBar::build(view::Context&) const {
  const double fraction = std::clamp(percent, 0, 100) / 100.0;
  // The fill needs a width in pixels, which is known only at layout, hence the `LayoutBuilder`.
  // With 200 of room, 37 percent becomes 0.37 and a fill 74 wide. At zero nothing is drawn over
  // the track.
  return view::Box{
      .height = 4,
      .align = view::Alignment::centerLeft(),
      .fill = kTrack,
      .radius = 2,
      .child = view::LayoutBuilder{.builder = [fraction](view::Context&, const view::Constraints& room) -> view::View {
        if (fraction <= 0) return view::Box{};
        return view::Box{.width = room.maxWidth * fraction, .height = 4, .fill = kFill, .radius = 2};
      }}};
}

std::shared_ptr<view::StateBase> UpdateToast::createState() const { return base::make<UpdateToastState>(); }

}  // namespace ui::notices
