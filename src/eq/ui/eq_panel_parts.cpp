/*
 * Builds the strips of the equalizer panel around its plot: the header, the row of three slots,
 * the banner shown while another output is edited, and the footer. Each function reads the
 * controller through the panel state and the view model as it builds, and returns a finished view
 * or an empty one when there is nothing to show. Presses go the other way, through callbacks that
 * hold a bare pointer to the panel state, which therefore must outlive the views. The footer also
 * rebuilds by itself when the spectrum's over level notifies, between builds of the panel.
 */
#include "eq/ui/eq_panel_parts.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "eq/eq_controller.hpp"
#include "eq/eq_spectrum.hpp"
#include "eq/ui/eq_keys.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_menus.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "eq/ui/eq_value_text.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/tip.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

using view::Box;
using view::View;

constexpr view::Color kSlotFill = 0xFF17171C;
constexpr view::Color kSlotHover = 0xFF1D1D23;
constexpr view::Color kSlotBorder = 0xFF26262E;
constexpr view::Color kOrange = 0xFFFF9A3C;
constexpr view::Color kAmber = 0xFFF5C76A;
constexpr view::Color kValueGrey = 0xFFA1A1AC;
constexpr view::Color kLavender = 0xFFB4A2FF;
// The header's left edge, the slots, the banner and the footer all use this margin, and
// `slotWidth` subtracts it twice, so changing it moves them together.
constexpr double kSideMargin = 20;

View line(std::string s, view::TextStyle style) {
  return view::Text{std::move(s), std::move(style), view::kSingleLineLeft};
}

/// Rebuilds its child whenever `source` notifies.
struct Listening {
  // May be null, as when there is no spectrum; then nothing is subscribed and the child rebuilds
  // only along with its parent.
  std::shared_ptr<const base::ChangeNotifier> source;
  std::function<View()> builder;
  std::shared_ptr<view::StateBase> createState() const;
};

// Holds the subscription for a `Listening`. `build` calls the builder of the current view, so a
// parent's rebuild brings in a new builder and its captures without subscribing again.
class ListeningState : public view::State<Listening> {
 protected:
  void init() override { follow(); }
  // Compares pointers, so the subscription is renewed only when the parent hands over a different
  // notifier. Without this the state would go on listening to the old one.
  void updated(const Listening& previous) override {
    if (previous.source != view().source) follow();
  }
  View build(view::Context&) override { return view().builder(); }

 private:
  // Assigning replaces the former subscription, and a null source leaves an empty one in its
  // place. The callback captures `this`, which is why the subscription is kept as a member of the
  // state.
  void follow() {
    listening_ = view().source ? view().source->listen([this] { setState(); }) : base::Subscription{};
  }
  base::Subscription listening_;
};

// Defined out here because `ListeningState` derives from `State<Listening>` and so can only be
// complete after `Listening` is.
std::shared_ptr<view::StateBase> Listening::createState() const { return std::make_shared<ListeningState>(); }

// Starts with its own gap, so callers append it straight after a name. It takes only the width it
// needs, while the name before it sits in a `Flexible` and gives way when space is short.
View modifiedMark() {
  return view::Row{.children = {view::Gap{7}, EqDot{.color = kOrange, .diameter = 6}, view::Gap{5},
                                line("Modified", eqText(11.5, {.color = kOrange, .weight = 500}))},
                   .shrink = true};
}

// Builds the undo or the redo button. Whether it is enabled is read at build time, so the header
// has to be rebuilt after an edit for the button to follow. Disabled, it has a null action, a grey
// at 0x66 of 0xFF (40%) opacity and no tip.
View historyButton(EqPanelState& panel, bool undo) {
  auto& eq = panel.eq();
  const bool enabled = undo ? eq.canUndo() : eq.canRedo();
  // The action below passes `!undo`, since the parameter of `history` is true for redo: the undo
  // button calls `history(false)` and the redo button `history(true)`.
  auto* p = &panel;
  View button = EqIconButton{.icon = fx::namedIcon(undo ? "undo-2" : "redo-2"),
                             .onTap = enabled ? view::Action([p, undo] { p->history(!undo); }) : nullptr,
                             .semanticLabel = undo ? "Undo" : "Redo",
                             .boxSize = 32,
                             .iconSize = 16,
                             .iconColor = enabled ? eqInk : view::Color(0x66A1A1AC)};
  if (!enabled) return button;
  return fx::FxTip{.text = undo ? "Undo the last edit" : "Redo the edit undone",
                   .keys = {{undo ? "Undo" : "Redo", undo ? "Ctrl+Z" : "Ctrl+Y"}},
                   .side = fx::TipSide::bottom,
                   .child = button};
}

