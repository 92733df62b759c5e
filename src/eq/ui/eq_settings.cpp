/*
 * Describes the equalizer to the settings window: a group with the main switch, the profile of
 * each output and the shortcut, and a separate row for the player bar's button. The views fetch
 * the `EqController` from the context when they build, show nothing without it, and watch it so
 * that a change made elsewhere redraws them. Switches write straight to the controller. The
 * buttons that open the equalizer go through `openPanel`, which leaves the settings first. The two
 * summary functions turn controller state into the sentences shown here.
 */
#include "eq/ui/eq_settings.hpp"

#include "base/task.hpp"
#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_format_tag.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_menus.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_window.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/states.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/canvas.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

using settings::ControlRow;
using settings::PanelRow;
using settings::Row;
using settings::SettingGroup;
using view::View;

// The command whose key combination the shortcut row looks up.
constexpr const char* kCommand = "playback.equalizer";

// Decides whether the settings group and the player bar row appear at all.
bool hasEq(view::Context& context) { return context.service<EqController>() != nullptr; }

/// Closes the settings window and opens the equalizer after the next frame.
void openPanel(view::Context& context) {
  // Taken before the pop, because closing the window can end the life of `context`; the lines
  // after the pop use the stage alone.
  auto& stage = context.stage();
  try {
    // With nothing to pop the step is skipped, and a `std::logic_error` from finding or popping
    // the navigator is swallowed. The equalizer is opened in those cases too.
    auto& navigator = view::navigatorOf(context, true);
    if (navigator.canPop()) navigator.pop();
  } catch (const std::logic_error&) {
  }
  // Waiting for the frame lets the closing take effect before the popover opens. The frame is
  // requested explicitly, because without a pop nothing else here would cause one and the callback
  // could wait. The opening is a task that is spawned, as no one here awaits it.
  stage.afterFrame([] { base::spawn(EqPopover::open()); });
  stage.requestFrame();
}

View liveMark() {
  return view::Row{.children = {EqDot{.color = eqLive, .diameter = 6}, view::Gap{5},
                                view::Text{"Live", kit::kitStyle(11.5, {.weight = 500})}},
                   .cross = view::CrossAxis::center};
}

// The group's main row: title and summary on one side, the open button and the switch on the
// other. The title carries the live mark while the equalizer is on.
struct EqMainRow {
  View build(view::Context& context) const {
    auto eq = context.service<EqController>();
    if (!eq) return View();
    // Fetching the service alone does not subscribe to it. This does, so the switch, the mark and
    // the summary follow changes made elsewhere, such as by the keyboard shortcut.
    context.watchService<EqController>();
    const bool on = eq->on();
    std::vector<View> title{view::Text{"Equalizer", kit::kitStyle(13.5, {.weight = 550})}};
    if (on) {
      title.push_back(view::Gap{10});
      title.push_back(liveMark());
    }
    View text = view::Column{.children = {view::Row{.children = title, .cross = view::CrossAxis::center}, view::Gap{3},
                                          view::Text{eqSummary(*eq), kit::kitDesc()}},
                             .cross = view::CrossAxis::start};
    // The press comes long after this build, so the button keeps a reference that yields null once
    // the context is gone, and then does nothing.
    auto place = view::ContextRef(context);
    View actions = view::Row{.children = {kit::KitButton{.label = "Open equalizer",
                                                         .onPress =
                                                             [place] {
                                                               if (auto* c = place.get()) openPanel(*c);
                                                             },
                                                         .icon = fx::namedIcon("sliders-vertical")},
                                          view::Gap{12},
                                          EqSwitch{.value = on,
                                                   .onChanged = [eq](bool value) { eq->setOn(value); },
                                                   .semanticLabel = "Equalizer",
                                                   .trackWidth = 36,
                                                   .trackHeight = 20,
                                                   .loud = true}},
                             .cross = view::CrossAxis::center};
    // The choice needs the width, which is known at layout and not at build, so the two halves are
    // built first and captured by value. At 460 px or more they share a line and the text takes
    // the space left over; at 459 px the actions move below the text and are scaled down if they
    // still do not fit.
    return view::LayoutBuilder{.builder = [text, actions](view::Context&, const view::Constraints& limits) -> View {
      if (!limits.boundedWidth() || limits.maxWidth >= 460)
        return view::Row{.children = {view::Expanded{.child = text}, view::Gap{16}, actions},
                         .cross = view::CrossAxis::center};
      return view::Column{.children = {text, view::Gap{10}, view::ScaleDown{.child = actions}},
                          .cross = view::CrossAxis::start};
    }};
  }
};

