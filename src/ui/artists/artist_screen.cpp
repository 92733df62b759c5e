/*
 * Fills one artist's page from several independent reads. init asks for the artist's own albums
 * and, as one pair, for the appearances and credits; each answer is stored in the state and
 * rebuilds the page, which build lays out as a hero over a list of sections. A generation number
 * drops answers that a newer request has overtaken. Library notifications arrive in onLibrary,
 * which starts new reads only when a revision has moved. creditedSections and roleHeading hold no
 * state and turn the credits into titled sections.
 */
#include "ui/artists/artist_screen.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <set>
#include <utility>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/signal.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/release_type.hpp"
#include "state/app_settings.hpp"
#include "state/artist_backgrounds.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/action_rows.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/filtered_future.hpp"
#include "ui/browse/library_tag.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/credits/artist_music.hpp"
#include "ui/editors/separate_artists.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/hero.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/item_rating.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/tracks/artist_tile.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::artists {

using view::Box;
using view::View;

namespace {

constexpr int kHeroArt = 600;
constexpr double kPhoto = 180;
constexpr double kLoadingBand = 120;
constexpr double kDetailGap = 10;
// The side margins of 32 equal those in heading(), so a section's cards start at the same edge as
// its title.
constexpr view::Insets kSectionGrid{32, 8, 32, 28};
// The order of the credited sections on the page. Composer has to stay first, because build looks
// only at the front section when it chooses the composer icon. creditedSections walks this list
// and not the credits, so a role left out here gets no section.
constexpr std::array kRoles = {kz::CreditRole::composer, kz::CreditRole::conductor, kz::CreditRole::performer,
                               kz::CreditRole::lyricist, kz::CreditRole::arranger,  kz::CreditRole::producer,
                               kz::CreditRole::engineer, kz::CreditRole::mixer,     kz::CreditRole::remixer,
                               kz::CreditRole::other};

// Turns a failed read into a default-constructed T, so the appearances or the credits can fail
// without taking the page down. Only exceptions derived from std::exception are absorbed.
template <class T>
base::Task<T> orNone(base::Task<T> request) {
  try {
    co_return co_await request;
  } catch (const std::exception&) {
    co_return T();
  }
}

// Both results travel as one value: extras_ stays unset until both reads have ended, while an
// Extras with two empty members means they ended with nothing to show.
struct Extras {
  kz::AlbumList appears;
  kz::CreditedAlbums credited;
};

// Ends only when both reads have ended. The requests passed in come wrapped by orNone, so a
// failure of one arrives here as an empty list and the other is still used.
base::Task<Extras> readExtras(base::Task<kz::AlbumList> appears, base::Task<kz::CreditedAlbums> credited) {
  auto first = co_await appears;
  auto second = co_await credited;
  co_return Extras{std::move(first), std::move(second)};
}

// A set, so creditedSections can test each credited album without walking the whole list again.
std::set<std::string> idsOf(const kz::AlbumList& albums) {
  std::set<std::string> ids;
  for (const auto& album : albums) ids.insert(album->id);
  return ids;
}

/// A section heading over its grid.
View heading(view::Context& context, const std::string& text) {
  const auto& fx = theme::fxOf(context);
  return Box{.padding = {32, 26, 32, 6},
             .child = view::Semantics{.role = view::Role::heading,
                                      .label = text,
                                      .child = view::Text{text, fx.heading, {.maxLines = 1, .ellipsis = true}}}};
}

// Three fields decide what the body shows. Neither albums_ nor albumsError_ set means loading;
// albumsError_ without albums_ means the error view with Retry; albums_ set means sections, to
// which extras_ adds the appearances and credits once they arrive.
class ArtistPageState final : public view::State<ArtistScreen> {
 protected:
  void init() override {
    artist_ = view().artist;
    appState_ = context().service<app::AppState>();
    if (appState_) {
      // Both revisions are noted before listening starts, so a notification that brings no change
      // to either is ignored by onLibrary.
      version_ = appState_->revision();
      if (auto library = appState_->library()) revision_ = library->indexRevision();
      heard_ = appState_->listen([weak = weakSelf()] {
        if (auto self = weak.lock()) self->onLibrary();
      });
    }
    backgrounds_ = context().service<state::ArtistBackgrounds>();
    // A background that is already known is there for the first build. loadBackground still asks
    // again, and resolveBackground skips the rebuild when the answer is the same.
    if (backgrounds_ && backgrounds_->isKnown(artist_)) background_ = backgrounds_->known(artist_);
    loadBackground();
    request(false);
  }

