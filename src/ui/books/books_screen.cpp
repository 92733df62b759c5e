/*
 * Loads the albums of the picked libraries, keeps the ones that count as audiobooks and lays them
 * out as one scrolling page. The page's state owns the chosen order; the sort chip changes it
 * through a callback, and that rebuilds the page. Author, title and added orders go through
 * sortedBooks into one grid, while series and narrator orders go through groupedBooks into one
 * captioned grid per group. Both paths rely on a sort that leaves ties in loaded order. The shelf
 * supplies the books under way, the heard progress and any credits an album lacks.
 */
#include "ui/books/books_screen.hpp"

#include <algorithm>
#include <cmath>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/toggles.hpp"
#include "ui/home/continue_row.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/scroll.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::audiobooks {

using view::Box;
using view::View;

namespace {

constexpr double kOrderMenuWidth = 200;
constexpr double kSideMargin = 32;

// Compares by UTF-16 code, not by the rules of a language: "é" comes after "z". Callers lower-case
// both sides first, as capitals would otherwise all sort before small letters.
bool lessByCodes(const std::string& a, const std::string& b) { return base::text::compareUtf16(a, b) < 0; }

bool titleLess(const kz::Album& a, const kz::Album& b) {
  return lessByCodes(base::text::toLower(a->sortTitle), base::text::toLower(b->sortTitle));
}

// Orders by author, then year, then title. An album without a year counts as 0, so it stands
// before the same author's dated ones: none, 1998, 2004.
bool authorLess(const kz::Album& a, const kz::Album& b) {
  const auto an = base::text::toLower(a->artistName);
  const auto bn = base::text::toLower(b->artistName);
  if (an != bn) return lessByCodes(an, bn);
  const int ay = a->year.value_or(0);
  const int by = b->year.value_or(0);
  if (ay != by) return ay < by;
  return titleLess(a, b);
}

/// The place in the group order: trimmed, lower-cased, a leading "the " dropped.
std::string headingKey(const std::string& heading) {
  // Trimming has to come first, or leading blanks would hide the article: " The Expanse" becomes
  // "expanse" and sorts under e. A heading that is just "The" keeps its key, since trimming leaves
  // no space after it to match.
  auto key = base::text::toLower(base::text::trim(heading));
  if (key.rfind("the ", 0) == 0) key.erase(0, 4);
  return key;
}

/// Sorts keeping the loaded order among equals, so that a rebuild never shuffles ties.
template <class T, class Less>
void sortKeepingTies(std::vector<T>& items, Less less) {
  // Sorts indices instead of the items, so that the original position can settle a tie. With B1,
  // A, B2, where the two Bs are equal, the order comes out as 1, 0, 2 and the result as A, B1, B2.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The index comparison at the end makes this a strict total order, which gives std::sort, itself
  // not stable, exactly one possible result. It reads the items in place, so nothing may be moved
  // out of them until the sort has finished.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (less(items[a], items[b])) return true;
    if (less(items[b], items[a])) return false;
    return a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Each index occurs once in the order, so no item is moved from twice. T needs to be movable but
  // not copyable.
  for (const auto i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace

std::string bookOrderLabel(BookOrder order) {
  switch (order) {
    case BookOrder::author:
      return "Author";
    case BookOrder::title:
      return "Title";
    case BookOrder::series:
      return "Series";
    case BookOrder::narrator:
      return "Narrator";
    case BookOrder::added:
      return "Recently added";
  }
  // Reached only by a value outside the enumerators; a new order needs its own case above and an
  // entry in kBookOrders to show up in the menu.
  return "";
}

// Fills each credit on its own: an album with a narrator but no series keeps its narrator and
// takes the series from the shelf book of the same id. An album that is not on the shelf has just
// its own credits.
BookCredits creditsOf(const kz::Album& album, const ShelfById& shelf) {
  const auto found = shelf.find(album->id);
  const books::Book* book = found != shelf.end() ? &found->second.book : nullptr;
  BookCredits credits;
  credits.narrator = album->narrator ? album->narrator : book ? book->narrator : std::nullopt;
  credits.series = album->series ? album->series : book ? book->series : std::nullopt;
  // The part number comes from the same source as the series. An album that names its series but
  // no part stays without a part, even if the shelf book has one, because that number could belong
  // to a differently named series.
  if (album->series)
    credits.part = album->seriesPart;
  else if (book)
    credits.part = book->seriesPart;
  return credits;
}

// Takes the list by value and sorts that copy, so the caller's list keeps its order. The series
// and narrator orders fall to the default and come out by author; their grouping is done by
// groupedBooks.
std::vector<kz::Album> sortedBooks(std::vector<kz::Album> albums, BookOrder order) {
  switch (order) {
    case BookOrder::title:
      sortKeepingTies(albums, titleLess);
      break;
    case BookOrder::added:
      // Undated albums count as the year 0, after every dated one.
      sortKeepingTies(albums, [](const kz::Album& a, const kz::Album& b) {
        constexpr std::int64_t kYearZero = -62167219200000;
        // Greater-than puts the newest first. Albums added at the same millisecond, and all
        // undated ones, stay in loaded order.
        return a->addedMs.value_or(kYearZero) > b->addedMs.value_or(kYearZero);
      });
      break;
    default:
      sortKeepingTies(albums, authorLess);
      break;
  }
  return albums;
}

// Collects albums under a case-insensitive key, sorts the groups by heading and then the albums
// inside each group. Every order other than series is grouped by narrator, so callers should pass
// just those two.
std::vector<BookGroup> groupedBooks(const std::vector<kz::Album>& albums, BookOrder order, const ShelfById& shelf) {
  const bool bySeries = order == BookOrder::series;
  std::vector<BookGroup> groups;
  // Maps a lower-cased heading to its index in the group list. The indices hold only while groups
  // are being appended; sorting the groups makes them stale, so the map must not be used after
  // that.
  std::map<std::string, std::size_t> byKey;
  std::vector<kz::Album> others;
  std::map<std::string, std::optional<double>> parts;
  for (const auto& album : albums) {
    const auto credits = creditsOf(album, shelf);
    const auto& key = bySeries ? credits.series : credits.narrator;
    const auto trimmed = key ? std::string(base::text::trim(*key)) : std::string();
    // A missing credit and one made of blanks are treated alike: both send the album to the
    // closing group.
    if (trimmed.empty()) {
      others.push_back(album);
      continue;
    }
    parts[album->id] = credits.part;
    // The group count is taken as the index before the new group is appended, so a new key points
    // at the element pushed next. "Dune" followed by " dune" shares the key "dune": the second
    // finds the first's group, and the heading keeps the spelling met first.
    const auto [at, added] = byKey.emplace(base::text::toLower(trimmed), groups.size());
    if (added) groups.push_back(BookGroup{.heading = trimmed});
    groups[at->second].albums.push_back(album);
  }
  // Headings that differ just in a leading "The" stay separate groups but compare equal here, so
  // they keep the order in which they were first met.
  sortKeepingTies(groups, [](const BookGroup& a, const BookGroup& b) {
    return lessByCodes(headingKey(a.heading), headingKey(b.heading));
  });
  for (auto& group : groups) {
    if (bySeries)
      sortKeepingTies(group.albums, [&parts](const kz::Album& a, const kz::Album& b) {
        const auto& pa = parts[a->id];
        const auto& pb = parts[b->id];
        // Numbered parts come in rising order, then the books without a number: 1, 2, 2.5, none.
        // Equal parts, or two books with none, are settled by author, year and title.
        if (pa && pb && *pa != *pb) return *pa < *pb;
        if (pa.has_value() != pb.has_value()) return pa.has_value();
        return authorLess(a, b);
      });
    else
      sortKeepingTies(group.albums, authorLess);
  }
  // Appended after the groups were sorted, so it stays last whatever its heading would sort as,
  // and it is left out when every album has a credit.
  if (!others.empty()) {
    sortKeepingTies(others, authorLess);
    groups.push_back(
        BookGroup{.heading = bySeries ? "Not in a series" : "No narrator listed", .albums = std::move(others)});
  }
  return groups;
}

namespace {

/// The sort chip of the page header and its menu of orders.
struct OrderChip {
  BookOrder order = BookOrder::author;
  std::function<void(BookOrder)> onChange;

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    // Shared between the chip and its tap handler: the chip attaches to it below, and the handler
    // asks it for the element under which the menu opens. Without an element the tap does nothing.
    view::Handle<> anchor;
    // Copied into locals because the handler runs after this build and must not refer to the chip
    // value itself.
    const auto current = order;
    const auto set = onChange;
    view::Action open = [anchor, current, set] {
      if (!anchor.element()) return;
      std::vector<fx::FxMenuEntry> entries;
      for (const auto each : kBookOrders) {
        const bool chosen = each == current;
        entries.push_back(
            fx::FxMenuEntry{.label = bookOrderLabel(each),
                            .trailing = chosen ? View(fx::FxIcon{.icon = fx::namedIcon("check"), .size = 14}) : View(),
                            .onTap =
                                [set, each] {
                                  if (set) set(each);
                                },
                            .accent = chosen});
      }
      base::spawn(fx::showFxMenuBelow(*anchor.element(), std::move(entries), fx::MenuAlign::bottomLeft,
                                      {.minWidth = kOrderMenuWidth}));
    };
    return View(fx::FxChip{
                    .label = bookOrderLabel(order),
                    .selected = true,
                    .onTap = open,
                    .leading = view::Text{"Sort", theme::makeStyle("Geist", 400, 12.5, 16, {.color = fx.colors.faint})},
                    .menuName = "Sort: " + bookOrderLabel(order)})
        .withHandle(anchor)
        .keyed("book order");
  }
};

// Holds the chosen order for as long as the page's state lives; a new state starts with the author
// order again.
class BooksState final : public view::State<BooksScreen> {
 protected:
  View build(view::Context& context) override {
    // Only a change of the set of book libraries rebuilds the page, not every setting.
    auto settings = context.service<state::AppSettings>();
    // Stays empty without settings; the album check then runs with no library marked as
    // audiobooks.
    books::LibraryIds bookLibraries;
    if (settings)
      bookLibraries = context.selectService<state::AppSettings>([](state::AppSettings& s) {
        const auto& ids = s.bookLibraries();
        return books::LibraryIds(ids.begin(), ids.end());
      });
    // The builder below holds this state weakly, so a load that completes after the page is gone
    // yields an empty view instead of keeping the state alive.
    auto self = std::static_pointer_cast<BooksState>(shared_from_this());
    return fx::ScrollShadow{.child = browse::FilteredFuture<kz::AlbumList>{
                                .load = [appState = context.service<app::AppState>()](
                                            std::shared_ptr<core::CombinedBackend>,
                                            kz::LibraryFilter selection) -> base::Task<kz::AlbumList> {
                                  return browse::listedAlbums(appState, std::move(selection));
                                },
                                .builder = [weak = std::weak_ptr<BooksState>(self), bookLibraries](
                                               view::Context& inner, const kz::AlbumList& all) -> View {
                                  auto state = weak.lock();
                                  if (!state) return View();
                                  return state->page(inner, all, bookLibraries);
                                }}};
  }

 private:
  // Builds the page from the loaded albums: header, then either the empty notice or the books
  // under way followed by the sorted or grouped grids. Everything is collected as scroll segments
  // in the order shown.
  View page(view::Context& context, const kz::AlbumList& all, const books::LibraryIds& bookLibraries) {
    // Watched rather than just read, because the row of books under way, the progress on the cards
    // and the borrowed credits all come from the shelf.
    auto shelf = context.watchService<books::Bookshelf>();
    auto library = browse::combinedLibrary(context);
    auto filter = context.service<state::LibraryFilter>();
    const auto selection = filter ? filter->selection() : kz::LibraryFilter();
    std::vector<books::ShelfBook> going;
    ShelfById byId;
    // Without a library both the books under way and the shelf map stay empty, and the albums are
    // grouped by their own credits alone.
    if (library) {
      going = home::booksGoing(shelf.get(), *library, selection);
      if (shelf)
        for (const auto& book : shelf->booksFor(*library)) byId.emplace(book.book.id, book);
    }
    std::vector<kz::Album> bookList;
    for (const auto& album : all)
      if (books::isBookAlbum(album, bookLibraries)) bookList.push_back(album);

    // The callbacks below outlive this build, so they hold the state weakly and check that it is
    // still mounted before they touch it.
    auto weak = std::weak_ptr<BooksState>(std::static_pointer_cast<BooksState>(shared_from_this()));
    std::vector<View> segments;
    segments.push_back(view::Piece{
        .child = browse::PageHeader{.title = "Books",
                                    .subtitle = std::to_string(bookList.size()),
                                    .controls = {OrderChip{.order = order_, .onChange = [weak](BookOrder order) {
                                                             if (auto state = weak.lock(); state && state->mounted())
                                                               state->setState([&] { state->order_ = order; });
                                                           }}}}});
    // Both lists have to be empty: a book under way may have no album in the loaded list, and the
    // page then still shows its row. The message depends on whether a library selection is active.
    if (bookList.empty() && going.empty()) {
      const bool picked = selection.has_value();
      segments.push_back(view::Piece{
          .child = Box{.height = 420,
                       .child = picked ? fx::FxEmpty{.title = "No audiobooks in the libraries picked",
                                                     .message = "Pick the libraries that hold them in the switcher at "
                                                                "the top of the sidebar."}
                                       : fx::FxEmpty{.title = "No audiobooks yet",
                                                     .message = "Mark a library as audiobooks in Settings \u203A "
                                                                "Sources, or play any album as one from its menu."}}});
      return scrolled(std::move(segments));
    }
    if (!going.empty()) {
      segments.push_back(view::Piece{.child = label("Continue listening")});
      segments.push_back(view::Piece{.child = Box{.padding = view::Insets::horizontal(kSideMargin),
                                                  .child = home::BooksContinueRow{.books = going}}});
    }
    // Left empty when albums can't be opened from this place; the cards are then given an empty
    // callback.
    std::function<void(const kz::Album&)> open;
    if (browse::canOpenAlbum(context))
      open = [weak](const kz::Album& album) {
        if (auto state = weak.lock(); state && state->mounted())
          base::spawn(browse::openAlbum(state->context(), album));
      };
    // The header's count covers the books, not the cards under way, and a group is made only for
    // headings that have albums, so an empty book list adds no caption here.
    if (order_ == BookOrder::series || order_ == BookOrder::narrator) {
      for (const auto& group : groupedBooks(bookList, order_, byId)) {
        segments.push_back(view::Piece{.child = label(group.heading)});
        auto grid = browse::AlbumGrid{.albums = kz::AlbumList(group.albums),
                                      .onOpen = open,
                                      .withArtist = true,
                                      .margins = view::Insets{32, 8, 32, 16},
                                      .section = true};
        for (auto& each : gridSegments(grid)) segments.push_back(std::move(each));
      }
    } else if (!bookList.empty()) {
      segments.push_back(view::Piece{
          .child = label(going.empty() ? "All books" : "All books (" + std::to_string(bookList.size()) + ")")});
      // The card builder below runs later, as cards are needed, so it captures this sorted list by
      // value together with the shelf.
      const auto sorted = sortedBooks(bookList, order_);
      browse::CardGrid grid{.count = sorted.size(),
                            .card = [sorted, open, found = shelf](view::Context&, std::size_t i) -> View {
                              const auto& album = sorted[i];
                              // Looks up the progress by album id when the card is built. Keying
                              // by that id ties a card to its book rather than to its index, which
                              // changes with the order.
                              return View(WithProgress{.book = found ? found->find(album->id) : std::nullopt,
                                                       .card = browse::AlbumCardFor{.album = album, .onOpen = open}})
                                  .keyed(album->id);
                            },
                            .margins = view::Insets{32, 8, 32, 40},
                            .section = true};
      for (auto& each : grid.segments()) segments.push_back(std::move(each));
    }
    return scrolled(std::move(segments));
  }

  /// A section's caption, lined up with the cards under it.
  static View label(std::string text) {
    return Box{.padding = view::Insets{.left = kSideMargin - 16, .top = 8},
               .child = browse::SectionLabel{std::move(text)}};
  }

  /// The segments of an album grid that is one section of the page.
  static std::vector<View> gridSegments(const browse::AlbumGrid& grid) {
    const auto albums = grid.albums;
    const auto open = grid.onOpen;
    return browse::CardGrid{
        .count = albums.size(),
        .card = [albums, open](view::Context&, std::size_t i) -> View {
          return View(browse::AlbumCardFor{.album = albums[i], .onOpen = open}).keyed(albums[i]->id);
        },
        .margins = grid.margins.value_or(browse::kGridMargins),
        .section = true}
        .segments();
  }

  static View scrolled(std::vector<View> segments) {
    // The builder can run more than once, so it hands the scroll view a copy of the segments and
    // keeps its own.
    return fx::SmoothWheel{
        .builder = [segments = std::move(segments)](view::Context&,
                                                    const std::shared_ptr<fx::SmoothWheelController>& wheel) -> View {
          return view::Scroll{.segments = segments, .controller = wheel};
        }};
  }

  BookOrder order_ = BookOrder::author;
};

}  // namespace

std::shared_ptr<view::StateBase> BooksScreen::createState() const { return base::make<BooksState>(); }

}  // namespace ui::audiobooks
