/*
 * Builds Home as one scrolling column of sections and fills its album rows in the background. The
 * page state reads the services, turns each section of the settings into a view and drops the
 * empty ones. An album row gets a loader and a row key. It spawns the load when it first appears
 * or its key changes, stores the answer in the shared HomeMemory under its title, and draws it
 * only while the stored key equals its own. The free functions at the end make those keys and pick
 * the random albums, with the pick remembered in the same memory.
 */
#include "ui/home/home_screen.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "books/bookshelf.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/home/continue_row.hpp"
#include "ui/home/hero.hpp"
#include "ui/home/home_parts.hpp"
#include "ui/home/library_view.hpp"
#include "ui/home/radios_row.hpp"
#include "ui/home/recent_albums.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"

namespace ui::home {

using view::Box;
using view::View;

namespace {

constexpr double kSectionGap = 36;
constexpr double kPagePadding = 32;
// A page of 559 px gets 20 px margins and keeps 519 px for its sections; one of 560 px gets 32 px
// and keeps 496 px.
constexpr double kNarrowPage = 560;
constexpr double kNarrowPagePadding = 20;
constexpr double kLoadingHeight = 120;
// Asked of the library before musicAlbumsOf() returns its list, so it limits the request and not
// the finished row.
constexpr int kRowAlbums = 20;
constexpr std::size_t kRandomAlbums = 12;
// The three titles are also the keys of HomeMemory::rows, so they must stay distinct: two rows
// with one title would overwrite each other's albums.
constexpr const char* kAdded = "Recently added";
constexpr const char* kPlayed = "Recently played";
constexpr const char* kRandom = "Random albums";

using AlbumsLoader = std::function<base::Task<std::vector<kz::Album>>()>;

/// One album row: loads when first shown and whenever its row key changes, and keeps each answer in the memory
/// under its title (also when the row has gone meanwhile), so that a return to Home shows it at once.
struct AlbumRow {
  std::string title;
  // A new function object at each build of the page, and functions can't be compared, so `rowKey`
  // alone tells whether the row must load again.
  AlbumsLoader load;
  // Must name whatever `load` depends on; a change left out of it would leave the old albums on
  // show.
  std::string rowKey;
  std::shared_ptr<HomeMemory> memory;
  // Dropped by build() when the loaded list is empty, but kept while loading and after a failure,
  // so "Reroll" still works then.
  View trailing;
  std::string emptyText;
  std::shared_ptr<view::StateBase> createState() const;
};

// Holds only the key being loaded and the last error; the albums themselves live in the memory,
// which outlasts this state.
class AlbumRowState final : public view::State<AlbumRow> {
 protected:
  void init() override { start(); }
  // The page rebuilds for many reasons, such as a settings change; comparing keys keeps those
  // rebuilds from starting a load each time.
  void updated(const AlbumRow&) override {
    if (view().rowKey != loadingKey_) start();
  }

  View build(view::Context& context) override {
    const auto& row = view();
    View body;
    View trailing = row.trailing;
    // A stored list counts only if its key matches as well. After a reroll the old list is still
    // there under "Random albums", but with the former key, so the row shows the loading box until
    // the new answer is stored.
    const auto cached = row.memory->rows.find(row.title);
    // Tested before the memory, so a failed reload shows its message even when albums for this key
    // are stored. An exception with an empty message gets the general text.
    if (error_) {
      body = RowNote{.text = error_->empty() ? "Could not load these albums" : *error_};
    } else if (cached != row.memory->rows.end() && cached->second.first == row.rowKey) {
      body = cards(context, cached->second.second);
      // "See all" or "Reroll" over a row with nothing in it would open or draw nothing.
      if (cached->second.second.empty()) trailing = View();
    } else {
      body = Box{.height = kLoadingHeight, .child = fx::FxLoading{}};
    }
    return titledRow(RowHeader{.title = row.title, .trailing = trailing}, body);
  }

 private:
  View cards(view::Context&, const std::vector<kz::Album>& albums) {
    if (albums.empty()) return RowNote{.text = view().emptyText.empty() ? "Nothing here yet" : view().emptyText};
    auto library = libraryOf();
    std::vector<View> cards;
    for (const auto& album : albums) {
      // An album without a cover asks with an empty string, and the next line then discards the
      // result, so the card falls back to having no image.
      const auto image = library ? library->imageUri(album->thumb.value_or(""), 400) : std::nullopt;
      cards.push_back(View(AlbumCover{.album = album, .image = album->thumb ? image : std::nullopt}).keyed(album->id));
    }
    return CardRow{.cards = std::move(cards)};
  }