  // Ends the subscription together with the page, so onLibrary gets no further calls.
  void dispose() override { heard_.reset(); }

  View build(view::Context& context) override {
    auto library = appState_ ? appState_->library() : nullptr;
    auto settings = context.watchService<state::AppSettings>();
    std::set<std::string> bookLibraries;
    if (settings) bookLibraries.insert(settings->bookLibraries().begin(), settings->bookLibraries().end());

    // From here on an unanswered read and an empty answer look alike; only settled, below, keeps
    // them apart.
    const kz::AlbumList own = albums_.value_or(kz::AlbumList());
    const kz::AlbumList appears = extras_ ? extras_->appears : kz::AlbumList();
    const auto credited =
        extras_ ? creditedSections(extras_->credited, own, appears, bookLibraries) : std::vector<CreditedSection>{};
    // Without this test a page still loading would count as empty, which would disable the play
    // actions and announce that there are no albums.
    const bool settled = albums_.has_value() && extras_.has_value();
    const bool empty = settled && own.empty() && appears.empty() && credited.empty();
    // Looking at the front is enough because the sections come in kRoles order, where composer
    // leads. The test for an empty list has to come before front().
    const bool composerOnly =
        settled && own.empty() && !credited.empty() && credited.front().role == kz::CreditRole::composer;

    std::optional<std::string> image;
    if (library && artist_->thumb) image = library->imageUri(*artist_->thumb, kHeroArt);
    const auto icon = tracks::artistIcon(composerOnly);
    // Without a library the set still has a working load, which gives an empty track list. With
    // one, load is replaced below and awaits the same two requests that feed the sections, so
    // playing does not ask for them a second time.
    album::PlaySet set{.load = [] { return base::completed(kz::TrackList()); },
                       .label = artist_->name,
                       .thumb = artist_->thumb,
                       .picked = {artist_->id}};
    if (library)
      set.load = [library, artist = artist_, appears = appears_, credited = credited_] {
        return credits::tracksOfArtist(library, artist, {.appears = appears, .credited = credited});
      };
    const album::Player player{.owner = std::weak_ptr<view::StateBase>(weakSelf())};
    const std::vector<fx::PlayAction> menuActions{fx::PlayAction::playNext, fx::PlayAction::addToQueue,
                                                  fx::PlayAction::addToPlaylist};
    View libraryTag;
    // Naming the library helps only when there is more than one to tell apart.
    if (library && library->libraries().size() >= 2) libraryTag = browse::LibraryTag{artist_->library};
    fx::CollapsingHero hero{
        .image = image,
        .photo = background_,
        .art = [image, icon](view::Context&, bool) -> View {
          return fx::FxArt{.uri = image, .icon = icon, .oval = true, .shadow = true, .fade = true};
        },
        .kind = "Artist",
        .title = artist_->name,
        .details = details(context, own),
        .actions =
            album::ActionButtons{.player = player,
                                 .set = set,
                                 .enabled = !empty,
                                 .radio = kz::RadioSeed::artist(artist_),
                                 .size = 42,
                                 .menuActions = menuActions,
                                 .extra = {fx::turnOffEntry(context, state::OffItem{.kind = kz::ItemKind::artist,
                                                                                    .id = artist_->id,
                                                                                    .name = artist_->name,
                                                                                    .library = artist_->library.id})},
                                 .tail = editors::separateArtistEntries(
                                     context, artist_,
                                     [weak = weakSelf()](std::vector<std::string> names) {
                                       if (auto self = weak.lock()) base::spawn(self->separated(std::move(names)));
                                     },
                                     [weak = weakSelf()](std::vector<kz::ArtistSplit> splits) {
                                       if (auto self = weak.lock()) base::spawn(self->undone(std::move(splits)));
                                     })},
        .barActions = album::BarActions{.player = player, .set = set, .enabled = !empty},
        .artSize = kPhoto,
        .roundArt = true,
        .pinned = true,
        .library = libraryTag,
        .spill = true};
    return fx::HeroScroll{
        .hero = std::move(hero), .body = body(context, own, appears, credited, empty), .controller = controller_};
  }

