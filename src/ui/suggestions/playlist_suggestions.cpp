/*
 * Looks up artists similar to a playlist's and shows them as a sideways row of cards, or offers to
 * turn the lookup on. A key made from the seeds decides whether changed items need a new lookup.
 * start() hands SuggestionFinder the artist names and the names to skip; lists come back through a
 * callback, while failures surface in follow(), which awaits the same task. Both are ignored
 * unless the state is mounted and the run's number is still current. build() then chooses what to
 * show from the settings and from what the run left behind.
 */
#include "ui/suggestions/playlist_suggestions.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "app/app_state.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "core/artist_photos.hpp"
#include "net/cancellation.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "suggestions/suggestion_finder.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/suggestions/suggestion_peek.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::suggestions {

using ::suggestions::SuggestionError;
using ::suggestions::SuggestionFinder;
using view::Box;
using view::View;

namespace {

constexpr double kAbove = 28;
constexpr double kBelow = 32;
constexpr double kSide = 24;
constexpr double kOfferWidth = 640;
constexpr double kOfferPill = 32;
constexpr double kRetryPill = 30;
constexpr double kRowHeight = 218;
constexpr double kCardWidth = 168;
constexpr double kCardGap = 22;
constexpr double kSpinner = 12;

const char* const kOfferText =
    "Turn this on and we'll find artists you don't have yet that you might want to add to this playlist. Several "
    "artist names on this list will be used to find matches on MusicBrainz and ListenBrainz. No other data will be "
    "used or sent.";
const char* const kFailed = "Suggestions could not be loaded.";

// Gives one name per item, in order and with repeats. Both the key and the lookup take their names
// from here, so the key describes what is really asked for. Every item must have a track, since it
// is dereferenced unchecked.
std::vector<std::string> artistNamesOf(const std::vector<kz::PlaylistItem>& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const auto& item : items) names.push_back(item.track->artistName);
  return names;
}

/// A suggested artist's card: its album's cover once known, its name and the playlist artist it is like. A click
/// opens the peek beside the card, a secondary click, a long press or the menu key its menu.
struct SuggestionCard {
  Suggestion suggestion;
  View build(view::Context&) const {
    // The handle is attached to the card's box below and resolved only when a callback runs, so
    // the peek and the menu get the card's current element, and a callback that finds none does
    // nothing.
    view::Handle<> anchor;
    const auto shown = suggestion;
    std::optional<std::string> cover;
    // A cover address that is not a web address is dropped, and the card then has no art, only the
    // person icon as its placeholder.
    if (shown.coverUri && base::uri::isWebAddress(*shown.coverUri)) cover = shown.coverUri;
    return View(Box{.width = kCardWidth,
                    .child = browse::AlbumCard{.art = cover,
                                               .title = shown.artistName,
                                               .subtitle = likeLine(shown),
                                               .onTap =
                                                   [anchor, shown] {
                                                     if (auto* card = anchor.element())
                                                       showSuggestionPeek(*card, shown);
                                                   },
                                               .onMenu =
                                                   [anchor, shown](view::Point at) {
                                                     if (auto* card = anchor.element())
                                                       showSuggestionMenu(*card, at, shown);
                                                   },
                                               .placeholder = fx::personIcon()}})
        .withHandle(anchor);
  }
};

class PlaylistSuggestionsState final : public view::State<PlaylistSuggestions> {
 protected:
  void init() override {
    settings_ = context().service<state::AppSettings>();
    finder_ = context().service<SuggestionFinder>();
    // The key must be set before start() is called, because start() gives up on an empty one.
    seedKey_ = seedKeyOf(view().items);
    if (settings_) heard_ = settings_->listen([this] { settingsChanged(); });
    if (online()) start();
  }

  void updated(const PlaylistSuggestions& previous) override {
    // The cheap comparison of the items comes first; the key is worked out only when they differ.
    // An edit that leaves the seeds as they were keeps the running lookup or the cards already
    // shown.
    if (previous.items == view().items) return;
    auto key = seedKeyOf(view().items);
    if (key == seedKey_) return;
    // The key is stored even while the lookup is turned off, so build() can tell whether there is
    // anything to offer and a later start() sees the current seeds.
    seedKey_ = std::move(key);
    if (online()) start();
  }

