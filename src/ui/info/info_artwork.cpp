/*
 * Draws the well that shows or takes a picture, and the panel that puts it beside a title, notes
 * and buttons. An empty well is a dashed button that answers to hovering, dragging and tapping; a
 * filled one lays a veil or a remove button over its picture. The well's state keeps just the drag
 * flag, which the surrounding drop target sets, while the picture, the busy flag and the actions
 * come from the caller. ArtworkPanel uses the well when it has both a choose and a drop action,
 * and a plain picture otherwise.
 */
#include "ui/info/info_artwork.hpp"

#include "base/object.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "theme/fx_theme.hpp"
#include "theme/text_styles.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tip.hpp"
#include "ui/info/inspector.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/canvas.hpp"
#include "view/drag.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::info {

namespace {

using view::View;

constexpr view::Color kLitOutline = 0xFF8C8995;
constexpr view::Color kRestOutline = 0xFF35333C;
constexpr view::Color kLitFill = 0xFF28262E;
constexpr view::Color kRestFill = 0xFF1D1C22;
constexpr view::Color kVeil = 0xB30A0A09;
constexpr view::Color kVeilStrong = 0xF20A0A09;
constexpr view::Color kButtonEdge = 0x33FFFFFF;
constexpr view::Color kNearWhite = 0xFFF4F2F7;
// Wells lower than this get a smaller icon, gap and padding. The test is strict, so a well of
// exactly 120 keeps the roomy layout.
constexpr double kCompactBelow = 120;
constexpr double kRemoveButton = 26;
constexpr double kPanelWell = 260;

/// The first dropped item that is a local file, as its path.
std::optional<std::string> firstFile(const std::vector<std::string>& uris) {
  if (uris.empty()) return std::nullopt;
  if (auto path = base::uri::toPath(uris.front())) return path->string();
  return std::nullopt;
}

// The round cross laid over a picture. The same action goes to the semantics node and to the tap
// area, so a press from assistive technology and a click do the same thing; the tip and the label
// share the noun.
struct RemoveArtButton {
  view::Action onRemove;
  std::string noun;
  View build(view::Context&) const {
    return fx::FxTip{
        .text = "Remove " + noun,
        .side = fx::TipSide::bottom,
        .child = view::Semantics{
            .role = view::Role::button,
            .label = "Remove " + noun,
            .onPress = onRemove,
            .child = view::Tap{.onTap = onRemove,
                               .child = view::Hover{.builder = [](view::Context& c, bool hovered) -> View {
                                 return view::AnimatedBox{
                                     .box = {.width = kRemoveButton,
                                             .height = kRemoveButton,
                                             .align = view::Alignment::center(),
                                             .fill = hovered ? kVeilStrong : kVeil,
                                             .circle = true,
                                             .border = {1, kButtonEdge},
                                             .child =
                                                 fx::FxIcon{.icon = fx::crossIcon(), .size = 13, .color = kNearWhite}},
                                     .duration = theme::fxOf(c).motion.hover};
                               }}}}};
  }
};

}  // namespace

void paintDashedWell(view::Canvas& canvas, view::Size size, view::Color color, double radius) {
  canvas.strokeRounded(view::Rect::of({0.75, 0.75}, {size.width - 1.5, size.height - 1.5}), view::Radii::all(radius),
                       view::Stroke{.width = 1.5, .color = color, .dashes = {5, 4}});
}

// Judges by the name alone and does not open the file. The name is lowered first, so "Cover.JPG"
// passes.
bool isPictureName(const std::string& path) {
  const std::string lower = base::text::toLower(path);
  for (const char* end : {".jpg", ".jpeg", ".png", ".webp"}) {
    const std::string_view tail(end);
    // The length test comes first, so the subtraction cannot wrap below zero. Being strict, it
    // also wants something before the ending: "a.png" is compared from position 1 and passes,
    // while ".png" alone does not.
    if (lower.size() > tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0) return true;
  }
  return false;
}

