/*
 * Makes playlists draggable and lets playlist rows take drops. A draggable carries its
 * PlaylistDrop as the drag's value and shows a chip beside the pointer; a target checks that the
 * value has that type, asks the shell whether the playlist accepts it, and on release starts the
 * adding as a task of its own. The grab point is shared between the draggable's state and the
 * chip, as it is known only when the drag starts.
 */
#include "ui/play/playlist_drag.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/shadow.hpp"
#include "view/box.hpp"
#include "view/drag.hpp"
#include "view/flex.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::play {

using view::Box;
using view::View;

namespace {

constexpr double kChipArt = 28;

/// The chip placed so that it sits beside the pointer: the drag places its picture where the press was taken.
struct ChipAtPointer {
  ::shell::PlaylistDrop drop;
  // Shared and not copied: this view is created when the draggable builds, before any press, and
  // reads the point that onStart writes later.
  std::shared_ptr<view::Point> grab;
  View build(view::Context&) const {
    // The left and top padding push the chip from the picture's origin to the grab point plus the
    // fixed offset. A press 40 across and 12 down the child moves it by 40 and 12 beyond that
    // offset.
    return Box{.padding = {grab->x + kChipOffset.x, grab->y + kChipOffset.y, 0, 0},
               .align = view::Alignment::topLeft(),
               .child = DragChip{drop}};
  }
};

class PlaylistDraggableState final : public view::State<PlaylistDraggable> {
 protected:
  View build(view::Context&) override {
    return view::DragSource{.value = view().drop,
                            .feedback = ChipAtPointer{.drop = view().drop, .grab = grab_},
                            .child = view().child,
                            .onStart = [this] {
                              // Where the drag took hold of the child: the chip is placed from there.
                              if (mounted()) *grab_ = context().stage().lastPointer() - context().globalRect().origin();
                            }};
  }

 private:
  // Belongs to the state, so rebuilds during a drag keep handing the chip the same point.
  std::shared_ptr<view::Point> grab_ = std::make_shared<view::Point>();
};

}  // namespace

std::shared_ptr<view::StateBase> PlaylistDraggable::createState() const {
  return std::make_shared<PlaylistDraggableState>();
}

// The row shrinks to its content, so a short label gives a narrow chip, while a long one is held
// to one line within the maximum width.
View DragChip::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  return Box{
      .maxWidth = kChipMaxWidth,
      .padding = {8, 8, 14, 8},
      .fill = fx.colors.raised,
      .radius = fx.radii.field,
      .border = {1, fx.colors.border},
      .shadows = {fx::boxShadow(0x66000000, {0, 6}, 18)},
      .child = view::Row{
          .children = {Box{.width = kChipArt,
                           .height = kChipArt,
                           .child = fx::FxArt{.uri = drop.art(), .radius = 4, .icon = fx::namedIcon("eighth-note")}},
                       view::Gap{10},
                       view::Flexible{.child = view::Text{drop.label(), fx.rowTitle, view::kSingleLine}}},
          .cross = view::CrossAxis::center,
          .shrink = true}};
}

View PlaylistDropTarget::build(view::Context& context) const {
  // The site is the sidebar's: its toast host and services, for every drop on this row.
  const auto site = std::make_shared<::shell::PlaySite>(::shell::PlaySite::of(context));
  // Copied for the callbacks, which run long after this build and must not refer to `this`.
  const auto playlist = this->playlist;
  return view::DropTarget{.accepts =
                              [site, playlist](const std::any& value) {
                                // The type is tested first, so the shell is asked only about
                                // playlist drops and other drags are refused.
                                return std::any_cast<::shell::PlaylistDrop>(&value) &&
                                       ::shell::acceptsDrops(*site, playlist);
                              },
                          .onDrop =
                              [site, playlist](const std::any& value, view::Point) {
                                // The pointer form of any_cast gives null for another type instead
                                // of throwing. The work is spawned because this callback cannot
                                // wait for it.
                                if (const auto* drop = std::any_cast<::shell::PlaylistDrop>(&value))
                                  base::spawn(::shell::dropOnPlaylist(*site, playlist, *drop));
                              },
                          .builder = row};
}

}  // namespace ui::play
