/*
 * Shows the speaker button from the cast controller's state and builds the menu that a press
 * opens. The button watches the controller, so its icon, ring and tooltip follow the connection,
 * while a press starts a search and opens the menu with entries made at that moment. The menu also
 * gets a callback that makes the entries afresh from the controller, so speakers found later can
 * join the list. Menu actions lock a weak pointer when tapped and do nothing once the controller
 * is gone.
 */
#include "ui/bar/cast_button.hpp"

#include "base/task.hpp"
#include "cast/cast_controller.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/fx/states.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::bar {

using view::View;

namespace {

constexpr double kBox = 32;
constexpr double kIcon = 18;
// While connecting, this ring is placed (32 - 16) / 2 = 8 px from the left and top of the button's
// box, which centres it over the place of the icon.
constexpr double kRing = 16;
constexpr double kMenuRing = 12;

// Compares by id, so two objects for one speaker count as the same. A null on either side never
// matches, so no entry is marked when nothing is playing or connecting.
bool same(const std::shared_ptr<cast::CastTarget>& a, const std::shared_ptr<cast::CastTarget>& b) {
  return a && b && a->id() == b->id();
}

/// What the menu shows at the right of a speaker's entry: the ring while it is being connected to, then its
/// brand's logo or its maker's name.
struct SpeakerTrailing {
  std::shared_ptr<cast::CastTarget> speaker;
  bool connecting = false;

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    std::vector<View> parts;
    if (connecting) {
      parts.push_back(fx::ProgressRing{.size = kMenuRing, .stroke = 1.5, .color = fx.colors.accentSoft});
      parts.push_back(view::Gap{10});
    }
    const auto brand = speaker->brand();
    // A brand that has no mark falls back to the maker's name, just as a speaker without a brand
    // does.
    if (brand && fx::SourceMark::has(*brand))
      parts.push_back(fx::SourceMark{.kind = *brand, .size = 22});
    else
      parts.push_back(view::Text{speaker->maker(), {.size = 11, .height = 14.0 / 11, .color = fx.colors.muted}});
    return view::Row{.children = std::move(parts), .cross = view::CrossAxis::center};
  }
};

struct SearchRing {
  View build(view::Context& context) const {
    return fx::ProgressRing{.size = kMenuRing, .stroke = 1.5, .color = theme::fxOf(context).colors.muted};
  }
};

}  // namespace

// Connecting is asked first: if one speaker plays while another is being connected to, the tooltip
// names the new one.
std::string CastButton::tipOf(const cast::CastController& controller) {
  if (const auto& connecting = controller.connectingTo()) return "Connecting to " + connecting->name();
  if (const auto& current = controller.castingTo()) return "Playing on " + current->name();
  return "Speakers";
}

std::optional<fx::FxIconData> CastButton::iconOf(std::optional<cast::SpeakerKind> kind) {
  if (!kind) return std::nullopt;
  switch (*kind) {
    case cast::SpeakerKind::speaker:
      return fx::namedIcon("speaker");
    case cast::SpeakerKind::soundbar:
      return fx::namedIcon("rectangle-ellipsis");
    case cast::SpeakerKind::amp:
    case cast::SpeakerKind::receiver:
      return fx::namedIcon("hard-drive");
    case cast::SpeakerKind::tv:
      return fx::namedIcon("tv");
  }
  // Reached only by a value that no case names; its entry then has no icon, like that of a speaker
  // without a kind.
  return std::nullopt;
}

// Two speakers, one of them untrusted, with no search running give five entries: the two speakers,
// one row to trust again directly under its speaker, the divider and the computer.
std::vector<fx::FxMenuEntry> CastButton::entries(const std::shared_ptr<cast::CastController>& controller) {
  const std::weak_ptr<cast::CastController> weak = controller;
  const auto& current = controller->castingTo();
  const auto& connecting = controller->connectingTo();
  std::vector<fx::FxMenuEntry> out;
  for (const auto& speaker : controller->speakers()) {
    out.push_back({.label = speaker->name(),
                   .icon = iconOf(speaker->kind()),
                   .trailing = SpeakerTrailing{.speaker = speaker, .connecting = same(speaker, connecting)},
                   .onTap =
                       [weak, speaker] {
                         if (auto held = weak.lock()) base::spawn(held->castTo(speaker));
                       },
                   .accent = same(speaker, current)});
    // A speaker refused for its changed certificate is trusted again only when the user says so.
    if (controller->untrusted(*speaker))
      out.push_back({.label = "Trust " + speaker->name() + " again",
                     .onTap =
                         [weak, speaker] {
                           if (auto held = weak.lock()) base::spawn(held->trustAgain(speaker));
                         },
                     .compact = true});
  }
  // A running search takes precedence over the empty notice, so "No speakers found" appears only
  // when the list is empty and nothing is being searched for any more.
  if (controller->searching()) {
    out.push_back({.label = "Looking for speakers", .leading = SearchRing{}, .compact = true, .muted = true});
  } else if (controller->speakers().empty()) {
    out.push_back({.label = "No speakers found", .muted = true});
  }
  out.push_back(fx::kMenuDivider);
  // The accent goes by the speaker being cast to alone; a connection in progress does not by
  // itself take the mark from the computer.
  out.push_back({.label = "Your computer",
                 .icon = fx::namedIcon("monitor"),
                 .onTap =
                     [weak] {
                       if (auto held = weak.lock()) base::spawn(held->backToComputer());
                     },
                 .accent = !current});
  return out;
}

// The search is spawned and its failure ignored, so a search that fails still leaves a menu with
// the speakers already known and the way back to the computer.
void CastButton::open(view::Context& context, const std::shared_ptr<cast::CastController>& controller) {
  base::spawn(base::ignoringFailure(controller->search()));
  const std::weak_ptr<cast::CastController> weak = controller;
  base::spawn(fx::showFxMenuAbove(context, entries(controller), controller,
                                  [weak]() -> std::optional<std::vector<fx::FxMenuEntry>> {
                                    auto held = weak.lock();
                                    if (!held) return std::nullopt;
                                    return entries(held);
                                  }));
}

View CastButton::build(view::Context& context) const {
  const auto controller = context.watchService<cast::CastController>();
  if (!controller) return View();
  const auto& fx = theme::fxOf(context);
  const bool connecting = controller->connectingTo() != nullptr;
  const bool on = controller->castingTo() != nullptr;
  const auto tip = tipOf(*controller);
  // Both the context and the controller are looked up again at the press, since either may have
  // gone since this build; without one of them nothing opens.
  view::Action onTap = [place = view::ContextRef(context), weak = std::weak_ptr(controller)] {
    auto held = weak.lock();
    if (auto* at = place.get(); at && held) open(*at, held);
  };
  // The button stays in the stack while connecting, with an empty icon and without its active
  // look, so that a press can still open the menu.
  std::vector<View> layers = {fx::FxIconButton{.icon = connecting ? fx::FxIconData{} : fx::namedIcon("cast"),
                                               .onTap = std::move(onTap),
                                               .tooltip = tip,
                                               .box = kBox,
                                               .iconSize = kIcon,
                                               .active = on && !connecting}};
  // The ring stands where the icon is and lets presses through to the button under it.
  if (connecting)
    layers.push_back(
        view::Positioned{.left = (kBox - kRing) / 2,
                         .top = (kBox - kRing) / 2,
                         .child = fx::ProgressRing{.size = kRing, .stroke = 1.75, .color = fx.colors.muted}});
  return view::Stack{.children = std::move(layers)};
}

}  // namespace ui::bar