namespace {

/// The well with the one thing it remembers: whether files dragged from the desktop are over it.
class ArtworkWellState final : public view::State<ArtworkWell> {
 protected:
  View build(view::Context&) override {
    const auto& well = view();
    // The drag flag counts only while the well is not busy, because the drop target that keeps it
    // up to date is left out during that time.
    const bool dragging = dragging_ && !well.busy;
    // The hover builder runs again whenever the pointer enters or leaves, apart from this build,
    // so it works on copies of the well and the flag.
    View inside = view::Hover{.builder = [well, dragging](view::Context& context, bool hovered) -> View {
      const auto& fx = theme::fxOf(context);
      const bool compact = well.height < kCompactBelow;
      if (!well.child) {
        // A busy well never lights up. Dragging counts as lit too, so the choices of colour below
        // test for dragging first.
        const bool lit = !well.busy && (hovered || dragging);
        std::vector<View> content;
        if (well.busy) {
          content = {fx::FxSpinner{.size = 18}, view::Gap{compact ? 6.0 : 10.0},
                     view::Text{"Reading\u2026", fx.row.withSize(12).withColor(fx.colors.muted)}};
        } else {
          const view::Color ink = dragging ? fx.colors.accentSoft : fx.colors.text;
          content = {fx::FxIcon{.icon = well.icon,
                                .size = compact ? 18.0 : 22.0,
                                .color = dragging ? fx.colors.accentSoft
                                         : lit    ? fx.colors.text
                                                  : fx.colors.muted},
                     view::Gap{compact ? 6.0 : 10.0},
                     view::Text{dragging ? std::string("Drop to add") : well.title.value_or("Drop an image"),
                                fx.row.withSize(12.5).withWeight(600).withColor(ink),
                                {.align = view::TextAlign::center}}};
          // While dragging the second line names the kinds taken, even where the well has no hint of its own.
          const std::string hint = dragging ? "JPG, PNG or WebP" : well.hint.value_or("or click to choose");
          // A missing hint gives the default line, while an empty one set by the caller leaves the
          // title alone, without the small gap.
          if (!hint.empty()) {
            content.push_back(view::Gap{2});
            content.push_back(
                view::Text{hint, fx.row.withSize(11.5).withColor(fx.colors.muted), {.align = view::TextAlign::center}});
          }
        }
        // Three looks in order of rank: dragging, then lit, then at rest. Since lit is also true
        // during a drag, testing it first would hide the accent colours.
        const view::Color outline = dragging ? fx.colors.accent : lit ? kLitOutline : kRestOutline;
        const view::Color fill = dragging ? fx.colors.accent.withOpacity(0.12) : lit ? kLitFill : kRestFill;
        // While busy the action is empty, which turns off the tap, the press and the enabled mark
        // together. A well that was given no onPick behaves the same way.
        const view::Action pick = well.busy ? view::Action() : well.onPick;
        // The dashes are painted as the foreground, so the box's fill does not cover them. The
        // fill changes over the hover duration, while the outline switches at once.
        return view::Semantics{
            .role = view::Role::button,
            .label = "Add " + well.noun,
            .enabled = static_cast<bool>(pick),
            .onPress = pick,
            .child =
                view::Tap{.onTap = pick,
                          .child = view::CustomPaint{
                              .foreground = [outline, radius = well.radius](
                                                view::Canvas& canvas,
                                                view::Size size) { paintDashedWell(canvas, size, outline, radius); },
                              .child = view::AnimatedBox{.box = {.width = well.width,
                                                                 .height = well.height,
                                                                 .padding = view::Insets::all(compact ? 6 : 12),
                                                                 .align = view::Alignment::center(),
                                                                 .fill = fill,
                                                                 .radius = well.radius,
                                                                 .child = view::Column{.children = std::move(content),
                                                                                       .main = view::MainAxis::center,
                                                                                       .shrink = true}},
                                                         .duration = fx.motion.hover}}}};
      }
      // With a picture the well has no tap of its own and onPick is not used; a new picture comes
      // by drop or from a control outside the well. The picture is the lowest layer and is clipped
      // to the rounded corners.
      std::vector<View> layers{view::Box{
          .width = well.width, .height = well.height, .radius = well.radius, .clip = true, .child = well.child}};
      // Busy and dragging are never true together here, so the veil carries either the spinner or
      // the drop text, and gets its accent border only during a drag.
      if (well.busy || dragging)
        layers.push_back(view::Positioned::fill(view::Box{
            .align = view::Alignment::center(),
            .fill = kVeil,
            .radius = well.radius,
            .border = dragging ? view::Border{2, fx.colors.accent} : view::Border{},
            .child = well.busy ? View(fx::FxSpinner{.size = 18})
                               : View(view::Text{"Drop to replace",
                                                 fx.row.withSize(12.5).withWeight(600).withColor(kNearWhite)})}));
      // Left out under the veil, where it would otherwise lie on top of the spinner or the drop
      // text.
      if (well.onRemove && !well.busy && !dragging) {
        // The button stays in place at zero opacity instead of being taken away, so it can fade
        // both in and out. The barrier keeps it from receiving the pointer while it cannot be
        // seen.
        View button = view::AnimatedOpacity{
            .opacity = hovered ? 1.0 : 0.0,
            .duration = fx.motion.hover,
            .child = view::Barrier{.ignore = !hovered, .child = RemoveArtButton{well.onRemove, well.noun}}};
        if (well.removeAtBottom)
          layers.push_back(
              view::Positioned{.right = well.removeInsetX(), .bottom = well.removeInsetY(), .child = button});
        else
          layers.push_back(view::Positioned{.top = well.removeInsetY(), .right = well.removeInsetX(), .child = button});
      }
      return view::Stack{.children = std::move(layers)};
    }};
    // The drop target is off while busy, so nothing is taken and nothing lights up then.
    if (well.busy || !well.onDrop) return inside;
    // The callback can be called after the well has gone, so it holds a weak reference and checks
    // both that the state still exists and that it is mounted.
    auto self = base::weakFrom(this);
    return view::DesktopDrop{.onFiles =
                                 [drop = well.onDrop](const std::vector<std::string>& uris, view::Point) {
                                   // The return value tells whether the drop was taken. When no
                                   // path comes out of it, onDrop is not called and the answer is
                                   // false.
                                   auto path = firstFile(uris);
                                   if (path) drop(*path);
                                   return path.has_value();
                                 },
                             .onOver =
                                 [self](bool over) {
                                   auto s = self.lock();
                                   // Repeated reports of the same value are ignored, so moving
                                   // about over the well does not rebuild it each time.
                                   if (s && s->mounted() && s->dragging_ != over)
                                     s->setState([&] { s->dragging_ = over; });
                                 },
                             .child = std::move(inside)};
  }

