/*
 * Wraps the layer's text field in an outlined box and lays an animated label over it. Two facts
 * drive the look: whether the field has the focus, reported by the inner text field, and whether
 * the controller holds text, watched by follow(). A change of either rebuilds the state, and the
 * animated wrappers then carry the outline, the glow and the label over to the new look. A press
 * on the box reaches the inner field through the handle box_.
 */
#include "ui/fx/text_input.hpp"

#include "theme/fx_theme.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

const view::Insets kPadding{12, 12.5, 12, 12.5};
/// Room beside the floating label where the outline is left out.
constexpr double kNotch = 4;
constexpr double kDisabled = 0.45;
constexpr double kSelectionOpacity = 0.3;
/// The focused field's outline is the accent with a soft ring around it, as every other field of the window shows
/// where typing goes.
constexpr double kGlowOpacity = 0.2;
constexpr double kGlowSpread = 3;

class FxTextFieldState final : public view::State<FxTextField> {
 protected:
  void init() override { follow(); }
  void updated(const FxTextField& previous) override {
    if (previous.controller != view().controller) follow();
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto& f = view();
    const bool floated = focused_ || (f.controller && !f.controller->text().empty());
    // A resting label and the hint would lie on top of each other, so with a label the hint waits
    // until that has floated.
    View field = view::TextField{.controller = f.controller,
                                 .style = fx.row,
                                 .hint = f.label.empty() || floated ? f.hint : std::string(),
                                 .hintStyle = fx.row.withColor(fx.colors.faint),
                                 .obscured = f.obscured,
                                 .multiline = f.multiline,
                                 .maxLines = f.maxLines,
                                 .caretColor = fx.colors.accent,
                                 .selectionColor = fx.colors.accent.withOpacity(kSelectionOpacity),
                                 .enabled = f.enabled,
                                 .autofocus = f.autofocus,
                                 .label = f.label.empty() ? f.hint : f.label,
                                 .onChanged = f.onChanged,
                                 .onSubmit = f.onSubmit,
                                 .onFocusChange = [this](bool focused) { setState([&] { focused_ = focused; }); },
                                 .onTapOutside = f.onTapOutside};
    std::vector<view::Shadow> glow;
    if (focused_) glow.push_back({.color = fx.colors.accent.withOpacity(kGlowOpacity), .spread = kGlowSpread});
    View box = view::AnimatedBox{.box = Box{.padding = kPadding,
                                            .fill = fx.colors.panel,
                                            .radius = fx.radii.field,
                                            .border = {1, focused_ ? fx.colors.accent : fx.colors.border},
                                            .shadows = glow,
                                            .child = field},
                                 .duration = fx.motion.hover};
    if (!f.label.empty()) {
      box = view::AnimatedValue{
          .value = floated ? 1.0 : 0.0,
          .duration = FxTextField::kFloat,
          .builder = [box, label = f.label, panel = fx.colors.panel, style = fx.row.withColor(fx.colors.muted)](
                         view::Context&, double v) -> View {
            // v runs from 0 (resting) to 1 (floating), and the size factor with it from 1 down to
            // kFloatScale: a size of 16 would shrink to 12.
            const auto shown = style.withSize(style.size * (1 - (1 - FxTextField::kFloatScale) * v));
            // The height of the label's line at this size. If it is 20, the top below is 12.5 at v
            // = 0, 1.25 at v = 0.5 and -10 at v = 1.
            const double line = shown.size * shown.height;
            // Resting on the first line of the text; floating centred on the top edge of the outline.
            const double top = kPadding.top + (-line / 2 - kPadding.top) * v;
            View text =
                Box{.padding = view::Insets::horizontal(kNotch), .child = view::Text{label, shown, view::kSingleLine}};
            // Covers the outline behind the floating label. The strip is 2 high around the label's
            // middle, which at v = 1 lies on the top edge of the box. It fades in with v and
            // stands before the text in the stack, so it is painted under it.
            View notch = view::Positioned{
                .left = 0,
                .top = line / 2 - 1,
                .right = 0,
                .height = 2,
                .child = Box{.fill = panel.withOpacity(v)},
            };
            // The left offset is 12 - 4 = 8; the label's own side padding of 4 then brings its
            // text to 12, the padding of the field.
            return view::Stack{
                .children = {
                    box, view::Positioned{
                             .left = kPadding.left - kNotch,
                             .top = top,
                             .child = view::Barrier{.ignore = true, .child = view::Stack{.children = {notch, text}}}}}};
          }};
    }
    // A disabled field returns before the tap handler and the text cursor are added.
    if (!f.enabled) return view::Opacity{.opacity = kDisabled, .child = box};
    // A press anywhere on the box, its padding and label too, goes to the text.
    return view::Gestures{.onTap =
                              [this] {
                                if (auto* e = box_.element()) view::focusFirstIn(*e);
                              },
                          .cursor = view::Cursor::text,
                          .child = View(box).withHandle(box_)};
  }

 private:
  /// The label floats while the field holds text, so the field rebuilds when its text comes or goes.
  void follow() {
    // The old subscription goes first, so a field whose controller became null no longer follows
    // the old one.
    listening_ = {};
    if (!view().controller) return;
    listening_ = view().controller->listen([this] {
      const bool empty = view().controller->text().empty();
      // Rebuilds just when the text becomes empty or stops being so: typing "abc" into an empty
      // field calls setState() once, at the "a".
      if (empty != empty_) setState([&] { empty_ = empty; });
    });
    // build() reads the controller itself, so empty_ serves the comparison above alone and can be
    // set without setState().
    empty_ = view().controller->text().empty();
  }

  view::Handle<> box_;
  bool focused_ = false;
  bool empty_ = true;
  base::Subscription listening_;
};

}  // namespace

std::shared_ptr<view::StateBase> FxTextField::createState() const { return std::make_shared<FxTextFieldState>(); }

}  // namespace fx