 private:
  /// After a separation the page goes on to the first of the new artists, when the library knows it.
  base::Task<> separated(std::vector<std::string> names) {
    auto library = appState_ ? appState_->library() : nullptr;
    if (!library || names.empty()) co_return;
    std::optional<kz::Artist> found;
    try {
      // The lookup stays within this artist's own library, so an artist of the same name in
      // another library is not opened by mistake. A failed lookup is treated like an unknown name
      // and falls through to madeUpNamed.
      found = co_await library->artistNamed(names.front(), artist_->library);
    } catch (const std::exception&) {
      found.reset();
    }
    if (!found) found = madeUpNamed(names.front());
    // The page may have closed during the lookup, and context() is needed to navigate. When no
    // artist was found, the page stays where it is.
    if (found && mounted()) base::spawn(browse::openArtist(context(), *found));
  }

  /// After undoing the separation that made this artist up, the page goes on to the joined artist.
  base::Task<> undone(std::vector<kz::ArtistSplit> splits) {
    auto library = appState_ ? appState_->library() : nullptr;
    // Only the page of a made-up artist moves on. On any other artist's page the undone separation
    // leaves the page where it is.
    if (!library || splits.empty() || !core::ids::isMadeUpArtist(artist_->id)) co_return;
    const auto& split = splits.front();
    std::optional<kz::Artist> found;
    try {
      found = co_await library->artistNamed(split.name, artist_->library);
    } catch (const std::exception&) {
      found.reset();
    }
    if (!mounted()) co_return;
    // The name alone may lead to a different artist than the one that was split, so the id has to
    // equal the split's key. If it does not, or nothing was found, a bare artist is put together
    // from the split: id, names and library, with no photo, rating or summary.
    if (!found || (*found)->id != split.key)
      found = kz::Artist(
          kz::ArtistData{.id = split.key, .name = split.name, .sortName = split.name, .library = artist_->library});
    base::spawn(browse::openArtist(context(), *found));
  }

  /// An artist of that name made up by a server's library, which lists only artists it holds.
  std::optional<kz::Artist> madeUpNamed(const std::string& name) const {
    // For a library without a server tag there is no made-up artist to offer, and separated() then
    // opens nothing.
    if (!core::ids::isServerTag(core::ids::tagOf(artist_->library.id))) return std::nullopt;
    const auto trimmed = std::string(base::text::trim(name));
    return kz::Artist(kz::ArtistData{.id = core::ids::madeUpArtistId(artist_->library.id, name),
                                     .name = trimmed,
                                     .sortName = trimmed,
                                     .library = artist_->library});
  }

  // Callbacks hold this instead of an owning pointer. The page owns heard_, whose callback would
  // otherwise own the page, and neither would ever be released. shared_from_this needs the state
  // to be held by a shared_ptr, as createState arranges.
  std::weak_ptr<ArtistPageState> weakSelf() { return std::static_pointer_cast<ArtistPageState>(shared_from_this()); }