  void dispose() override {
    // The settings callback captures a plain this, so the subscription has to end with the state.
    heard_.reset();
    cancel();
  }

  View build(view::Context& context) override {
    // Without seeds, settings or a finder the block is an empty box. Returning before the padding
    // is added means it leaves no gap at the end of the page.
    if (seedKey_.empty() || !settings_ || !finder_) return Box{};
    View body;
    if (!online()) {
      if (settings_->suggestOfferHidden()) return Box{};
      body = offer(context);
    } else {
      body = shown(context);
    }
    return Box{.padding = {0, kAbove, 0, kBelow}, .child = std::move(body)};
  }

 private:
  std::shared_ptr<PlaylistSuggestionsState> self() {
    return std::static_pointer_cast<PlaylistSuggestionsState>(shared_from_this());
  }
  bool online() const { return settings_ && settings_->suggestOnline(); }

  void settingsChanged() {
    if (!mounted()) return;
    // This runs for any settings change, not just the online one. Checking run_ keeps an unrelated
    // change from restarting a lookup that is running or has already answered.
    if (online() && !run_) start();
    if (!online() && run_) cancel();
    // Redraws even when no run was started or ended, since hiding the offer also changes what
    // build() returns.
    setState();
  }

  /// Ends the running lookup; what it showed goes with it.
  void cancel() {
    if (run_) run_->cancel();
    run_.reset();
    ++runs_;
    list_.reset();
    error_.reset();
  }

  void start() {
    // Cancelling comes before the early return, so a playlist that has lost its last seed also
    // loses its old cards, though no new run follows.
    cancel();
    if (seedKey_.empty() || !finder_) return;
    const net::Cancellation cancellation;
    // run_ keeps a copy of the cancellation that is passed to suggest() below, for cancel() to
    // use.
    run_ = cancellation;
    // Read after cancel() has raised the counter, so no earlier run carries the same number.
    const int number = runs_;
    const auto& items = view().items;
    auto appState = context().service<app::AppState>();
    auto filter = context().service<state::LibraryFilter>();
    // The names to skip are handed over as a task, so start() itself does not wait for the
    // library's artists to be listed. Without a LibraryFilter service a default filter is used.
    auto skip = ownedNames(items, browse::listingsOf(appState), filter ? filter->selection() : kz::LibraryFilter());
    // The callback holds the state weakly, so a slow lookup does not keep a closed page's state
    // alive through it.
    std::weak_ptr<PlaylistSuggestionsState> weak = self();
    auto running = finder_->suggest(
        artistNamesOf(items), std::move(skip),
        [weak, number](std::vector<Suggestion> list) {
          auto state = weak.lock();
          if (!state || !state->mounted() || state->runs_ != number) return;
          // Each call replaces the whole list instead of adding to it.
          state->setState([&] { state->list_ = std::move(list); });
        },
        cancellation);
    base::spawn(follow(std::move(running), number));
    // init() calls start() too, so a redraw is asked for only once mounted. On a restart it
    // replaces the old cards or error with the waiting line.
    if (mounted()) setState();
  }

  // Awaits the lookup only to learn whether it failed; the suggestions themselves arrive through
  // the callback given in start(). A SuggestionError's text is shown to the user as it is, while
  // the text of other exceptions goes to the log and the user sees the general sentence.
  base::Task<> follow(base::Task<> running, int number) {
    std::optional<std::string> failure;
    try {
      co_await std::move(running);
    } catch (const SuggestionError& error) {
      failure = error.what();
    } catch (const std::exception& error) {
      base::log("suggestions: the lookup failed: {}", error.what());
      failure = kFailed;
    }
    // An exception from a run that was cancelled or replaced stops here, because cancel() has
    // raised runs_ in the meantime.
    if (!failure || !mounted() || runs_ != number) co_return;
    setState([&] { error_ = std::move(failure); });
  }

