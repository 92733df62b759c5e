// A suggestion's menu: the artist's and the album's pages on MusicBrainz, and the album on each listening service,
// whose pages are looked up as the menu opens and mark the services that have none as a search.
#include <map>
#include <optional>
#include <utility>

#include "app/app_state.hpp"
#include "suggestions/suggestion_finder.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/suggestions/playlist_suggestions.hpp"
#include "view/text.hpp"

namespace ui::suggestions {

using ::suggestions::kListenServices;
using ::suggestions::ListenService;
using ::suggestions::SuggestionFinder;
using view::View;

namespace {

constexpr double kMarkerSpinner = 10;

/// One open menu's pages of the album on the listening services: none while they load.
class ListenPages : public base::Object, public base::ChangeNotifier {
 public:
  explicit ListenPages(std::shared_ptr<SuggestionFinder> finder) : finder_(std::move(finder)) {}

  // Fills pages_ and then notifies, in that order, because the menu's rebuild reads pages_. A
  // missing finder or a failed lookup stores an empty map, not an absent one, which is what turns
  // the spinners into "Search" markers.
  base::Task<> load(Suggestion suggestion) {
    std::map<ListenService, std::string> found;
    try {
      if (finder_) found = co_await finder_->listenPages(std::move(suggestion));
    } catch (const std::exception&) {
      // Every service then offers its search.
    }
    pages_ = std::move(found);
    notifyListeners();
  }

  const std::optional<std::map<ListenService, std::string>>& pages() const { return pages_; }

 private:
  std::shared_ptr<SuggestionFinder> finder_;
  std::optional<std::map<ListenService, std::string>> pages_;
};

// The finder is held strongly while the link is fetched; the application state is held weakly and
// locked only afterwards, so if it has gone by then nothing opens. A failed fetch falls back to
// the service's search page.
base::Task<> openListenLink(std::shared_ptr<SuggestionFinder> finder, std::weak_ptr<app::AppState> appState,
                            Suggestion suggestion, ListenService service) {
  std::string link;
  try {
    link = co_await finder->listenLink(suggestion, service);
  } catch (const std::exception&) {
    link = SuggestionFinder::searchPage(suggestion, service);
  }
  openPage(appState.lock(), link);
}

// Called for the opening menu and again on each rebuild. The same suggestion gives the same
// entries in the same order, so only the markers on the service rows differ between calls.
std::vector<fx::FxMenuEntry> entriesOf(const Suggestion& suggestion, const std::shared_ptr<ListenPages>& pages,
                                       const std::shared_ptr<SuggestionFinder>& finder,
                                       const std::weak_ptr<app::AppState>& appState) {
  const auto& fx = theme::builtInTheme();
  // The outer call fixes the address while the entries are built; the function it returns runs on
  // the tap and locks the application state then.
  const auto opener = [appState](std::string uri) { return [appState, uri] { openPage(appState.lock(), uri); }; };
  std::vector<fx::FxMenuEntry> entries;
  entries.push_back({.label = "Open " + suggestion.artistName + " on MusicBrainz",
                     .icon = fx::personIcon(),
                     .onTap = opener(suggestion.artistPage())});
  // The album's entry appears only when the suggestion has an album page. If the page is there but
  // the title is not, the label uses the artist's name.
  if (const auto album = suggestion.albumPage())
    entries.push_back({.label = "Open " + suggestion.albumTitle.value_or(suggestion.artistName) + " on MusicBrainz",
                       .icon = fx::discIcon(),
                       .onTap = opener(*album)});
  entries.push_back({.divider = true});
  entries.push_back({.header = true, .label = "Listen on"});
  for (const auto service : kListenServices) {
    View marker;
    // There are three cases: no map yet shows a spinner, a map without this service shows
    // "Search", and a map with it shows no marker.
    if (!pages->pages())
      marker = fx::FxSpinner{.size = kMarkerSpinner};
    else if (!pages->pages()->contains(service))
      marker = view::Text{"Search", fx.small};
    std::weak_ptr<SuggestionFinder> weakFinder = finder;
    entries.push_back({.label = ::suggestions::displayName(service),
                       .icon = fx::namedIcon("headphones"),
                       .trailing = std::move(marker),
                       .onTap = [weakFinder, appState, suggestion, service] {
                         // The tap asks the finder for the link instead of reading the loaded
                         // pages, so an entry works while its spinner is still showing. The finder
                         // is held weakly, and a tap after it has gone does nothing.
                         if (auto held = weakFinder.lock())
                           base::spawn(openListenLink(held, appState, suggestion, service));
                       }});
  }
  return entries;
}

}  // namespace

void showSuggestionMenu(view::Context& context, view::Point at, Suggestion suggestion) {
  auto finder = context.service<SuggestionFinder>();
  if (!finder) return;
  std::weak_ptr<app::AppState> appState = context.service<app::AppState>();
  auto pages = base::make<ListenPages>(finder);
  // Loading starts before the menu is shown, and the first entries are built from whatever pages()
  // holds at that moment.
  base::spawn(pages->load(suggestion));
  std::weak_ptr<ListenPages> weak = pages;
  std::weak_ptr<SuggestionFinder> weakFinder = finder;
  base::spawn(fx::showFxMenu(context, at, entriesOf(suggestion, pages, finder, appState),
                             fx::MenuOptions{.listenable = pages,
                                             .rebuild = [weak, weakFinder, appState,
                                                         suggestion]() -> std::optional<std::vector<fx::FxMenuEntry>> {
                                               auto held = weak.lock();
                                               auto finder = weakFinder.lock();
                                               if (!held || !finder) return std::nullopt;
                                               return entriesOf(suggestion, held, finder, appState);
                                             },
                                             .label = suggestion.artistName}));
}

}  // namespace ui::suggestions