 private:
  bool dragging_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> ArtworkWell::createState() const { return base::make<ArtworkWellState>(); }

// Puts a fixed square picture on the left and gives the text column the width that remains. A part
// whose value or action is missing is left out together with the gap before it, so the column
// closes up.
View ArtworkPanel::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  View picture;
  // Without both actions the picture is for viewing only: the art in a rounded box, or a disc icon
  // where there is none. Such a panel takes no drops.
  if (!onChoose || !onDrop) {
    picture = view::Box{.width = kPanelWell,
                        .height = kPanelWell,
                        .radius = 10,
                        .clip = true,
                        .child = art ? art : View(fx::FxArt{.radius = 10, .icon = fx::discIcon()})};
  } else {
    picture = ArtworkWell{.child = art,
                          .busy = busy,
                          .onPick = onChoose,
                          .onDrop = onDrop,
                          .onRemove = onRemove,
                          .width = kPanelWell,
                          .height = kPanelWell,
                          .radius = 10,
                          .noun = "artwork",
                          .icon = fx::namedIcon("image")};
  }
  std::vector<View> column{view::Text{title, theme::displayStyle(16, 22).withColor(fx.colors.text)}};
  if (detail) {
    column.push_back(view::Gap{4});
    column.push_back(view::Text{*detail, theme::monoAt(12.5, fx.colors.muted, 400)});
  }
  if (note) {
    column.push_back(view::Gap{6});
    // A note that reports a change is set in the accent colour, any other in the muted one.
    column.push_back(
        view::Text{*note, fx.row.withSize(12.5).withColor(noteIsChange ? fx.colors.accentSoft : fx.colors.muted)});
  }
  if (onRevert) {
    column.push_back(view::Gap{4});
    column.push_back(InspectorLink{.text = "Revert", .onTap = onRevert, .size = 12});
  }
  column.push_back(view::Gap{18});
  // A missing action leaves its pill out, while a busy panel keeps the pill and empties its
  // action, so the row doesn't jump when work starts or ends.
  std::vector<View> pills;
  if (onFind)
    pills.push_back(fx::FxPill{.label = "Find online\u2026",
                               .onTap = busy ? view::Action() : onFind,
                               .icon = fx::searchIcon(),
                               .height = 32,
                               .compact = true});
  if (onChoose)
    pills.push_back(fx::FxPill{.label = "Choose file\u2026",
                               .onTap = busy ? view::Action() : onChoose,
                               .icon = fx::namedIcon("download"),
                               .height = 32,
                               .compact = true});
  if (!pills.empty()) column.push_back(view::Row{.children = std::move(pills), .gap = 8, .shrink = true});
  // Depends on onRemove alone, so the link can stand below a picture without a well too. While
  // busy it stays visible but does nothing.
  if (onRemove) {
    column.push_back(view::Gap{14});
    column.push_back(InspectorLink{.text = "Remove artwork", .onTap = busy ? view::Action() : onRemove});
  }
  return view::Box{
      .padding = {8, 4, 0, 0},
      .child = view::Row{
          .children = {picture, view::Gap{28},
                       view::Expanded{.child = view::Box{.padding = {0, 4, 0, 0},
                                                         .child = view::Column{.children = std::move(column),
                                                                               .cross = view::CrossAxis::start,
                                                                               .shrink = true}}}},
          .cross = view::CrossAxis::start}};
}

}  // namespace ui::info