  View details(view::Context& context, const kz::AlbumList& own) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> items;
    if (albums_ && !own.empty()) {
      items.push_back(view::Row{.children = {fx::Mono{.text = std::to_string(own.size()), .size = 13},
                                             view::Text{own.size() == 1 ? " album" : " albums", fx.small}},
                                .cross = view::CrossAxis::baseline,
                                .shrink = true});
      // The dot is added together with the count, so a page with no count does not begin its line
      // with a separator.
      items.push_back(view::Text{"\u00B7", fx.small});
    }
    items.push_back(fx::ItemRating{.id = artist_->id, .fallback = artist_->rating});
    const auto id = artist_->id;
    // The first test keeps selectService from being called when the service is absent.
    if (context.service<state::TurnedOff>() && context.selectService<state::TurnedOff>([id](state::TurnedOff& off) {
          return off.isOff(kz::ItemKind::artist, id);
        }))
      items.push_back(fx::OffBadge{});
    std::vector<View> lines{
        view::Wrap{.children = std::move(items), .spacing = kDetailGap, .runSpacing = kDetailGap, .crossAlign = 0}};
    if (auto summary = fx::displaySummary(artist_->summary)) {
      lines.push_back(view::Gap{10});
      lines.push_back(view::Text{*summary, fx.small, {.maxLines = 3, .ellipsis = true}});
    }
    return view::Column{.children = std::move(lines), .cross = view::CrossAxis::stretch, .shrink = true};
  }

  std::vector<View> body(view::Context& context, const kz::AlbumList& own, const kz::AlbumList& appears,
                         const std::vector<CreditedSection>& credited, bool empty) {
    std::vector<View> segments;
    // An error matters only while there are no albums to show. It replaces the whole body, so
    // appearances and credits are not shown beside it.
    if (albumsError_ && !albums_) {
      auto retry = [self = weakSelf()] {
        if (auto held = self.lock(); held && held->mounted()) {
          // The error is cleared first so that the body falls back to the loading view while the
          // new read runs, instead of showing the old error until the answer comes.
          held->setState([&] { held->albumsError_ = nullptr; });
          held->request(false);
        }
      };
      segments.push_back(
          view::Piece{.child = Box{.height = 260, .child = fx::FxError{.error = albumsError_, .onRetry = retry}}});
      return segments;
    }
    // Own albums are shown as soon as they are there. Without any, the page waits for the extras
    // too, since the appearances or credits may still fill it; otherwise it would be blank until
    // they came.
    if (!albums_ || (own.empty() && !extras_)) {
      segments.push_back(view::Piece{.child = Box{.height = kLoadingBand, .child = fx::FxLoading{}}});
      return segments;
    }
    // Stays empty when albums cannot be opened from here, and the cards are then given no open
    // action.
    std::function<void(const kz::Album&)> open;
    if (browse::canOpenAlbum(context))
      open = [weak = weakSelf()](const kz::Album& album) {
        if (auto state = weak.lock(); state && state->mounted())
          base::spawn(browse::openAlbum(state->context(), album));
      };
    // Appends a heading and its grid to segments. The card builder copies the album list and the
    // open callback because it runs after body has returned, when its arguments and locals are
    // gone.
    const auto section = [&](const std::string& title, const kz::AlbumList& albums, bool withArtist) {
      segments.push_back(view::Piece{.child = heading(context, title)});
      browse::CardGrid grid{
          .count = albums.size(),
          .card = [albums, open, withArtist](view::Context&, std::size_t i) -> View {
            return View(browse::AlbumCardFor{
                            .album = albums[i], .onOpen = open, .withArtist = withArtist, .withLibrary = false})
                .keyed(albums[i]->id);
          },
          .margins = kSectionGrid,
          .section = true};
      for (auto& part : grid.segments()) segments.push_back(std::move(part));
    };
    const auto ownAlbums = own.toVector();
    for (const auto& [title, albums] : kz::releaseSections(ownAlbums)) section(title, albums, false);
    if (!appears.empty()) section("Appears on", appears, true);
    for (const auto& [role, albums] : credited) section(roleHeading(role), albums, true);
    if (empty) segments.push_back(view::Piece{.child = Box{.height = 220, .child = fx::FxEmpty{.title = "No albums"}}});
    segments.push_back(view::Piece{.child = Box{.height = 40}});
    return segments;
  }

