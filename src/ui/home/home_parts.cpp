/*
 * Supplies the building parts of Home's rows: a header with an optional trailing view, a sideways
 * scrolling row of cards, and the cover card with its play button and menu. The opener and menu
 * helpers return an empty function where the app has no such page or menu, and CoverCard takes an
 * empty action as a feature to leave out. AlbumCover joins the two, filling a CoverCard with the
 * actions for one album. The actions hold the build context by reference, so they may run only
 * while that context exists.
 */
#include "ui/home/home_parts.hpp"

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/home/library_view.hpp"
#include "ui/shell/screens.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::home {

using view::Box;
using view::View;

namespace {

constexpr double kHeaderGap = 14;
constexpr double kCoverRadius = 8;
constexpr double kCoverPlay = 40;
constexpr double kCoverPlayInset = 10;

class CardRowState final : public view::State<CardRow> {
 protected:
  // Made once and kept in the state, so that each rebuild of the row goes on with the same
  // controller.
  void init() override { controller_ = std::make_shared<fx::SmoothWheelController>(); }
  View build(view::Context&) override {
    const auto& row = view();
    // The item builder runs after build has returned, as cards scroll into view, so it holds its
    // own copy of the list.
    auto cards = row.cards;
    // Each item is a card plus the gap on its right, so a card of 160 with a gap of 16 takes 176.
    // The extent and the padding in the builder must agree, or the cards would come out wider or
    // narrower than asked. The last card has the gap too.
    const double pitch = row.cardWidth + row.gap;
    return Box{.height = row.extent,
               .child = view::Scroll{
                   .segments = {view::Items{
                       .count = cards.size(),
                       .extent = pitch,
                       .builder =
                           [cards, gap = row.gap](view::Context&, std::size_t i) {
                             // The item takes over its card's key, so it is matched by card and
                             // not by position when the list changes.
                             return View(Box{.padding = {0, 0, gap, 0}, .child = cards[i]}).keyed(cards[i].key());
                           }}},
                   .controller = controller_,
                   .horizontal = true,
                   .scrollbar = false}};
  }

 private:
  std::shared_ptr<fx::SmoothWheelController> controller_;
};

}  // namespace

View RowHeader::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // Only the title is flexible: in a tight row it is cut with an ellipsis while the trailing view
  // keeps its width.
  std::vector<View> children = {view::Flexible{
      .child = view::Semantics{.role = view::Role::heading,
                               .label = title,
                               .child = view::Text{title, fx.heading, {.maxLines = 1, .ellipsis = true}}}}};
  if (trailing) {
    children.push_back(view::Gap{kHeaderGap});
    children.push_back(trailing);
  }
  return view::Row{.children = std::move(children)};
}

View SeeAll::build(view::Context&) const {
  // Several rows can show the same "See all", so the spoken text adds the row's title: "Recently
  // added" is read as "See all recently added".
  std::string readAs = "See all";
  if (!rowTitle.empty()) readAs += " " + base::text::toLower(rowTitle);
  return fx::FxPill{.label = "See all",
                    .readAs = std::move(readAs),
                    .onTap = onTap,
                    .icon = fx::namedIcon("chevron-right"),
                    .height = 30,
                    .compact = true};
}

View titledRow(RowHeader header, View row) {
  return view::Column{.children = {std::move(header), view::Gap{kHeaderGap}, std::move(row)},
                      .cross = view::CrossAxis::stretch,
                      .shrink = true};
}

std::shared_ptr<view::StateBase> CardRow::createState() const { return std::make_shared<CardRowState>(); }