  std::shared_ptr<core::CombinedBackend> libraryOf() {
    auto state = context().service<app::AppState>();
    return state ? state->library() : nullptr;
  }

  // Doesn't look into the memory first: a row that returns with a matching list shows it at once
  // and is refreshed when this load ends. It needs no setState(), because init() and updated() run
  // ahead of a build.
  void start() {
    loadingKey_ = view().rowKey;
    error_.reset();
    // Key, title and memory are handed over as values, so fetch() never reads view() after its
    // wait, when the row may hold another key or be gone.
    if (view().load) base::spawn(fetch(view().load(), view().rowKey, view().title, view().memory));
  }

  // The answer lands in the memory even when the row has gone.
  base::Task<> fetch(base::Task<std::vector<kz::Album>> load, std::string key, std::string title,
                     std::shared_ptr<HomeMemory> memory) {
    // The wait is inside the try, so a failed load ends here as the row's error and leaves the
    // stored list as it was.
    try {
      auto albums = co_await load;
      memory->rows[title] = {key, std::move(albums)};
      // Rebuilds only for the key the row still waits on. If the row went from generation 4 to 5
      // during the load, the answer for 4 causes no rebuild.
      if (mounted() && loadingKey_ == key) setState();
    } catch (const std::exception& e) {
      // An error is kept in the row and not in the memory, so a new row starts without it and
      // tries again.
      if (mounted() && loadingKey_ == key) setState([&] { error_ = e.what(); });
    }
  }

  std::string loadingKey_;
  std::optional<std::string> error_;
};

std::shared_ptr<view::StateBase> AlbumRow::createState() const { return std::make_shared<AlbumRowState>(); }

class HomeScreenState final : public view::State<HomeScreen> {
 protected:
  // Taken once, when the state is created. Without a memory from the shell the page makes its own,
  // which lasts no longer than the page and the loads that hold it.
  void init() override { memory_ = view().memory ? view().memory : base::make<HomeMemory>(); }

  View build(view::Context& context) override {
    const auto scope = libraryView(context, true);
    auto settings = context.watchService<state::AppSettings>();
    auto playlists = context.watchService<state::PlaylistsStore>();
    auto radios = context.watchService<state::SavedRadios>();
    auto shelf = context.service<books::Bookshelf>();
    // With no library to ask or no list of sections there is nothing to lay out; the sections
    // below use both without testing them again.
    if (!scope.library || !settings) return View();
    // Only whether a book under way is in view rebuilds the page; the row follows the shelf itself.
    const bool anyBook = shelf && context.selectService<books::Bookshelf>(
                                      [library = scope.library, selection = scope.selection](books::Bookshelf& s) {
                                        return !booksGoing(&s, *library, selection).empty();
                                      });

    std::vector<View> items;
    // The gap goes in only once an item precedes it, so hidden sections leave no double space: of
    // three sections with an empty middle one, the column gets first, gap, third.
    for (auto section : settings->homeShown()) {
      View item = sectionView(context, section, scope, playlists, radios, anyBook);
      if (!item) continue;
      if (!items.empty()) items.push_back(view::Gap{kSectionGap});
      // The key comes from the section and not from its position, so it stays the same when a
      // section above appears, goes or moves.
      items.push_back(item.keyed(view::Key(static_cast<int>(section))));
    }
    if (items.empty()) return View();
    // A narrow page gives its margins to the cards.
    auto column = View(view::LayoutBuilder{
        .builder = [items = std::move(items)](view::Context&, const view::Constraints& room) -> View {
          const double padding = room.maxWidth < kNarrowPage ? kNarrowPagePadding : kPagePadding;
          return Box{.padding = view::Insets::all(padding),
                     .child = view::Column{.children = items, .cross = view::CrossAxis::stretch, .shrink = true}};
        }});
    return fx::ScrollShadow{
        .child =
            fx::SmoothWheel{.builder = [column](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& c) {
              return View(view::Scroll{.segments = {view::Piece{.child = column}}, .controller = c});
            }}};
  }