// Offers to go back to the saved state of the layer being edited, or returns an empty view, which
// `panelHeader` tests before adding the button and its gap.
View resetButton(EqPanelState& panel, const EqViewModel& vm) {
  auto& eq = panel.eq();
  const auto& profile = eq.editedProfile();
  // The correction layer counts only if the profile has a correction. With that layer chosen but
  // no correction set, the button works on the preset instead.
  const bool correction = eq.layer() == EqLayer::correction && profile->correction;
  // A correction needs only to be modified. A preset must also have saved bands under its name, as
  // otherwise there would be nothing to go back to.
  if (correction ? !vm.corrModified : !(vm.modified && eq.presetBands(profile->preset))) return {};
  const auto name = correction ? profile->correction->model : profile->preset;
  auto* p = &panel;
  return EqPress{.onTap =
                     [p] {
                       // The layer is looked up again at the press rather than captured, so what
                       // is reverted follows the controller's state at that moment and not the one
                       // at the last build.
                       auto& c = p->eq();
                       if (c.layer() == EqLayer::correction && c.editedProfile()->correction) {
                         c.revertCorrection();
                       } else {
                         c.revert();
                       }
                       // Puts the selection on the first band, index 0, which the footer shows as
                       // "Band 1", so that it does not stay on an index chosen among the bands
                       // before the reset.
                       p->select(0);
                     },
                 .face = [](view::Context&, bool hovered, bool) -> View {
                   return Box{
                       .height = 30,
                       .padding = view::Insets::horizontal(12),
                       .fill = hovered ? view::Color(0xFF2A2A32) : view::Color(0xFF1F1F26),
                       .radius = 15,
                       .child = view::Row{.children = {eqGlyph(fx::namedIcon("rotate-ccw"), 14, eqInk), view::Gap{6},
                                                       line("Reset", eqText(12.5, {.weight = 550}))},
                                          .shrink = true}};
                 },
                 .radius = 15,
                 .semanticLabel = "Reset to " + name,
                 .tooltip = "Back to " + name + " as saved"};
}

}  // namespace

// Takes the excess off the preamp and rounds down to a half dB. With a preamp of −3 dB and 1.2 dB
// over, −4.2 × 2 = −8.4, its floor is −9, and the result is −4.5 dB. Rounding to the nearest half
// would give −4 dB and leave 0.2 dB over.
double suggestedPreamp(double preampDb, double overDb) { return std::floor((preampDb - overDb) * 2) / 2; }

// The width of one of three equal slots. `availableWidth` includes `growWidth`, which is taken off
// again so that slots keep their size as the panel widens. For 956 wide and no growth: (956 − 40 −
// 16) / 3 = 300. For 1056 with 100 of growth it is 300 again, and the spacers between the slots
// share 116 instead of 16.
double slotWidth(double availableWidth, double growWidth) {
  return (availableWidth - 2 * kSideMargin - growWidth - 16) / 3;
}