// Lists the outputs the controller knows, each with its summary and a button that edits its
// profile. The one in use is marked by comparing ids, so two outputs with the same name are not
// confused.
struct EqProfiles {
  View build(view::Context& context) const {
    auto eq = context.service<EqController>();
    if (!eq) return View();
    context.watchService<EqController>();
    const auto& fx = theme::fxOf(context);
    const auto inUse = eq->inUse().id;
    std::vector<View> lines;
    auto place = view::ContextRef(context);
    for (const auto& output : eq->outputs()) {
      // Added before each line but the first, so three outputs get two hairlines and none lies at
      // the card's edge.
      if (!lines.empty()) lines.push_back(EqHairline{});
      // The name is the flexible part of its row, so a long one is shortened with an ellipsis and
      // the "In use" mark beside it keeps its room.
      std::vector<View> name{view::Flexible{
          .child = view::Text{output.name, kit::kitStyle(13, {.weight = 500}), {.ellipsis = true, .wrap = false}}}};
      if (output.id == inUse) {
        name.push_back(view::Gap{8});
        name.push_back(view::Row{
            .children = {EqDot{.color = eqLive, .diameter = 6}, view::Gap{4}, view::Text{"In use", kit::kitDesc()}},
            .cross = view::CrossAxis::center});
      }
      // Copied out of the loop's element, because the button's callback runs after the loop and
      // its reference are gone.
      const auto id = output.id;
      lines.push_back(
          view::Box{
              .padding = view::Insets::symmetric(12, 10),
              .child =
                  view::Row{
                      .children = {view::Box{.width = 34,
                                             .height = 34,
                                             .align = view::Alignment::center(),
                                             .fill = fx.colors.raised,
                                             .radius = 8,
                                             .child = fx::FxIcon{.icon = outputGlyph(output.kind), .size = 18}},
                                   view::Gap{12},
                                   view::Expanded{.child = view::Column{.children = {view::Row{.children = name,
                                                                                               .cross = view::CrossAxis::center},
                                                                                     view::Gap{2},
                                                                                     view::Text{eqProfileSummary(*eq,
                                                                                                                 id),
                                                                                                kit::kitDesc(),
                                                                                                {.ellipsis = true,
                                                                                                 .wrap = false}}},
                                                                        .cross = view::CrossAxis::start}},
                                   view::Gap{12},
                                   view::Semantics{.label = "Edit " + output.name + " profile",
                                                   .child = kit::KitButton{.label = "Edit",
                                                                           .onPress =
                                                                               [place, eq, id] {
                                                                                 // The output is chosen before the equalizer opens,
                                                                                 // so that it opens on this profile. The choice is
                                                                                 // made even when the context is gone; only the
                                                                                 // opening depends on it.
                                                                                 eq->editOutput(id);
                                                                                 if (auto* c = place.get())
                                                                                   openPanel(*c);
                                                                               },
                                                                           .height = 30}}},
                      .cross = view::CrossAxis::center}});
    }
    // The clip keeps the lines and hairlines inside the card's rounded corners, and stretching
    // gives them its full width.
    return view::Column{
        .children = {view::Text{"Profiles by output", kit::kitStyle(13.5, {.weight = 550})}, view::Gap{3},
                     view::Text{"Each output keeps its own preset and correction, and switches when the output "
                                "changes. New outputs start Flat.",
                                kit::kitDesc()},
                     view::Gap{10},
                     view::Box{.radius = 10,
                               .border = {.width = 1, .color = fx.colors.border},
                               .clip = true,
                               .child = view::Column{.children = lines, .cross = view::CrossAxis::stretch}}},
        .cross = view::CrossAxis::stretch};
  }
};

/// One key of a combination, drawn as a key cap.
View keyCap(const std::string& key) {
  // The minimum width keeps a single letter from making a cap narrower than 24 px, while longer
  // key names widen it. The shadow, one pixel down, gives the cap its lower edge.
  return view::Box{.minWidth = 24,
                   .padding = {7, 4, 7, 4},
                   .fill = 0xFF24242C,
                   .radius = 5,
                   .border = {.width = 1, .color = 0xFF3A3A45},
                   .shadows = {view::Shadow{.color = 0xFF0B0B0E, .offset = {0, 1}}},
                   .child = view::Text{key, kit::kitStyle(11.5, {.mono = true, .weight = 500})}};
}