  View offer(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    std::weak_ptr<PlaylistSuggestionsState> weak = self();
    // The pills capture the settings object itself, so their actions do not depend on this state.
    auto settings = settings_;
    View title = view::Row{
        .children = {fx::FxIcon{.icon = fx::namedIcon("cloud"), .size = 18, .color = fx.colors.muted}, view::Gap{10},
                     view::Flexible{.child = view::Semantics{.role = view::Role::heading,
                                                             .label = "Find music like this playlist",
                                                             .child = view::Text{"Find music like this playlist",
                                                                                 fx.body.withSize(15)}}}},
        .cross = view::CrossAxis::center};
    View pills = view::Row{.children = {fx::FxPill{.label = "Turn on",
                                                   .onTap =
                                                       [settings] {
                                                         // Turning the lookup on also hides the offer. If the
                                                         // setting is later turned off, build() finds the
                                                         // offer hidden and shows nothing instead of asking
                                                         // again.
                                                         base::spawn(settings->hideSuggestOffer());
                                                         base::spawn(settings->setSuggestOnline(true));
                                                       },
                                                   .prominent = true,
                                                   .height = kOfferPill,
                                                   .compact = true},
                                        view::Gap{8},
                                        fx::FxPill{.label = "Not now",
                                                   .onTap = [settings] { base::spawn(settings->hideSuggestOffer()); },
                                                   .height = kOfferPill,
                                                   .compact = true}},
                           .shrink = true};
    View box = Box{.maxWidth = kOfferWidth,
                   .padding = view::Insets::all(18),
                   .fill = fx.colors.panel,
                   .radius = 12,
                   .border = {1, fx.colors.border},
                   .child = view::Column{.children = {title, view::Gap{10},
                                                      view::Text{kOfferText, fx.small.withSize(13).withHeight(1.45)},
                                                      view::Gap{16}, pills},
                                         .cross = view::CrossAxis::start,
                                         .shrink = true}};
    return Box{.padding = view::Insets::horizontal(kSide), .align = view::Alignment::topLeft(), .child = box};
  }

  View shown(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    View heading = view::Semantics{.role = view::Role::heading,
                                   .label = "Not in your library yet",
                                   .child = view::Text{"Not in your library yet", fx.heading}};
    View caption = view::Text{"Artists like the ones in this playlist, from ListenBrainz", fx.small};
    View header =
        Box{.padding = view::Insets::horizontal(kSide),
            .child = view::Column{
                .children = {heading, view::Gap{4}, caption}, .cross = view::CrossAxis::start, .shrink = true}};
    return view::Column{
        .children = {header, view::Gap{16}, content(context)}, .cross = view::CrossAxis::stretch, .shrink = true};
  }

  // The order of the checks matters: an error wins over a list that had already arrived, a missing
  // list means still waiting, and an empty list is an answer with nobody in it.
  View content(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto line = [](View child) {
      return View(Box{.padding = view::Insets::horizontal(kSide), .align = view::Alignment::topLeft(), .child = child});
    };
    if (error_) {
      std::weak_ptr<PlaylistSuggestionsState> weak = self();
      return line(view::Row{.children = {view::Flexible{.child = view::Text{*error_, fx.row}}, view::Gap{14},
                                         fx::FxPill{.label = "Try again",
                                                    .onTap =
                                                        [weak] {
                                                          // start() clears error_ through cancel(), so a tap
                                                          // swaps the message for the spinner. A tap after the
                                                          // state has gone does nothing.
                                                          if (auto s = weak.lock(); s && s->mounted()) s->start();
                                                        },
                                                    .icon = fx::resetIcon(),
                                                    .height = kRetryPill,
                                                    .compact = true}},
                            .cross = view::CrossAxis::center,
                            .shrink = true});
    }
    if (!list_)
      return line(view::Row{.children = {fx::FxSpinner{.size = kSpinner}, view::Gap{10},
                                         view::Text{"Looking for artists like these\u2026", fx.small}},
                            .cross = view::CrossAxis::center,
                            .shrink = true});
    if (list_->empty())
      return line(view::Text{"ListenBrainz knows no artists like these that you don't have.", fx.small});
    return cards();
  }