// Lays out the title, the on switch and the bypass button at the left, and after the spacer the
// reset, history, view, pop and close buttons. The switch and bypass states are those at build
// time, but the bypass button also gets `bypassedNow`, which asks the controller at the time of
// the call.
View panelHeader(EqPanelState& panel, const EqViewModel& vm) {
  auto& eq = panel.eq();
  auto* p = &panel;
  const auto& host = panel.host();
  std::vector<View> row{line("Equalizer", view::TextStyle{.family = "Archivo",
                                                          .size = 18,
                                                          .weight = 600,
                                                          .tracking = -0.18,
                                                          .color = eqInk,
                                                          .axes = {{"wght", 600}, {"wdth", 100}}}),
                        view::Gap{14},
                        EqSwitch{.value = eq.on(),
                                 .onChanged = [p](bool on) { p->eq().setOn(on); },
                                 .semanticLabel = "Equalizer on",
                                 .loud = true},
                        view::Gap{14},
                        EqBypassButton{.bypassed = eq.bypassHold(),
                                       .enabled = eq.on(),
                                       .hold = [p](bool down) { p->eq().holdBypass(down); },
                                       .bypassedNow = [p] { return p->eq().bypassHold(); }},
                        view::Spacer{}};
  // The gap is added only along with the button, so an absent reset leaves no hole before the
  // history buttons.
  if (auto reset = resetButton(panel, vm)) {
    row.push_back(reset);
    row.push_back(view::Gap{10});
  }
  row.push_back(historyButton(panel, true));
  row.push_back(historyButton(panel, false));
  row.push_back(view::Gap{8});
  row.push_back(EqSeg<EqView>{
      .options = {{.value = EqView::parametric, .label = "Parametric"}, {.value = EqView::graphic, .label = "Graphic"}},
      .selected = eq.view(),
      .onChanged =
          [p](EqView v) {
            // Closes the shape menu before the view switches. Other open menus are left as they
            // are.
            if (p->openMenu() == EqMenu::shape) p->closeMenu();
            p->eq().setView(v);
          },
      .semanticLabel = "View",
      .style = {.optionHeight = 28}});
  row.push_back(view::Gap{14});
  // A host that gives no `onPop` gets no pop button. With one, the same callback serves both
  // directions, and `inOwnWindow` only picks the icon and the wording.
  if (host.onPop) {
    const bool own = host.inOwnWindow;
    row.push_back(EqIconButton{.icon = fx::namedIcon(own ? "square-arrow-down-left" : "square-arrow-up-right"),
                               .onTap = host.onPop,
                               .semanticLabel = own ? "Pop in" : "Pop out",
                               .boxSize = 32,
                               .iconSize = 16,
                               .tooltip = own ? "Pop in, into the app’s window" : "Pop out, into a window of its own"});
    row.push_back(view::Gap{4});
  }
  row.push_back(EqIconButton{.icon = fx::crossIcon(),
                             .onTap = host.onClose,
                             .semanticLabel = "Close equalizer",
                             .boxSize = 32,
                             .iconSize = 16});
  View header =
      Box{.height = 64, .padding = view::Insets{kSideMargin, 0, 14, 0}, .child = view::Row{.children = std::move(row)}};
  // Dragging is wired up only if the host gives a start callback; otherwise the plain header is
  // returned.
  if (!host.onWindowDragStart) return header;
  // In its own window the header is the window's handle; its buttons keep their own presses.
  return view::Gestures{.onDragStart = host.onWindowDragStart,
                        .onDragUpdate =
                            [update = host.onWindowDragUpdate](view::Point, view::Point at) {
                              // The update callback may be null even though a start callback was
                              // given, so it is checked on each move. Only the second of the two
                              // points is passed on.
                              if (update) update(at);
                            },
                        .onDragEnd = host.onWindowDragEnd,
                        .child = Box{.fill = view::Color(0x01000000), .child = header}};
}

