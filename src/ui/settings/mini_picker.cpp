/*
 * Draws a small screen with four corner cells and, beside or below it, an optional screen menu and
 * a preview button. The state object keeps only the slide animation; the chosen corner and screen
 * are read from the settings on each build and changed through the rows the picker was given, so
 * drawing, caption and menu share one source. Callbacks hold the settings and the state weakly and
 * do nothing once these are gone. Preview restarts the animation, which the selected cell listens
 * to, and asks the mini player to peek. The card pictures at the end depend on their selected flag
 * alone.
 */
#include "ui/settings/mini_picker.hpp"

#include <memory>

#include "mini/mini_player.hpp"
#include "ui/fx/icons.hpp"
#include "ui/settings/row_view.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/row_controls.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/canvas.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace settings {

using state::ScreenCorner;
using view::Color;
using view::View;

namespace {

// The cells share what padding and gaps leave of this size. Borders aside, a cell gets (204 - 8 -
// 2) / 2 = 97 by (126 - 8 - 2) / 2 = 58, and its own padding of 5 leaves 87 by 48 for a chip of 56
// by 22. Redo this sum before enlarging the chip or the spacing.
constexpr double kScreenWidth = 204;
constexpr double kScreenHeight = 126;
constexpr Color kScreenFill = 0xFF1B1B22;
constexpr Color kScreenBorder = 0xFF30303A;
constexpr double kScreenRadius = 9;
constexpr double kScreenPadding = 4;
constexpr double kCellGap = 2;
constexpr double kCellPadding = 5;
constexpr double kCellRadius = 6;
constexpr Color kCellHover = 0x0AFFFFFF;
constexpr view::Size kChip{56, 22};
constexpr Color kChipFill = 0xFF2A2442;
constexpr Color kChipBorder = 0xFF7C5CFF;
constexpr Color kChipBar = 0xFFB4A2FF;
constexpr double kChipRadius = 5;
constexpr Color kOutline = 0xFF44444F;
// How far below its place the chip starts. This is more than its height of 22, so in a bottom cell
// it begins almost wholly past the edge of the drawing, where the clipping cuts it off.
constexpr double kChipRise = 30;
constexpr base::Duration kSlide{700};
constexpr base::Duration kCellMotion{120};
constexpr Color kStand = 0xFF2A2A33;
constexpr view::Size kStandSize{52, 6};
constexpr Color kCaption = 0xFF85858F;
constexpr Color kSideLabel = 0xFFA1A1AC;
constexpr Color kModified = 0xFF9D85FF;
// At this width the drawing's 204 and the gap of 24 leave 220 for the side column; anything
// narrower is stacked.
constexpr double kWideFrom = 448;
constexpr Color kSelectedAccent = 0xFF7C5CFF;
// The colour of a card picture that is not selected; the one above replaces it on selection.
constexpr Color kAccent = 0xFF2A2A33;
constexpr double kArtRadius = 4;

struct Cell {
  ScreenCorner corner;
  const char* label;
  view::Alignment align;
};
// The order matters: screen() lays out entries 0 and 1 as the top row and 2 and 3 as the bottom
// row, so a moved entry would no longer sit in the corner it sets. The alignment puts the chip or
// outline into that same corner within the cell.
const Cell kCells[] = {{ScreenCorner::topLeft, "Top left", view::Alignment::topLeft()},
                       {ScreenCorner::topRight, "Top right", view::Alignment::topRight()},
                       {ScreenCorner::bottomLeft, "Bottom left", view::Alignment::bottomLeft()},
                       {ScreenCorner::bottomRight, "Bottom right", view::Alignment::bottomRight()}};

/// The drawn mini player.
View chip() {
  // The bar is placed by its distances from the sides, so its length follows the chip's width: 56
  // - 6 - 22 = 28, borders aside.
  return view::Box{
      .width = kChip.width,
      .height = kChip.height,
      .fill = kChipFill,
      .radius = kChipRadius,
      .border = {1, kChipBorder},
      .child = view::Stack{
          .children = {view::Positioned{
              .left = 6, .right = 22, .bottom = 5, .height = 2, .child = view::Box{.fill = kChipBar, .radius = 2}}},
          .fit = view::StackFit::expand}};
}

/// A dashed outline of the chip's size, where the chip would go.
View outline() {
  return view::CustomPaint{.painter =
                               [](view::Canvas& canvas, view::Size size) {
                                 // A stroke lies half on each side of its path. Moved in by 0.5
                                 // and made one unit smaller, the path for a 56 by 22 chip is 55
                                 // by 21, and its line ends at the edge instead of spilling over.
                                 canvas.strokeRounded({0.5, 0.5, size.width - 1, size.height - 1},
                                                      view::Radii::all(kChipRadius),
                                                      {.width = 1, .color = kOutline, .dashes = {3, 3}});
                               },
                           .size = kChip};
}

// One corner of the drawing. The selected cell shows the chip and follows the slide; the others
// show the dashed outline while the pointer is over them.
struct ScreenCell {
  Cell cell;
  bool selected = false;
  std::shared_ptr<const view::Animation> slide;
  std::function<void(ScreenCorner)> onPick;
  View build(view::Context&) const {
    // The members are copied into locals so that the closures own what they use. Capturing this
    // would tie them to a cell value that may be gone when a tap or an animation step arrives.
    const auto c = cell;
    const bool on = selected;
    auto animation = slide;
    auto pick = onPick;
    return kit::KitPressable{
        .onTap = [pick, c] { pick(c.corner); },
        .builder = [c, on, animation](view::Context&, bool hovered) -> View {
          View content;
          if (on) {
            content =
                view::Listen{.notifier = animation, .builder = [animation](view::Context&) -> View {
                               // Opacity and offset both come from the eased value, so they finish
                               // together. At 0.5 easeOutCubic gives 1 - 0.5 * 0.5 * 0.5 = 0.875,
                               // so the chip is 87.5% opaque and (1 - 0.875) * 30 = 3.75 below its
                               // place. At 1 the offset is 0.
                               const double t = view::curves::easeOutCubic(animation ? animation->value() : 1);
                               return view::Opacity{
                                   .opacity = t,
                                   .child = view::Transform{.matrix = view::Matrix::translation(0, (1 - t) * kChipRise),
                                                            .child = chip()}};
                             }};
          } else {
            // The outline is built without hover too, at opacity 0, so that it can fade out as
            // well as in.
            content =
                view::AnimatedOpacity{.opacity = hovered ? 1.0 : 0.0, .duration = kCellMotion, .child = outline()};
          }
          // The hover fill is kept for cells that are not yet chosen; the selected one is marked
          // by its chip.
          return view::AnimatedBox{.box = view::Box{.padding = view::Insets::all(kCellPadding),
                                                    .align = c.align,
                                                    .fill = hovered && !on ? kCellHover : Color::transparent,
                                                    .radius = kCellRadius,
                                                    .child = content},
                                   .duration = kCellMotion};
        },
        .ringRadius = kCellRadius,
        .label = c.label,
        .selected = on};
  }
};

/// The screen drawing: four corner cells, the current one holding the chip.
View screen(ScreenCorner current, const std::shared_ptr<const view::Animation>& slide,
            const std::function<void(ScreenCorner)>& onPick) {
  // This lambda and the next capture by reference, which holds because both are called before
  // screen returns. The cell itself receives copies.
  auto cellAt = [&](int i) -> View {
    return view::Expanded{
        .child =
            ScreenCell{.cell = kCells[i], .selected = kCells[i].corner == current, .slide = slide, .onPick = onPick}};
  };
  // The argument is the index of the left cell, and the right one is the next entry. Only 0 and 2
  // give proper rows; 3 would read past the end of kCells.
  auto row = [&](int first) -> View {
    return view::Expanded{.child = view::Row{.children = {cellAt(first), view::Gap{kCellGap}, cellAt(first + 1)},
                                             .cross = view::CrossAxis::stretch}};
  };
  // Clipping hides whatever part of a rising chip lies beyond the bottom edge. The group's label
  // covers the four cells together, and each cell adds the name of its own corner.
  return view::Semantics{.role = view::Role::group,
                         .label = "Corner",
                         .child = view::Box{.width = kScreenWidth,
                                            .height = kScreenHeight,
                                            .padding = view::Insets::all(kScreenPadding),
                                            .fill = kScreenFill,
                                            .radius = kScreenRadius,
                                            .border = {1, kScreenBorder},
                                            .clip = true,
                                            .child = view::Column{.children = {row(0), view::Gap{kCellGap}, row(2)},
                                                                  .cross = view::CrossAxis::stretch}}};
}

// The animation is kept here and not made in build, so a rebuild in the middle of a slide does not
// restart it.
class PickerState final : public view::State<MiniPositionPicker> {
 protected:
  // Starts at 1, the end of the slide, so the chip is in place when the picker opens and moves
  // only on Preview.
  void init() override { slide_ = std::make_shared<view::Animation>(context(), kSlide, 1); }
  void dispose() override { slide_.reset(); }

