/*
 * Shows the visualizer, either the tunnel or MilkDrop presets, under controls that fade in when
 * they are wanted. build() chooses the picture from the widget's own fields and the settings, then
 * stacks the picture, the presets panel if open, and the controls. A tap on a control writes to
 * the settings or the presets, and the new value is read back from there in a later build, so this
 * state keeps no copy of it. Settings and presets can both be null, and the actions hand out weak
 * references because they may outlive what they act on.
 */
#include "ui/visualizer/visualizer_panel.hpp"

#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/visualizer/milkdrop_view.hpp"
#include "ui/visualizer/plate_controls.hpp"
#include "ui/visualizer/preset_rows.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::visualizer {

namespace {

using view::View;

constexpr double kEdge = 20;
constexpr double kPanelTop = 16;
// Leaves room for the controls below the presets panel. They start kEdge = 20 from the bottom, so
// they have 40 in height before the two meet.
constexpr double kPanelBottom = 60;
constexpr auto kFade = std::chrono::milliseconds(180);
constexpr view::Color kLove = 0xFFF37296;

// Holds what belongs to the screen alone: hover, knob use and the panel. Its subscription to the
// presets begins in init(), moves in updated() and ends in dispose().
class VisualizerPanelState final : public view::State<VisualizerPanel> {
 protected:
  void init() override { listenTo(view().presets); }

  // The parent can pass another presets object, and without a new subscription this view would go
  // on following the old one. Turning forceTunnel on closes the panel, so it does not reappear by
  // itself when MilkDrop returns.
  void updated(const VisualizerPanel& before) override {
    if (view().presets != before.presets) listenTo(view().presets);
    if (view().forceTunnel && !before.forceTunnel) closePanel();
  }

  // The callback behind this subscription holds a plain this, so it has to go before the state
  // does.
  void dispose() override { presetChanges_.reset(); }

  View build(view::Context& c) override {
    auto settings = c.watchService<state::AppSettings>();
    const auto& presets = view().presets;
    // The tunnel needs its builder: without one MilkDrop shows, even if forceTunnel is set. With
    // one, forceTunnel outranks the settings, and missing settings mean MilkDrop.
    const bool tunnel = view().tunnel && (view().forceTunnel || (settings && settings->visualizerKind() == "tunnel"));
    const bool milkdrop = !tunnel;
    // Loading waits until MilkDrop is to be shown, so a user who stays with the tunnel does not
    // start it. Any build before scanned() turns true comes through here again, so load() has to
    // bear repeated calls.
    if (milkdrop && presets && !presets->scanned()) base::spawn(presets->load());
    // knobActive_ keeps the controls in sight when a drag on the knob leaves the view, and
    // panelOpen_ does so while the panel is in use.
    const bool shown = hovered_ || knobActive_ || panelOpen_;

    // Later layers lie on top. The barrier has to come after the picture, to catch presses beside
    // the panel, and before the panel and the controls, or it would block them too.
    std::vector<View> layers = {view::Positioned::fill(picture(c, milkdrop, settings.get()))};
    if (milkdrop && panelOpen_ && view().presetsPanel && presets) {
      auto self = base::weakFrom(this);
      const view::Action close = [self] {
        if (auto s = self.lock(); s && s->mounted()) s->closePanel();
      };
      layers.push_back(view::Positioned::fill(view::Barrier{.onPress = close, .child = view::Box{}}));
      layers.push_back(view::Positioned{
          .left = kEdge,
          .top = kPanelTop,
          .bottom = kPanelBottom,
          .child = view().presetsPanel(c, {.presets = presets, .onClose = close, .importing = importing_})});
    }
    View controls = milkdrop ? milkdropControls(c, settings.get()) : tunnelControls(settings.get());
    // Opacity 0 only makes the controls invisible. They are also taken out of keyboard focus and
    // pointer handling, or an unseen button could still be pressed.
    controls = view::AnimatedOpacity{
        .opacity = shown ? 1.0 : 0.0,
        .duration = kFade,
        .child = view::ExcludeFocus{.exclude = !shown,
                                    .child = view::Barrier{.ignore = !shown, .child = std::move(controls)}}};
    // The MilkDrop row is pinned on both sides, which gives the flexible preset name a bounded
    // width. The tunnel's column has no right edge and keeps its own width.
    layers.push_back(view::Positioned{.left = kEdge,
                                      .right = milkdrop ? std::optional<double>(kEdge) : std::nullopt,
                                      .bottom = kEdge,
                                      .child = controls});

    auto self = base::weakFrom(this);
    // onHover reports pointer moves as well, so the comparison with hovered_ limits this to one
    // rebuild per change.
    const auto hover = [self](bool on) {
      if (auto s = self.lock(); s && s->mounted() && s->hovered_ != on) s->setState([&] { s->hovered_ = on; });
    };
    return view::Semantics{
        .role = view::Role::group,
        .label = "Visualizer",
        .child = view::MouseRegion{
            .onEnter = [hover] { hover(true); },
            .onExit = [hover] { hover(false); },
            .onHover = [hover](view::Point) { hover(true); },
            .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand, .clip = true}}};
  }