View CoverCard::build(view::Context& context) const {
  // The nested builders run again on hover and focus, after this build has returned, so they carry
  // a copy of the card and not a pointer to it.
  const CoverCard card = *this;
  return view::Hover{.builder = [card](view::Context&, bool hovered) -> View {
    auto body = [card, hovered](view::Context& c, bool ring) -> View {
      const auto& fx = theme::fxOf(c);
      // Layers from back to front. The play button is there whether or not the pointer is over the
      // card; unhovered it is faded to 0 and its barrier ignores the pointer, so a tap in that
      // corner reaches the card and does not start playback unseen.
      std::vector<View> cover = {
          fx::FxArt{.uri = card.image, .radius = kCoverRadius, .icon = card.placeholder, .fade = true}};
      // The play button rises into place under the pointer.
      if (card.onPlay)
        cover.push_back(view::Positioned{
            .right = kCoverPlayInset,
            .bottom = kCoverPlayInset,
            .child = view::AnimatedOpacity{
                .opacity = hovered ? 1.0 : 0.0,
                .duration = fx.motion.hover,
                .child = view::Barrier{.ignore = !hovered,
                                       .child = fx::FxPlayCircle{
                                           .onTap = card.onPlay, .size = kCoverPlay, .label = "Play " + card.title}}}});
      // Added last, so that neither the art nor the play button covers the ring.
      cover.push_back(fx::focusRingLayer(c, ring, kCoverRadius));
      return view::Gestures{
          .onTap = card.onTap,
          .onLongPress = card.onMenu,
          .onSecondaryTap = card.onMenu,
          .cursor = card.onTap ? std::optional(view::Cursor::click) : std::nullopt,
          .child =
              view::Column{.children = {view::AspectRatio{
                                            .ratio = 1,
                                            .child = Box{.radius = kCoverRadius,
                                                         .border = {1, hovered ? fx.colors.border : fx.colors.hairline},
                                                         .child = view::Stack{.children = std::move(cover),
                                                                              .fit = view::StackFit::expand}}},
                                        view::Gap{10}, view::Text{card.title, fx.cardTitle, view::kSingleLineLeft},
                                        view::Gap{2}, view::Text{card.subtitle, fx.cardSub, view::kSingleLineLeft}},
                           .cross = view::CrossAxis::stretch,
                           .shrink = true}};
    };
    // Without onTap the card is not announced as a button. The label joins both lines, as in
    // "Title, Artist", and leaves the comma out when there is no subtitle.
    return view::Semantics{.role = card.onTap ? view::Role::button : view::Role::none,
                           .label = card.subtitle.empty() ? card.title : card.title + ", " + card.subtitle,
                           .onPress = card.onTap,
                           .child = fx::FxCardFocus{.onOpen = card.onTap, .onMenu = card.onMenu, .builder = body}};
  }};
}

view::Action albumOpener(view::Context& context, kz::Album album) {
  // An empty action, and not one that does nothing, lets CoverCard drop the click cursor and the
  // button role.
  if (!browse::canOpenAlbum(context)) return {};
  return [&context, album] { base::spawn(browse::openAlbum(context, album)); };
}

view::Action playlistOpener(view::Context& context, kz::Playlist playlist) {
  const auto& page = shell::screensOf(context).playlist;
  if (!page) return {};
  // The page is a reference into the screens here, but both lambdas capture it by value, so the
  // opened page does not depend on that object.
  return [&context, page, playlist] {
    base::spawn(
        shell::openPage(context, [page, playlist](view::Context& inner) { return page(inner, playlist); }, "playlist"));
  };
}

std::function<void(view::Point)> albumMenuAt(view::Context& context, kz::Album album) {
  const auto& menu = shell::screensOf(context).albumMenu;
  if (!menu) return {};
  // The menu's entries are made when it is opened, not when the card is built, so they match the
  // state at that moment.
  return [&context, menu, album](view::Point at) { base::spawn(fx::showFxMenu(context, at, menu(context, album))); };
}

std::function<void(view::Point)> playlistMenuAt(view::Context& context, kz::Playlist playlist) {
  const auto& menu = shell::screensOf(context).playlistMenu;
  if (!menu) return {};
  return
      [&context, menu, playlist](view::Point at) { base::spawn(fx::showFxMenu(context, at, menu(context, playlist))); };
}

View RowNote::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  return view::Text{text, fx.row.withColor(fx.colors.faint), {.maxLines = 2, .ellipsis = true}};
}

View AlbumCover::build(view::Context& context) const {
  auto library = browse::combinedLibrary(context);
  // A copy for the play action, which would otherwise have to reach back into this AlbumCover
  // after build has returned.
  const auto album = this->album;
  // Stays empty without a library, and the card then shows no play button.
  view::Action play;
  if (library)
    play = [&context, library, album] {
      runPlay(context, fx::PlayAction::play, albumTracks(library, {album}, 1), album->title, album->thumb,
              state::albumPick(album));
    };
  return CoverCard{.image = image,
                   .title = album->title,
                   .subtitle = album->artistName,
                   .onTap = albumOpener(context, album),
                   .onPlay = std::move(play),
                   .onMenu = albumMenuAt(context, album)};
}

}  // namespace ui::home