// Builds the preset, correction and output slots, each of which toggles its own menu. The slots
// have a fixed width and the spacers between them take up what is left of the row.
View panelSlots(EqPanelState& panel, const EqViewModel& vm) {
  auto& eq = panel.eq();
  auto* p = &panel;
  const auto& profile = eq.editedProfile();
  const auto& correction = profile->correction;
  // The growth goes in twice on purpose: once as part of the full width and once as the part for
  // `slotWidth` to take off.
  const double width = slotWidth(kPanelWidth + panel.host().grow.width, panel.host().grow.width);

  // The outer lambda may capture by reference because it is called only within this function. The
  // `face` inside captures by value, since it is kept in the view and runs after this function has
  // returned; a reference to `title` or `width` would dangle by then.
  const auto slot = [&](const std::string& title, View swatch, View value, EqMenu menu, std::string label) -> View {
    // Fixed when the slot is built, so the violet border appears or goes only once the panel is
    // rebuilt after the menu is toggled.
    const bool open = panel.openMenu() == menu;
    return EqPress{
        .onTap = [p, menu] { p->toggle(menu); },
        .face = [=](view::Context&, bool hovered, bool) -> View {
          return view::AnimatedBox{
              .box = Box{.width = width,
                         .height = 56,
                         .padding = view::Insets::horizontal(14),
                         .fill = hovered ? kSlotHover : kSlotFill,
                         .radius = 10,
                         .border = {.width = 1, .color = open ? eqDeepViolet : kSlotBorder},
                         .child = view::Row{
                             .children = {
                                 Box{.width = 18, .align = view::Alignment::center(), .child = swatch}, view::Gap{12},
                                 view::Expanded{
                                     .child = view::Column{.children = {line(title, eqText(11.5, {.color = eqInkDim})),
                                                                        view::Gap{3}, value},
                                                           .cross = view::CrossAxis::start,
                                                           .shrink = true}},
                                 eqGlyph(fx::chevronDownIcon(), 14, eqInkDim)}}}};
        },
        .radius = 10,
        .semanticLabel = std::move(label),
        .toggled = std::nullopt};
  };

  // The name is flexible and the mark is not, so a long preset name gives up width before
  // "Modified" does.
  std::vector<View> presetValue{view::Flexible{.child = line(profile->preset, eqText(13.5, {.weight = 500}))}};
  if (vm.modified) presetValue.push_back(modifiedMark());
  // The swatch takes the preset's own line colour as soon as the profile has a correction, even
  // one that is switched off. Without a correction it takes the colour of the total.
  View preset =
      slot("Preset", Box{.width = 14, .height = 3, .fill = correction ? eqPresetLine : vm.totalColor, .radius = 2},
           view::Row{.children = std::move(presetValue)}, EqMenu::presets,
           "Preset, " + profile->preset + (vm.modified ? ", modified" : ""));

  // Three cases: no correction gives the invitation in lavender, one that is on gives its model in
  // the normal ink, and one that is off gives the model with " · off" in dim ink. The same text
  // goes into the spoken label.
  std::string corrText = !correction      ? "Pick your headphones"
                         : correction->on ? correction->model
                                          : correction->model + " · off";
  const view::Color corrInk = !correction ? kLavender : correction->on ? eqInk : eqInkDim;
  std::vector<View> corrValue{view::Flexible{.child = line(corrText, eqText(13.5, {.color = corrInk, .weight = 500}))}};
  if (vm.corrModified) corrValue.push_back(modifiedMark());
  View corr = slot("Correction", DashSwatch{.color = eqViolet}, view::Row{.children = std::move(corrValue)},
                   EqMenu::correction, "Correction, " + corrText + (vm.corrModified ? ", modified" : ""));

  // The output being edited, which need not be the one in use. The title tells the two cases apart
  // and is spoken too, as in "Editing output, Speakers. Outputs" for an output named Speakers.
  const auto& editing = eq.editing();
  const std::string outTitle = eq.editingAnother() ? "Editing output" : "Output in use";
  View output = slot(outTitle, eqGlyph(outputGlyph(editing.kind), 18, kValueGrey),
                     line(editing.name, eqText(13.5, {.weight = 500})), EqMenu::outputs,
                     outTitle + ", " + editing.name + ". Outputs");
  return Box{.padding = view::Insets{kSideMargin, 14, kSideMargin, 0},
             .child = view::Row{.children = {preset, view::Spacer{}, corr, view::Spacer{}, output}}};
}