// Shows the combination that applies now, not a fixed text: the keymap comes from the app
// settings, which are watched so that a new assignment appears here. Without settings a
// default-constructed keymap is used.
View shortcutCaps(view::Context& context) {
  auto settings = context.service<state::AppSettings>();
  if (settings) context.watchService<state::AppSettings>();
  const auto keymap = settings ? settings->keymap() : commands::Keymap();
  const auto hint = commands::hintKey(commands::commandById(kCommand), keymap);
  // A command can be without a key, in which case there are no caps to draw and the row says so in
  // words.
  if (!hint) return view::Text{"Not assigned", view::TextStyle{.size = 12.5, .color = 0xFFA1A1AC}};
  std::vector<View> caps;
  for (const auto& key : commands::comboKeys(*hint)) caps.push_back(keyCap(key));
  // The caps are hidden from semantics and the whole combination is given as one label, so a
  // screen reader reads one shortcut instead of a series of loose keys. The caps wrap when the row
  // is narrow.
  return view::Semantics{
      .label = "Shortcut " + commands::comboText(*hint),
      .child = view::ExcludeSemantics{.child = view::Wrap{.children = caps, .spacing = 4, .runSpacing = 4}}};
}

/// A panel drawn in place of a whole row of the group's card, inset as the card's other rows are.
View panelRow(View panel) { return view::Box{.padding = {16, 14, 16, 14}, .child = std::move(panel)}; }

}  // namespace

// Describes the output in use, for example "Rock, with headphone correction, on Speakers." The
// correction is mentioned only while it is switched on, because this sentence tells what is heard.
// When the equalizer is off, the function returns before it looks at any profile.
std::string eqSummary(const EqController& eq) {
  if (!eq.on()) return "Off. Music reaches the output without it.";
  const auto& profile = eq.profileFor(eq.inUse().id);
  std::string text = profile->preset;
  if (profile->correction && profile->correction->on) text += ", with headphone correction";
  return text + ", on " + eq.inUse().name + ".";
}

// Describes what is stored for one output, whether or not it is in use, for example "Rock,
// modified · Correction: X". Unlike `eqSummary`, it names a correction that is switched off as
// well. The output must have a profile, since the result is dereferenced without a test.
std::string eqProfileSummary(const EqController& eq, const std::string& outputId) {
  const auto& profile = eq.profileFor(outputId);
  std::string text = profile->preset;
  const auto bands = eq.presetBands(profile->preset);
  // A preset that no longer exists counts as modified, just as bands that differ from the preset's
  // do. The missing case is tested first, so the comparison never reads an empty value.
  if (!bands || *bands != profile->bands) text += ", modified";
  if (profile->correction) text += " \u00B7 Correction: " + profile->correction->model;
  return text;
}

// The first two rows draw their own panels, because they need more than a label with a control;
// the shortcut uses the ordinary row. Both panels are wrapped in `NotOnSpeaker`, and the first
// alone asks for its note, so the note is not requested twice in one group.
SettingGroup eqSettingsGroup() {
  return {.id = "equalizer",
          .title = "Equalizer",
          .description = "Changes how music sounds while it is on.",
          .rows = {PanelRow{
                       .info = {.key = "eq.on",
                                .title = "Equalizer",
                                .keywords = {"eq", "equaliser", "equalizer", "bass", "treble", "tone", "preset",
                                             "sound", "parametric", "graphic"}},
                       .panel =
                           [](view::Context& c) { return panelRow(NotOnSpeaker{.child = EqMainRow{}, .note = true}); }},
                   PanelRow{.info = {.key = "eq.profiles",
                                     .title = "Profiles by output",
                                     .keywords = {"output", "device", "headphones", "speakers", "profile", "correction",
                                                  "autoeq"}},
                            .panel = [](view::Context& c) { return panelRow(NotOnSpeaker{.child = EqProfiles{}}); }},
                   ControlRow{.info = {.key = "eq.shortcut",
                                       .title = "Shortcut",
                                       .description = "Turns the equalizer on or off from anywhere in Kestrune.",
                                       .keywords = {"keyboard", "keys", "ctrl+shift+e", "hotkey"}},
                              .control = shortcutCaps}},
          .shown = hasEq,
          .boxed = true};
}

// Returned on its own for use outside the equalizer's group, so it carries its own `shown` test
// instead of relying on the group's.
Row eqPlayerBarButtonRow() {
  return ControlRow{
      .info = {.key = "playbar.eq",
               .title = "Equalizer",
               .keywords = {"eq", "equaliser", "player bar", "playbar", "button", "hide", "show"},
               .shown = hasEq},
      .control = [](view::Context& context) -> View {
        auto eq = context.service<EqController>();
        if (!eq) return View();
        // Subscribes to this one value, so other changes in the controller, such as a moved band,
        // do not rebuild the switch.
        const bool shown = context.selectService<EqController>([](EqController& e) { return e.playerBarButton(); });
        return kit::KitSwitch{
            .value = shown, .onChange = [eq](bool on) { eq->setPlayerBarButton(on); }, .label = "Equalizer"};
      }};
}

}  // namespace eq::ui