 private:
  // The assignment drops the previous subscription, so at most one exists. Null presets leave an
  // empty one.
  void listenTo(const std::shared_ptr<::visualizer::MilkdropPresets>& presets) {
    presetChanges_ = presets ? presets->listen([this] {
      if (mounted()) setState();
    })
                             : base::Subscription();
  }

  // build() hands importing on to the presets panel. It is true from the button shown when there
  // are no presets and false from the preset name button.
  void openPanel(bool importing) {
    setState([&] {
      panelOpen_ = true;
      importing_ = importing;
    });
  }

  // Does nothing when the panel is closed already, so callers need not check and no idle rebuild
  // follows.
  void closePanel() {
    if (panelOpen_) setState([&] { panelOpen_ = false; });
  }

  // Wraps a member function as an action that holds the state weakly and does nothing once the
  // state is gone or unmounted.
  view::Action act(void (VisualizerPanelState::*step)()) {
    auto self = base::weakFrom(this);
    return [self, step] {
      if (auto s = self.lock(); s && s->mounted()) (s.get()->*step)();
    };
  }

  // Builds the bottom layer. For MilkDrop the checks go from least to most ready: not scanned,
  // scanned but empty, then presets to play. Without settings the picture uses speed 3, no mouse
  // steering, roll on and automatic preset changes.
  View picture(view::Context& c, bool milkdrop, state::AppSettings* settings) {
    const auto& fx = theme::fxOf(c);
    const auto secondary = fx.body.withColor(fx.colors.muted);
    const view::Color black = 0xFF000000;
    if (!milkdrop) {
      return view().tunnel(c, {.feed = view().feed,
                               .speed = settings ? settings->visualizerSpeed() : 3,
                               .mouse = settings && settings->visualizerMouse(),
                               .roll = !settings || settings->visualizerRoll()});
    }
    const auto& presets = view().presets;
    View setting = view::Box{};
    if (presets && presets->unpacking()) {
      std::string text = "Setting up presets…";
      // The count is left out while the total is 0. The tnum feature gives digits equal widths, so
      // the text does not jitter as the count rises.
      if (presets->unpackTotal() >= 1)
        text += " " + fx::groupedNumber(presets->unpackDone()) + " of " + fx::groupedNumber(presets->unpackTotal());
      setting = view::Row{
          .children = {fx::FxSpinner{.size = 14}, view::Gap{8}, view::Text{text, secondary.withFeature("tnum")}},
          .shrink = true};
    }
    // setting is an empty box unless presets are being unpacked, so this can be plain black.
    if (!presets || !presets->scanned())
      return view::Box{.align = view::Alignment::center(), .fill = black, .child = setting};
    if (presets->presets().empty()) {
      std::vector<View> column = {view::Text{"No MilkDrop presets yet.", secondary}};
      // The button opens the panel, so it is offered only when there is a builder for one.
      if (view().presetsPanel) {
        auto self = base::weakFrom(this);
        column.push_back(view::Gap{12});
        column.push_back(PlateButton{.label = "Add presets", .semanticLabel = "Add MilkDrop presets", .onTap = [self] {
                                       if (auto s = self.lock(); s && s->mounted()) s->openPanel(true);
                                     }});
      }
      return view::Box{.align = view::Alignment::center(),
                       .fill = black,
                       .child = view::Column{.children = std::move(column), .shrink = true}};
    }
    View shown = MilkdropView{
        .presets = presets, .autoNext = !settings || settings->milkdropAutoNext(), .channel = view().channel};
    if (!presets->unpacking()) return shown;
    // Our own presets show while the shipped ones are still unpacking; the progress stays in sight at the top.
    return view::Stack{.children = {view::Positioned::fill(std::move(shown)),
                                    view::Positioned{.left = kEdge, .top = kPanelTop, .child = setting}},
                       .fit = view::StackFit::expand};
  }