 private:
  View sectionView(view::Context& context, state::HomeSection section, const LibraryView& scope,
                   const std::shared_ptr<state::PlaylistsStore>& playlists,
                   const std::shared_ptr<state::SavedRadios>& radios, bool anyBook) {
    // No selection becomes "null" and an empty one "", so the two give different row keys. The
    // book libraries are a plain set, for which none and "" mean the same.
    const auto selected = selectedText(scope.selection, "null");
    const auto books = selectedText(scope.bookLibraries, "");
    auto library = scope.library;
    // Makes the loader without running it; the row does that in start(). The inner function holds
    // its own copies of the library, selection and book libraries, since it runs after this call
    // has returned.
    const auto musicLoader = [library, scope](bool added) -> AlbumsLoader {
      return [library, selection = scope.selection, books = scope.bookLibraries, added] {
        return books::musicAlbumsOf(
            [library, added](kz::LibraryFilter ids) {
              return added ? library->recentlyAdded(ids, kRowAlbums) : library->recentlyPlayed(ids, kRowAlbums);
            },
            selection, library->libraries(), books);
      };
    };
    switch (section) {
      case state::HomeSection::shuffle:
        return Hero{
            .library = library, .selection = scope.selection, .generation = scope.generation, .memory = memory_};
      case state::HomeSection::continueListening:
        // The row is left out altogether when no book is under way, so that its header doesn't
        // stand over nothing.
        return anyBook ? View(ContinueRow{.selection = scope.selection}) : View();
      case state::HomeSection::playlists:
        return playlistsRow(context, scope, playlists);
      case state::HomeSection::radios: {
        if (!radios) return View();
        auto shown = radios->visibleFor(*library, true);
        // Newest first: a larger `madeMs` sorts ahead.
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.madeMs > b.madeMs; });
        return shown.empty() ? View() : View(RadiosRow{.radios = std::move(shown)});
      }
      case state::HomeSection::added:
        return AlbumRow{.title = kAdded,
                        .load = musicLoader(true),
                        .rowKey = addedRowKey(scope.generation, selected, books),
                        .memory = memory_,
                        .trailing = SeeAll{.rowTitle = kAdded, .onTap = seeAll(RecentKind::added)}};
      case state::HomeSection::played:
        return AlbumRow{.title = kPlayed,
                        .load = musicLoader(false),
                        .rowKey = playedRowKey(scope.generation, selected, books),
                        .memory = memory_,
                        .trailing = SeeAll{.rowTitle = kPlayed, .onTap = seeAll(RecentKind::played)},
                        .emptyText = "Nothing played yet"};
      case state::HomeSection::random: {
        // The pick key leaves out the generation and the book libraries, which the row key has.
        // When the generation goes from 5 to 6, the row loads again under a new row key, but the
        // pick key is unchanged and pickRandom() keeps the albums already drawn.
        const auto pickKey = randomPickKey(memory_->rerolls, selected);
        auto memory = memory_;
        AlbumsLoader load = [library, generation = scope.generation, selection = scope.selection,
                             books = scope.bookLibraries, pickKey,
                             memory] { return randomAlbums(library, generation, selection, books, pickKey, memory); };
        // A tap on "Reroll" raises the counter in the memory and rebuilds. Both keys change with
        // it, so updated() starts a load and pickRandom() ignores the former pick. The counter
        // outlives the page, so a return to Home doesn't fall back to an earlier key.
        return AlbumRow{.title = kRandom,
                        .load = std::move(load),
                        .rowKey = randomRowKey(memory_->rerolls, scope.generation, selected, books),
                        .memory = memory_,
                        .trailing = fx::FxPill{.label = "Reroll",
                                               .onTap = [this] { setState([this] { ++memory_->rerolls; }); },
                                               .icon = fx::namedIcon("refresh-cw"),
                                               .height = 30,
                                               .compact = true}};
      }
    }
    return View();
  }

  // Parameters are values because the coroutine goes on after its caller has returned; references
  // would then point to nothing.
  static base::Task<std::vector<kz::Album>> randomAlbums(std::shared_ptr<core::CombinedBackend> library, int generation,
                                                         kz::LibraryFilter selection, books::LibraryIds books,
                                                         std::string pickKey, std::shared_ptr<HomeMemory> memory) {
    // Picked from the list the library's screens share, not from a read of its own.
    auto listed = co_await state::LibraryListings::of(library, generation)->albums(selection);
    // The pick is stored before the book libraries are applied, so the remembered ids are those of
    // the pick itself, not of the list the row shows.
    co_return books::musicAlbums(pickRandom(*memory, pickKey, listed.vector()), books);
  }

  view::Action seeAll(RecentKind kind) {
    // Tests mounted() at the tap, because context() is read then and not when the row was built.
    return [this, kind] {
      if (mounted()) base::spawn(RecentAlbumsScreen::open(context(), kind));
    };
  }