View editingBanner(EqPanelState& panel) {
  auto& eq = panel.eq();
  // While the edited output is the one in use there is nothing to point out, and the empty view
  // drops the banner together with its margin.
  if (!eq.editingAnother()) return {};
  auto* p = &panel;
  return Box{
      .margin = view::Insets{kSideMargin, 10, kSideMargin, 0},
      .padding = view::Insets{14, 6, 6, 6},
      .fill = 0xFF1A1824,
      .radius = 10,
      .border = {.width = 1, .color = 0xFF2E2A40},
      .child = view::Row{
          .children = {
              view::Expanded{.child = view::RichText{.spans = {{.text = "Editing " + eq.editing().name,
                                                                .style = eqText(13, {.weight = 600})},
                                                               {.text = ". You’re hearing " + eq.inUse().name + ".",
                                                                .style = eqText(13, {.color = eqInkDim})}},
                                                     .options = view::kSingleLineLeft}},
              view::Gap{10}, EqQuietButton{.label = "Back to the output in use", .onTap = [p] {
                                             // Passing no output ends the separate editing, so
                                             // that the panel goes back to the output in use.
                                             p->eq().editOutput(std::nullopt);
                                           }}}}};
}

// Builds the band tray button, the preamp controls and the limiting note inside a `Listening`, so
// that a change of the over level rebuilds the footer alone.
View panelFooter(EqPanelState& panel, const EqViewModel& vm) {
  auto* p = &panel;
  // Copied out of `vm` because the builder runs again later, when that reference may no longer be
  // valid. These two stay as they were at the panel's last build, whereas the builder reads all
  // else afresh through `p`.
  const auto points = vm.points;
  const auto preamp = vm.preamp;
  std::shared_ptr<const base::ChangeNotifier> over;
  // Without a spectrum the source stays null, and the footer then rebuilds only with the panel.
  if (panel.spectrum()) over = panel.spectrum()->overLevel();
  return Listening{
      .source = over, .builder = [p, points, preamp]() -> View {
        auto& eq = p->eq();
        const auto& profile = eq.editedProfile();
        const bool automatic = profile->preampAuto;
        std::optional<double> overDb;
        if (p->spectrum()) overDb = p->spectrum()->over();
        // The warning needs the equalizer on, a manual preamp and a known over level. The note
        // below relies on this when it dereferences `overDb`.
        const bool limited = eq.on() && !automatic && overDb.has_value();

        View tray;
        // If `points` is false the tray stays an empty view; its place in the row remains.
        if (points) {
          const auto selected = p->selected();
          // Empty both when nothing is selected and when the selected index has no band. A band
          // therefore implies a selection, which makes `*selected` valid wherever `band` was
          // tested first.
          const auto band = selected ? p->bandAt(*selected) : std::nullopt;
          const bool open = eq.trayOpen();
          // Without a band the button is inert and reads "Bands". With one, the press flips the
          // tray's state as the controller has it then, not the captured `open`, which serves only
          // for looks and labels.
          tray = EqPress{.onTap = band ? view::Action([p] { p->eq().setTrayOpen(!p->eq().trayOpen()); }) : nullptr,
                         .face = [band, selected, open](view::Context&, bool hovered, bool) -> View {
                           std::vector<View> face;
                           if (band) {
                             face.push_back(ShapeGlyph{.shape = band->shape, .width = 16, .color = eqViolet});
                             face.push_back(view::Gap{7});
                           }
                           face.push_back(line(band ? fmt::format("Band {}", *selected + 1) : "Bands",
                                               eqText(12.5, {.color = band ? eqInk : eqInkDim, .weight = 550})));
                           face.push_back(view::Gap{8});
                           // The value counts turns: 0.5 × 2π is π, so the downward chevron swings
                           // half way round to point up while the tray is open, and back when it
                           // closes.
                           face.push_back(view::AnimatedValue{
                               .value = open ? 0.5 : 0,
                               .duration = kTrayTime,
                               .builder = [](view::Context&, double turns) -> View {
                                 return view::Transform{.matrix = view::Matrix::rotation(turns * 2 * M_PI),
                                                        .child = eqGlyph(fx::chevronDownIcon(), 12, eqInkDim)};
                               }});
                           return Box{.height = 28,
                                      .padding = view::Insets::horizontal(12),
                                      .fill = hovered ? view::Color(0xFF24242C) : view::Color(0xFF1A1A20),
                                      .radius = 14,
                                      .child = view::Row{.children = std::move(face), .shrink = true}};
                         },
                         .radius = 999,
                         .semanticLabel = band ? fmt::format("Band {} settings", *selected + 1) : "Band settings",
                         .tooltip = open ? "Fold the band settings away" : "Show the band settings",
                         .toggled = open};
        }

        // The same formatted text is shown and spoken, so the two cannot differ.
        const auto db = fmtDb(preamp);
        std::string label = "Preamp, " + db + " dB";
        if (automatic) label += ", set by Auto";
        label += ". Double-click to type";
        // The mode switch, the slider and the value text all show the captured `preamp` and write
        // back through the controller. A typed value is clamped to −12 to +12 dB before it is set.
        // The value turns amber while limiting, grey under Auto and is plain ink otherwise;
        // limiting and Auto exclude each other.
        View group = view::Row{
            .children =
                {EqSeg<bool>{
                     .options = {{.value = true,
                                  .label = "Auto",
                                  .tooltip = "Auto preamp: makes up for cuts, keeps boosts from clipping"},
                                 {.value = false, .label = "Manual", .tooltip = "Manual preamp: you set the level"}},
                     .selected = automatic,
                     .onChanged = [p](bool a) { p->eq().setPreampAuto(a); },
                     .semanticLabel = "Preamp",
                     .style = {.optionHeight = 28}},
                 view::Gap{14},
                 fx::FxTip{.text = automatic ? "Auto raises the level for cuts as far as this track has room, and "
                                               "lowers it just enough that boosts don’t clip. Drag to set it yourself"
                                             : "Drag, or the arrows; a double-click is 0 dB",
                           .child = EqPreampSlider{.levelDb = preamp,
                                                   .onSet = [p](double v) { p->eq().setPreampDb(v); },
                                                   .automatic = automatic}},
                 view::Gap{10},
                 EqValueText{.displayText = db,
                             .value = preamp,
                             .onChanged = [p](double v) { p->eq().setPreampDb(std::clamp(v, -12.0, 12.0)); },
                             .semanticLabel = label,
                             .unit = "dB",
                             .fontSize = 13,
                             .height = 28,
                             .editWidth = 78,
                             .textColor = limited     ? kAmber
                                          : automatic ? kValueGrey
                                                      : eqInk,
                             .inlineUnit = true}},
            .shrink = true};

        // Stays empty unless limiting, and the right part of the row is then blank.
        View note;
        if (limited) {
          // Rounded to one decimal for display only; the suggestion is worked out from the full
          // value. At a preamp of −3 dB and 1.2 dB over, the note says 1.2 dB and the tip suggests
          // −4.5 dB.
          const auto x = fmt::format("{:.1f}", *overDb);
          const auto tip = "Lower the preamp to " + fmtDb(suggestedPreamp(eq.preampDb(), *overDb)) + " dB or use Auto.";
          // The label carries both the amount and the advice, and the visible row is excluded from
          // semantics, so a screen reader does not read the note twice.
          note = view::Semantics{
              .role = view::Role::alertDialog,
              .label = "Limiting by " + x + " dB. " + tip,
              .child = view::ExcludeSemantics{
                  .child = fx::FxTip{
                      .text = tip,
                      .child = view::Row{
                          .children = {eqGlyph(fx::warningIcon(), 15, kAmber), view::Gap{7},
                                       view::Flexible{.child = line("Limited by " + x + " dB",
                                                                    eqText(12.5, {.color = kAmber, .weight = 500}))}},
                          .shrink = true}}}};
        }
        // The tray and the note sit in two expanded halves that share the space left over, which
        // keeps the preamp group in the middle whether or not either of them is shown.
        return Box{.height = 58,
                   .padding = view::Insets::horizontal(kSideMargin),
                   .child = view::Row{
                       .children = {view::Expanded{.child = Box{.align = view::Alignment::centerLeft(), .child = tray}},
                                    Box{.height = 42, .child = group},
                                    view::Expanded{.child = Box{.padding = view::Insets{14, 0, 0, 0},
                                                                .align = view::Alignment::centerLeft(),
                                                                .child = note}}}}};
      }};
}

}  // namespace eq::ui