  View build(view::Context& c) override {
    auto settings = c.watchService<state::AppSettings>();
    if (!settings) return View();
    const auto& picker = view();
    const ScreenCorner current = picker.corner.get(*settings);
    const std::string caption = miniPickerCaption(picker.corner, picker.screen, *settings);
    auto cornerRow = picker.corner;
    // The callbacks below outlive this build, so they hold the settings weakly: they neither keep
    // them alive nor touch them afterwards.
    std::weak_ptr<state::AppSettings> weakSettings = settings;
    // The pick goes through the row and changes nothing in this state; the marked corner moves
    // when build reads the settings again.
    auto onPick = [cornerRow, weakSettings](ScreenCorner corner) {
      if (auto held = weakSettings.lock()) cornerRow.pick(*held, corner);
    };

    View drawing = view::Column{
        .children = {screen(current, slide_, onPick),
                     view::Box{.width = kStandSize.width,
                               .height = kStandSize.height,
                               .fill = kStand,
                               .corners = view::Radii{0, 0, 4, 4}},
                     view::Gap{8}, view::Text{caption, kit::kitStyle(12, {.color = kCaption}), view::kSingleLine}},
        .cross = view::CrossAxis::center};

    std::vector<View> side;
    if (picker.screen) {
      const auto& screenRow = *picker.screen;
      std::vector<View> label = {view::Text{"Screen", kit::kitStyle(12, {.color = kSideLabel, .weight = 500})}};
      // The question is put to the general Row, hence the conversion. The dot is added only when
      // the screen setting counts as modified.
      if (Row(screenRow).isModified(*settings)) {
        label.push_back(view::Gap{8});
        label.push_back(kit::KitDot{.color = kModified});
      }
      side.push_back(view::Row{.children = std::move(label), .cross = view::CrossAxis::center});
      side.push_back(view::Gap{6});
      // Both forms of the row are needed: the menu takes a general Row, while the button's text
      // needs the typed get and labelOf.
      Row asRow = screenRow;
      side.push_back(view::LayoutBuilder{
          .builder = [asRow, screenRow, weakSettings](view::Context& lc, const view::Constraints& k) -> View {
            auto held = weakSettings.lock();
            // The width is known only at layout. The menu gets the same value as the button that
            // opens it, with 200 standing in where the layout sets no limit.
            const double width = k.boundedWidth() ? k.maxWidth : 200;
            return kit::KitSelect{.label = held ? screenRow.labelOf(screenRow.get(*held)) : "",
                                  .onTap =
                                      [asRow, weakSettings, width](view::Context& at) {
                                        if (auto s = weakSettings.lock()) openSettingMenu(at, asRow, s, width);
                                      },
                                  .title = "Screen",
                                  .width = width};
          }});
      side.push_back(view::Gap{16});
    }
    // The button belongs to a view this state builds, so a strong pointer in it could keep the
    // state alive through its own view. shared_from_this needs an object owned by a shared_ptr,
    // which createState provides.
    std::weak_ptr<PickerState> weak = std::static_pointer_cast<PickerState>(shared_from_this());
    side.push_back(kit::KitButton{.label = "Preview",
                                  .onPress =
                                      [weak] {
                                        // The state can still exist after it has left the view
                                        // tree. By then dispose has reset slide_, which preview
                                        // uses unchecked, so mounted is tested too.
                                        if (auto self = weak.lock(); self && self->mounted()) self->preview();
                                      },
                                  .icon = fx::namedIcon("eye"),
                                  .kind = kit::KitButtonKind::secondary,
                                  .height = 32});
    side.push_back(view::Gap{6});
    side.push_back(view::Text{picker.screen ? "Slides in on that screen, as it does on a track change."
                                            : "Slides in, as it does on a track change.",
                              kit::kitStyle(12, {.color = kCaption, .height = 1.45})});
    View sideColumn = view::Column{.children = std::move(side), .cross = view::CrossAxis::start};

    // Both columns are finished before layout, and only their arrangement depends on the width: at
    // 448 they stand side by side, at 447 the side column goes below the drawing.
    return view::LayoutBuilder{.builder = [drawing, sideColumn](view::Context&, const view::Constraints& k) -> View {
      const double width = k.boundedWidth() ? k.maxWidth : kWideFrom;
      if (width >= kWideFrom) {
        return view::Row{.children = {drawing, view::Gap{24}, view::Expanded{.child = sideColumn}},
                         .cross = view::CrossAxis::start};
      }
      return view::Column{.children = {drawing, view::Gap{16}, sideColumn}, .cross = view::CrossAxis::start};
    }};
  }