  View playlistsRow(view::Context& context, const LibraryView& scope,
                    const std::shared_ptr<state::PlaylistsStore>& playlists) {
    if (!playlists) return View();
    const auto shown = playlists->visibleFor(scope.selection);
    // An empty view makes build() skip the section together with its gap.
    if (shown.empty()) return View();
    auto library = scope.library;
    std::vector<View> cards;
    // Name and cover are copied out of the playlist for the play action, which fetches the tracks
    // only when the play button is used.
    for (const auto& playlist : shown) {
      const auto image = playlist->thumb ? library->imageUri(*playlist->thumb, 400) : std::nullopt;
      const auto id = playlist->id;
      const auto name = playlist->title;
      const auto thumb = playlist->thumb;
      cards.push_back(
          View(CoverCard{.image = image,
                         .title = name,
                         .subtitle = fmt::format("{} tracks", playlist->trackCount),
                         .placeholder = fx::namedIcon("list-music"),
                         .onTap = playlistOpener(context, playlist),
                         .onPlay =
                             [this, library, playlists, selection = scope.selection, playlist, name, thumb] {
                               runPlay(
                                   this->context(), fx::PlayAction::play,
                                   [library, playlists, selection, playlist] {
                                     return browse::playlistTracks(library, playlists, selection, playlist);
                                   },
                                   name, thumb);
                             },
                         .onMenu = playlistMenuAt(context, playlist)})
              .keyed(id));
    }
    return titledRow(RowHeader{.title = "Playlists"}, CardRow{.cards = std::move(cards)});
  }

  // Shared with the rows, the hero and running loads, so an answer that comes after the page has
  // closed still has a place to go.
  std::shared_ptr<HomeMemory> memory_;
};

}  // namespace

std::shared_ptr<view::StateBase> HomeScreen::createState() const { return std::make_shared<HomeScreenState>(); }

// Generation 4, selection "3,7" and book library "12" give "added:4:3,7:12"; a change in one of
// the three makes the row load again.
std::string addedRowKey(int generation, const std::string& selected, const std::string& books) {
  return fmt::format("added:{}:{}:{}", generation, selected, books);
}
std::string playedRowKey(int generation, const std::string& selected, const std::string& books) {
  return fmt::format("played:{}:{}:{}", generation, selected, books);
}
// Two rerolls at generation 5 with selection "3,7" and no book libraries give "random:2:5:3,7:".
std::string randomRowKey(int rerolls, int generation, const std::string& selected, const std::string& books) {
  return fmt::format("random:{}:{}:{}:{}", rerolls, generation, selected, books);
}
// The same state gives "2:3,7", so only a reroll or another selection asks for a new draw.
std::string randomPickKey(int rerolls, const std::string& selected) { return fmt::format("{}:{}", rerolls, selected); }

// Works in two steps: recover the remembered albums, then fill up from a shuffle of the others.
// With twelve remembered and two of them no longer listed, ten stay in their order and two new
// ones follow. A list shorter than twelve is returned whole.
std::vector<kz::Album> pickRandom(HomeMemory& memory, const std::string& pickKey,
                                  const std::vector<kz::Album>& listed) {
  std::vector<kz::Album> picked;
  std::set<std::string> kept;
  if (memory.randomKey == pickKey) {
    for (const auto& id : memory.randomIds) {
      // Looks the id up in the current list, so a removed album drops out and a changed one comes
      // back with its present data.
      auto found = std::find_if(listed.begin(), listed.end(), [&](const kz::Album& a) { return a->id == id; });
      // The insert into `kept` fails for an id met before, so a repeated id can't put an album
      // into the row twice.
      if (found != listed.end() && kept.insert(id).second) picked.push_back(*found);
    }
  }
  // Leaves out what was kept, or the fill-up could draw an album that is already in the row.
  std::vector<kz::Album> rest;
  for (const auto& album : listed)
    if (!kept.contains(album->id)) rest.push_back(album);
  // Seeded once per thread and then carried on, so successive draws continue one sequence; being
  // per thread, it needs no lock.
  static thread_local std::mt19937 random{std::random_device{}()};
  std::shuffle(rest.begin(), rest.end(), random);
  for (auto& album : rest) {
    if (picked.size() >= kRandomAlbums) break;
    picked.push_back(std::move(album));
  }
  // Has an effect only if the memory came with more than twelve ids that are still listed.
  if (picked.size() > kRandomAlbums) picked.resize(kRandomAlbums);
  // Written last, since the old key and ids are read above. An empty list also clears the ids, and
  // the next call with this key then draws afresh.
  memory.randomKey = pickKey;
  memory.randomIds.clear();
  for (const auto& album : picked) memory.randomIds.push_back(album->id);
  return picked;
}

}  // namespace ui::home