  View cards() {
    // The builder captures this copy, so it can go on building cards from a consistent list after
    // list_ is replaced or reset.
    const auto list = *list_;
    const auto appState = context().service<app::AppState>();
    View row = view::Items{
        .count = list.size(),
        .extent = kCardWidth + kCardGap,
        .builder = [list](view::Context&, std::size_t i) -> View {
          if (i >= list.size()) return View();
          // Keying by artist lets a card be matched to the same artist when a new list arrives,
          // whatever its index.
          return View(Box{.padding = {0, 0, kCardGap, 0}, .child = SuggestionCard{list[i]}}).keyed(list[i].artistId);
        }};
    // The last card already brings its 22 gap, so the closing piece is only 24 - 22 = 2 wide and
    // both ends of the row have a margin of 24.
    return Box{.height = kRowHeight,
               .child = view::Scroll{.segments = {view::Piece{.child = Box{.width = kSide}}, row,
                                                  view::Piece{.child = Box{.width = kSide - kCardGap}}},
                                     .controller = controller_,
                                     .horizontal = true,
                                     .scrollbar = false}};
  }

  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<SuggestionFinder> finder_;
  std::string seedKey_;
  base::Subscription heard_;
  // Set by start() and emptied only by cancel(), so it stays set after the lookup has answered or
  // failed. It means a run was started for the current seeds, not that one is still busy.
  std::optional<net::Cancellation> run_;
  /// Raised by every run started or cancelled, so that a late answer of an earlier run is dropped.
  int runs_ = 0;
  std::optional<std::vector<Suggestion>> list_;
  std::optional<std::string> error_;
  // Made once with the state, so rebuilding the row keeps the same controller.
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
};

}  // namespace

std::shared_ptr<view::StateBase> PlaylistSuggestions::createState() const {
  return base::make<PlaylistSuggestionsState>();
}

// Uses the finder's own choice of seeds, so a change to an artist not chosen as a seed leaves the
// key alone. No seeds give an empty key, which build() and start() take to mean there is nothing
// to look up.
std::string seedKeyOf(const std::vector<kz::PlaylistItem>& items) {
  std::vector<std::string> names;
  for (const auto& seed : SuggestionFinder::seedsOf(artistNamesOf(items))) names.push_back(core::foldName(seed.name));
  return base::text::join(names, "\n");
}

// The parameters are taken by value because the coroutine can outlive the call that made it, and
// start() passes its task on without awaiting it. Names are folded as they go in, so whoever looks
// one up must fold it with core::foldName as well.
base::Task<std::set<std::string>> ownedNames(std::vector<kz::PlaylistItem> items,
                                             std::shared_ptr<state::LibraryListings> listings,
                                             kz::LibraryFilter selection) {
  std::set<std::string> names;
  for (const auto& item : items) {
    names.insert(core::foldName(item.track->artistName));
    names.insert(core::foldName(item.track->albumArtist.value_or(item.track->artistName)));
  }
  if (!listings) co_return names;
  try {
    // This is the only wait, and it comes after the items' names are in the set, so a failure here
    // still returns those.
    const auto artists = co_await listings->artists(std::move(selection));
    for (const auto& artist : artists) names.insert(core::foldName(artist->name));
  } catch (const std::exception& error) {
    base::log("suggestions: the library's artists could not be listed: {}", error.what());
  }
  co_return names;
}

std::string likeLine(const Suggestion& suggestion) {
  std::string line = "Like " + suggestion.seed;
  if (suggestion.albumTitle) line += " \u00B7 " + *suggestion.albumTitle;
  return line;
}

// Does nothing when the application state is gone or the address is refused, so callers can pass
// the result of a weak lock without checking it.
void openPage(const std::shared_ptr<app::AppState>& appState, const std::string& uri) {
  if (!appState || !base::uri::isWebAddress(uri)) return;
  appState->openInBrowser(uri);
}

}  // namespace ui::suggestions
