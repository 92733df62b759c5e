/*
 * Builds two pieces of an album page as view trees. The facts line puts the credits first, then
 * the facts that are known, and gathers the plain ones a second time as text for one spoken label.
 * The other piece is a heading, with a button where the artist can be opened, over a single row of
 * cards whose number follows from the width at layout. Its taps go through a handle on the section
 * and do nothing once that is off the tree.
 */
#include "ui/album/album_parts.hpp"

#include "base/text.hpp"
#include "kz_core/artist.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/album_tracks.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_rating.hpp"
#include "ui/fx/states.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::album {

using view::Box;
using view::View;

namespace {

constexpr double kStarSize = 13;
constexpr double kFactGap = 8;
constexpr double kSeeAllHeight = 30;

}  // namespace

View AlbumFacts::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.body.withWeight(500).withColor(fx.colors.muted);
  const auto text = [&](const std::string& s) { return View(view::Text{s, style, {.wrap = false}}); };
  std::vector<View> items;
  // Each credited artist opens their page; an album without a credits list opens the artist it is filed under.
  items.push_back(browse::AlbumArtistCredits{
      .album = album, .style = style.withColor(fx.colors.text), .linkWhenEmpty = true, .maxLines = 1, .tabStop = true});
  // Each fact after the credits stands after a dot, which wraps with it. A screen reader hears the plain facts as
  // one line, without the dots; the credits' links and the rating stay controls of their own within it.
  std::vector<std::string> said;
  // Flexible lets a long fact, such as a list of genres, shrink within its row and end in an
  // ellipsis while the dot and gap keep their width.
  const auto fact = [&](View view) {
    items.push_back(view::Row{.children = {view::Semantics{.hidden = true, .child = text("\u00B7")},
                                           view::Gap{kFactGap}, view::Flexible{.child = std::move(view)}},
                              .shrink = true});
  };
  // Takes the spoken line and the visible view separately. A year of 1994 and the genres Rock and
  // Pop are heard as "1994, Rock, Pop", while the views themselves are hidden from the reader so
  // that nothing is read twice.
  const auto plain = [&](std::string line, View view) {
    said.push_back(std::move(line));
    fact(view::Semantics{.hidden = true, .child = std::move(view)});
  };
  // An unknown year adds neither text nor dot, so no separator is left standing alone; the other
  // optional facts work the same way.
  if (album->year) plain(std::to_string(*album->year), text(std::to_string(*album->year)));
  if (!album->genres.empty()) {
    const auto genres = base::text::join(album->genres, ", ");
    plain(genres, view::Text{genres, style, {.maxLines = 1, .ellipsis = true}});
  }
  if (tracks) plain(countAndLength(*tracks), text(countAndLength(*tracks)));
  // Goes through fact() and not plain(), so it gets a dot but stays out of the spoken label.
  fact(fx::ItemRating{.id = album->id, .fallback = album->rating, .size = kStarSize});
  // Pushed directly, so the badge has no dot before it.
  if (off) items.push_back(fx::OffBadge{});
  return view::Semantics{
      .role = view::Role::text,
      .label = base::text::join(said, ", "),
      .child = view::Wrap{.children = std::move(items), .spacing = kFactGap, .runSpacing = 4, .crossAlign = 0}};
}

View MoreByArtist::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // Taps open pages from the section's own place in the tree, while it is there.
  view::Handle<> here;
  // "See all" stands beside the heading, as on Home's rows.
  std::vector<View> heading = {
      view::Flexible{.child = browse::AlbumArtistCredits{.album = album,
                                                         .style = fx.heading.withColor(fx.colors.text),
                                                         .prefix = "More by ",
                                                         .maxLines = 1,
                                                         .tabStop = true}}};
  // Needs both an artist id on the album and a place that can open artist pages; otherwise the
  // heading stands alone.
  if (album->artistId && browse::canOpenArtist(context)) {
    // Put together from what the album holds, without loading the artist; the shown name serves as
    // the sort name too.
    const kz::Artist artist(kz::ArtistData{
        .id = *album->artistId, .name = album->artistName, .sortName = album->artistName, .library = album->library});
    heading.push_back(view::Gap{12});
    heading.push_back(fx::FxPill{.label = "See all",
                                 .onTap =
                                     [here, artist] {
                                       if (here.element()) base::spawn(browse::openArtist(*here.element(), artist));
                                     },
                                 .icon = fx::namedIcon("chevron-right"),
                                 .height = kSeeAllHeight,
                                 .compact = true});
  }
  // Stays empty where albums cannot be opened, and the cards are then given no open action.
  std::function<void(const kz::Album&)> open;
  if (browse::canOpenAlbum(context))
    open = [here](const kz::Album& other) {
      if (here.element()) base::spawn(browse::openAlbum(*here.element(), other));
    };
  // The builder runs at layout, after this call has returned, so it captures its own copies of the
  // list and the action.
  View cards = view::LayoutBuilder{[shown = albums, open](view::Context&, const view::Constraints& cons) -> View {
    const auto row = cardRowFor(cons.maxWidth);
    std::vector<View> cells;
    // The row ends at whichever runs out first. With room for 5, a list of 3 gives 3 cards and 2
    // gaps, and a list of 8 gives 5 cards and 4 gaps.
    for (std::size_t i = 0; i < shown.size() && i < row.count; ++i) {
      if (i) cells.push_back(view::Gap{kCardGap});
      // The width comes from the row's reckoning, not from the number of cards, so a short list
      // does not stretch them.
      cells.push_back(Box{
          .width = row.cardWidth,
          .child = browse::AlbumCardFor{.album = shown[i], .onOpen = open, .withArtist = false, .withLibrary = false}});
    }
    return view::Row{.children = std::move(cells), .cross = view::CrossAxis::start};
  }};
  return View(view::Column{.children = {view::Row{.children = std::move(heading)}, view::Gap{16}, cards},
                           .cross = view::CrossAxis::stretch})
      .withHandle(here);
}

}  // namespace ui::album