  // Builds the row of MilkDrop buttons. autoNext and favorite are captured as they were at build
  // time, so a tap sets the opposite of what the button showed, not of a value that has changed
  // since.
  View milkdropControls(view::Context&, state::AppSettings* settings) {
    const auto presets = view().presets;
    std::weak_ptr<::visualizer::MilkdropPresets> weak = presets;
    std::weak_ptr<state::AppSettings> weakSettings =
        settings ? base::sharedFrom(settings) : std::shared_ptr<state::AppSettings>();
    const bool autoNext = !settings || settings->milkdropAutoNext();
    const auto current = presets ? presets->current() : std::nullopt;
    std::vector<View> row;
    // An empty action marks a button that has nothing to do: no settings to write to, no earlier
    // preset because historyIndex() is below 1, or an empty preset list.
    row.push_back(PlateIcons{.icons = {{.icon = fx::namedIcon("timer"),
                                        .tip = autoNext ? "Stay on this preset" : "Change preset every 30 seconds",
                                        .onTap = settings ? view::Action([weakSettings, autoNext] {
                                          if (auto s = weakSettings.lock())
                                            base::spawn(s->setMilkdropAutoNext(!autoNext));
                                        })
                                                          : view::Action(),
                                        .lit = autoNext},
                                       {.icon = fx::namedIcon("skip-back"),
                                        .tip = "Previous preset",
                                        .onTap = presets && presets->historyIndex() >= 1 ? view::Action([weak] {
                                          if (auto p = weak.lock()) p->previous();
                                        })
                                                                                         : view::Action()},
                                       {.icon = fx::namedIcon("skip-forward"),
                                        .tip = "Next preset",
                                        .onTap = presets && !presets->presets().empty() ? view::Action([weak] {
                                          if (auto p = weak.lock()) p->next();
                                        })
                                                                                        : view::Action()}}});
    if (current && presets) {
      const bool favorite = presets->isFavorite(*current);
      // This refers to the local current, but the lambdas below capture a copy. They stay valid
      // after this function returns and act on the preset shown at build time, even if another is
      // playing by then.
      const auto& preset = *current;
      row.push_back(view::Gap{8});
      row.push_back(
          PlateIcons{.icons = {{.icon = favorite ? filledStar() : fx::starIcon(),
                                .tip = favorite ? "Remove from favorites" : "Add to favorites",
                                .onTap =
                                    [weak, preset, favorite] {
                                      if (auto p = weak.lock()) base::spawn(p->setFavorite(preset, !favorite));
                                    },
                                .color = favorite ? std::optional<view::Color>(kLove) : std::nullopt},
                               {.icon = fx::namedIcon("eye-off"), .tip = "Hide this preset", .onTap = [weak, preset] {
                                  if (auto p = weak.lock()) base::spawn(p->setHidden(preset));
                                }}}});
    }
    row.push_back(view::Gap{8});
    view::Action toggle;
    // Without a panel builder the action stays empty, and the button just shows the name.
    if (view().presetsPanel) toggle = act(&VisualizerPanelState::togglePanel);
    row.push_back(view::Flexible{
        .child = PresetNameButton{.name = current ? current->name() : "Presets", .onTap = toggle, .open = panelOpen_}});
    return view::Row{.children = std::move(row), .cross = view::CrossAxis::center};
  }

  void togglePanel() {
    if (panelOpen_)
      closePanel();
    else
      openPanel(false);
  }

  // Builds the tunnel's switches and speed knob. Without settings they show the same defaults that
  // picture() uses, and the weak pointer is empty, so changes are dropped.
  View tunnelControls(state::AppSettings* settings) {
    std::weak_ptr<state::AppSettings> weak =
        settings ? base::sharedFrom(settings) : std::shared_ptr<state::AppSettings>();
    auto self = base::weakFrom(this);
    const bool roll = !settings || settings->visualizerRoll();
    const bool mouse = settings && settings->visualizerMouse();
    return view::Column{.children = {LedSwitch{.label = "Rotate",
                                               .semanticLabel = "Camera rotates",
                                               .on = roll,
                                               .onChanged =
                                                   [weak](bool on) {
                                                     if (auto s = weak.lock()) base::spawn(s->setVisualizerRoll(on));
                                                   }},
                                     view::Gap{8},
                                     LedSwitch{.label = "Mouse",
                                               .semanticLabel = "Mouse moves the camera",
                                               .on = mouse,
                                               .onChanged =
                                                   [weak](bool on) {
                                                     if (auto s = weak.lock()) base::spawn(s->setVisualizerMouse(on));
                                                   }},
                                     view::Gap{8},
                                     SpeedKnob{.value = settings ? settings->visualizerSpeed() : 3,
                                               .steps = 6,
                                               .defaultStep = 3,
                                               .onChanged =
                                                   [weak](int step) {
                                                     // Six steps fit the tunnel's speed range of 0 to 5.
                                                     if (auto s = weak.lock()) base::spawn(s->setVisualizerSpeed(step));
                                                   },
                                               .onActive =
                                                   [self](bool on) {
                                                     // Rebuilds only when the knob's use begins or ends,
                                                     // not on repeated reports of the same state.
                                                     if (auto s = self.lock();
                                                         s && s->mounted() && s->knobActive_ != on)
                                                       s->setState([&] { s->knobActive_ = on; });
                                                   }}},
                        .cross = view::CrossAxis::start,
                        .shrink = true};
  }

  // The controls show while any of these first three flags is set.
  bool hovered_ = false;
  bool knobActive_ = false;
  bool panelOpen_ = false;
  // Set anew each time the panel opens and read only while it is open, so closing need not clear
  // it.
  bool importing_ = false;
  base::Subscription presetChanges_;
};

}  // namespace

// The state has to be owned by a shared pointer, because its callbacks take weak references to it.
std::shared_ptr<view::StateBase> VisualizerPanel::createState() const { return base::make<VisualizerPanelState>(); }

}  // namespace ui::visualizer