  /// Asks for the artist's albums, appearances and credits; a refresh keeps what is shown when it fails.
  void request(bool refresh) {
    auto library = appState_ ? appState_->library() : nullptr;
    // Every call takes a new number, and an answer is used only if its number is still the current
    // one. If request 1 is slow and a library change starts request 2, the late albums of request
    // 1 are dropped, whatever the order of arrival.
    const auto generation = ++generation_;
    // With no library both results count as answered and empty, so the page settles on its empty
    // view instead of loading without end.
    if (!library) {
      albums_ = kz::AlbumList();
      extras_ = Extras{};
      return;
    }
    const auto id = artist_->id;
    // The two tasks are kept as members because they have two readers: readExtras for the sections
    // and the play set in build for the tracks.
    appears_ = orNone(library->appearsOn(id));
    credited_ = orNone(library->creditedOn(id));
    // The own albums and the extras are followed separately, so a slow credits read does not hold
    // back the albums.
    base::spawn(followAlbums(library->albumsForArtist(id), generation, refresh));
    base::spawn(followExtras(readExtras(appears_, credited_), generation));
  }

  base::Task<> followAlbums(base::Task<kz::AlbumList> request, std::uint64_t generation, bool refresh) {
    std::optional<kz::AlbumList> albums;
    std::exception_ptr failure;
    try {
      albums = co_await request;
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    if (!mounted() || generation != generation_) co_return;
    // A failed refresh leaves the albums on the page as they were. If the first load had not yet
    // succeeded there is nothing to keep, and the error is shown even for a refresh.
    if (failure && refresh && albums_) co_return;
    // Albums and error change together: a success clears an older error, and a failure leaves
    // albums_ unset, which is what body tests.
    setState([&] {
      albums_ = std::move(albums);
      albumsError_ = failure;
    });
  }

  // Needs no catch for failed reads, since orNone has already turned those into empty lists.
  base::Task<> followExtras(base::Task<Extras> request, std::uint64_t generation) {
    auto extras = co_await request;
    if (!mounted() || generation != generation_) co_return;
    setState([&] { extras_ = std::move(extras); });
  }

  void onLibrary() {
    if (!mounted() || !appState_) return;
    auto library = appState_->library();
    // Returns without noting the new revisions, so the change is still seen as one when a later
    // notification finds a library.
    if (!library) return;
    const auto version = appState_->revision();
    const auto revision = library->indexRevision();
    // A change of either number is enough: one belongs to the app state, the other to the
    // library's index. Notifications that move neither cause no reads.
    if (version == version_ && revision == revision_) return;
    version_ = version;
    revision_ = revision;
    base::spawn(refetchArtist());
    // Does not wait for refetchArtist: the reads go by the artist's id, and refetchArtist accepts
    // only an artist with that same id.
    request(true);
    // Rebuilds at once, because build copies appears_ and credited_ into the play set and request
    // has just replaced both.
    setState();
  }

  base::Task<> refetchArtist() {
    auto library = appState_ ? appState_->library() : nullptr;
    if (!library) co_return;
    // A copy, because artist_ may be replaced during the wait; the answer has to be compared with
    // the artist that was asked for.
    const auto current = artist_;
    std::optional<kz::Artist> found;
    try {
      found = co_await library->artistNamed(current->name, current->library);
    } catch (const std::exception&) {
      co_return;
    }
    // A lookup by name can give a different artist. The page keeps to the id it was opened with
    // and takes over only newer details of that artist.
    if (!found || (*found)->id != current->id || !mounted()) co_return;
    setState([&] { artist_ = *found; });
    // The background is resolved from the artist record, so a new record calls for a new answer.
    loadBackground();
  }

  void loadBackground() {
    auto library = appState_ ? appState_->library() : nullptr;
    if (!backgrounds_ || !library) return;
    base::spawn(resolveBackground(library, ++backgroundRequest_));
  }

  // A failure leaves the present background. A successful answer without a uri removes it. The
  // request number drops an answer that a later loadBackground has overtaken, and an unchanged uri
  // causes no rebuild.
  base::Task<> resolveBackground(std::shared_ptr<core::CombinedBackend> library, std::uint64_t request) {
    std::optional<std::string> uri;
    try {
      uri = co_await backgrounds_->resolve(artist_, std::move(library));
    } catch (const std::exception&) {
      co_return;
    }
    if (!mounted() || request != backgroundRequest_ || uri == background_) co_return;
    setState([&] { background_ = std::move(uri); });
  }

  kz::Artist artist_;
  std::shared_ptr<app::AppState> appState_;
  base::Subscription heard_;
  std::int64_t version_ = 0;
  std::int64_t revision_ = 0;
  std::shared_ptr<state::ArtistBackgrounds> backgrounds_;
  std::optional<std::string> background_;
  std::uint64_t backgroundRequest_ = 0;
  std::uint64_t generation_ = 0;
  std::optional<kz::AlbumList> albums_;
  std::exception_ptr albumsError_;
  base::Task<kz::AlbumList> appears_;
  base::Task<kz::CreditedAlbums> credited_;
  std::optional<Extras> extras_;
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
};

}  // namespace