 private:
  void preview() {
    // The value goes back to 0 first, since it rests at 1 after a finished slide and forward would
    // have no distance left to cover.
    slide_->setValue(0);
    slide_->forward();
    // The real mini player comes out too, when there is one.
    if (auto player = context().service<mini::MiniPlayer>()) player->peek();
  }

  // Set from init to dispose and shared with the cells, which see it as const; only preview drives
  // it.
  std::shared_ptr<view::Animation> slide_;
};

}  // namespace

std::shared_ptr<view::StateBase> MiniPositionPicker::createState() const { return std::make_shared<PickerState>(); }

std::string miniPickerCaption(const ChoiceRow<ScreenCorner>& corner,
                              const std::optional<ChoiceRow<std::string>>& screen, const state::AppSettings& settings) {
  std::string caption = corner.labelOf(corner.get(settings));
  if (!screen) return caption;
  const std::string key = screen->get(settings);
  return caption + " \u00b7 " + (key.empty() ? "the main window\u2019s screen" : screen->labelOf(key));
}

View openInWindowArt(bool selected) {
  const Color accent = selected ? kSelectedAccent : kAccent;
  // The left 26 parts of 100 are darkened by black at about a quarter opacity (0x40 of 0xFF), like
  // a sidebar. The other 74 hold an empty view that lets the accent show, and clipping rounds the
  // strip's outer corners.
  return view::Box{.fill = accent,
                   .radius = kArtRadius,
                   .clip = true,
                   .child = view::Row{.children = {view::Expanded{.flex = 26, .child = view::Box{.fill = 0x40000000}},
                                                   view::Expanded{.flex = 74, .child = View()}},
                                      .cross = view::CrossAxis::stretch}};
}

View openInMiniArt(bool selected) {
  const Color accent = selected ? kSelectedAccent : kAccent;
  // The outer box has no fill and only aligns, so the space around the small bar stays empty.
  return view::Box{.align = view::Alignment::bottomRight(),
                   .child = view::Box{.width = 64, .height = 22, .fill = accent, .radius = kArtRadius}};
}

View openInLastArt(bool selected) {
  const Color accent = selected ? kSelectedAccent : kAccent;
  // Later children lie on top, so the small window must come second. The main window is faded to
  // 0.55 and stops 34 short of the right and 12 short of the bottom; the 56 by 20 bar overlaps
  // that corner, and its dark border sets the two apart.
  return view::Stack{
      .children = {view::Positioned{.left = 0,
                                    .top = 0,
                                    .right = 34,
                                    .bottom = 12,
                                    .child = view::Opacity{.opacity = 0.55, .child = openInWindowArt(selected)}},
                   view::Positioned{
                       .right = 0,
                       .bottom = 0,
                       .width = 56,
                       .height = 20,
                       .child = view::Box{.fill = accent, .radius = kArtRadius, .border = {2, 0xFF1B1B22}}}},
      .fit = view::StackFit::expand};
}

}  // namespace settings