std::string roleHeading(kz::CreditRole role) {
  switch (role) {
    case kz::CreditRole::composer:
      return "Composed";
    case kz::CreditRole::conductor:
      return "Conducted";
    case kz::CreditRole::performer:
      return "Performs on";
    case kz::CreditRole::lyricist:
      return "Lyrics";
    case kz::CreditRole::arranger:
      return "Arranged";
    case kz::CreditRole::producer:
      return "Produced";
    case kz::CreditRole::engineer:
      return "Engineered";
    case kz::CreditRole::mixer:
      return "Mixed";
    case kz::CreditRole::remixer:
      return "Remixed";
    case kz::CreditRole::other:
      return "Also credited";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks switches can point out a role added later without a heading.
  return "Also credited";
}

std::vector<CreditedSection> creditedSections(const kz::CreditedAlbums& credited, const kz::AlbumList& own,
                                              const kz::AlbumList& appears,
                                              const std::set<std::string>& bookLibraries) {
  const auto ownIds = idsOf(own);
  const auto appearsIds = idsOf(appears);
  const books::LibraryIds books(bookLibraries.begin(), bookLibraries.end());
  std::vector<CreditedSection> out;
  for (const auto role : kRoles) {
    const auto* albums = credited.get(role);
    if (!albums) continue;
    std::vector<kz::Album> kept;
    for (const auto& album : *albums) {
      // Own albums are left out of every role. With own {1}, appearances {2}, performer credits
      // {1, 2, 3} and composer credits {1, 2}, the performer section keeps 3 and the composer
      // section keeps 2. One album may therefore stand under several roles.
      if (ownIds.contains(album->id)) continue;
      if (role == kz::CreditRole::performer && appearsIds.contains(album->id)) continue;
      kept.push_back(album);
    }
    // Runs before the test for an empty list, so a role that holds nothing but audiobooks gets no
    // heading.
    kept = books::musicAlbums(kept, books);
    if (!kept.empty()) out.push_back({role, kz::AlbumList(std::move(kept))});
  }
  return out;
}

std::shared_ptr<view::StateBase> ArtistScreen::createState() const { return base::make<ArtistPageState>(); }

}  // namespace ui::artists
