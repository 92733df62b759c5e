/*
 * Decides which library sections can be listed and builds the menu that reorders and hides them.
 * navSections takes the user's order from the settings and drops what is hidden or what navHasPage
 * turns down; navMenu uses the same checks without listening. The check for books may start a
 * background read of the library's genres, whose answer is kept for the whole program and
 * announced through the notifier bookTagsAnswered hands out. hasBooks does not listen to that
 * notifier itself, so a caller must do so to see a late answer.
 */
#include "ui/shell/nav_sections.hpp"

#include <array>
#include <map>
#include <memory>
#include <utility>

#include "app/app_state.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "books/bookshelf.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/marks.hpp"
#include "ui/shell/icons.hpp"
#include "ui/shell/screens.hpp"

namespace ui::shell {

namespace {

// The names must stand here trimmed and in lower case, as isBookGenre folds only the name it is
// given. The size must match the list: spare entries would be empty, and a blank genre name would
// match them.
constexpr std::array<std::string_view, 14> kBookGenres = {
    "audiobook", "audiobooks",  "audio book",   "audio books", "audiolibro", "audiolibros", "hörbuch",
    "hörbücher", "livre audio", "livres audio", "luisterboek", "ljudbok",    "lydbog",      "lydbok"};

/// The libraries tagged as audiobook libraries by their genres, one answer per combined library and change count.
/// It notifies when an answer names some, so that the lists of sections look again. UI thread only.
struct TaggedBooks final : base::ChangeNotifier {
  static const std::shared_ptr<TaggedBooks>& notifier() {
    static const auto shared = std::make_shared<TaggedBooks>();
    return shared;
  }
  void answered() const { notifyListeners(); }
  struct Known {
    /// The library answered about; another one may later live at the same address.
    std::weak_ptr<const core::CombinedBackend> backend;
    // The app state's revision when the question was asked; the answer counts only while the two
    // are equal.
    int generation = 0;
    // May be empty: that too is an answer, and keeps the genres from being read again for this
    // revision.
    std::set<std::string> ids;
  };
  static std::map<const core::CombinedBackend*, Known>& known() {
    static std::map<const core::CombinedBackend*, Known> map;
    return map;
  }
  // The libraries with a read under way, so that rebuilds meanwhile do not start a second one. The
  // pointers are only compared; the running task owns its library, so no other can take the
  // address before the entry is erased.
  static std::set<const core::CombinedBackend*>& asking() {
    static std::set<const core::CombinedBackend*> set;
    return set;
  }
};

// Records the answer under the revision its caller saw: one that arrives after a change is stored
// already outdated, and the next hasBooks asks again.
base::Task<> askTaggedBooks(std::shared_ptr<core::CombinedBackend> backend, int generation) {
  TaggedBooks::asking().insert(backend.get());
  std::set<std::string> ids;
  bool read = false;
  try {
    auto genres = co_await backend->genres(std::nullopt);
    for (const auto& genre : genres) {
      if (!isBookGenre(genre.name)) continue;
      for (const auto& library : genre.libraries) ids.insert(library.id);
    }
    read = true;
  } catch (const std::exception& error) {
    base::log("book genres not read: {}", error.what());
  }
  // Erased after a failure as well: no answer is stored then, so the next hasBooks can try again.
  TaggedBooks::asking().erase(backend.get());
  if (!read) co_return;
  TaggedBooks::known()[backend.get()] = {backend, generation, ids};
  // Books can now be listed: whoever lists sections looks again. The library itself did not change.
  if (!ids.empty()) TaggedBooks::notifier()->answered();
}

// A selection decides alone. Without one the backend must list the library, so an id still marked
// in the settings for a library it does not have counts for nothing.
bool inView(const std::string& id, const state::LibraryFilter* filter, const core::CombinedBackend& backend) {
  if (filter && filter->selection()) return filter->selection()->contains(id);
  for (const auto& library : backend.libraries())
    if (library.id == id) return true;
  return false;
}

}  // namespace

std::string sectionLabel(NavSection section) {
  switch (section) {
    case NavSection::home:
      return "Home";
    case NavSection::albums:
      return "Albums";
    case NavSection::artists:
      return "Artists";
    case NavSection::composers:
      return "Composers";
    case NavSection::tracks:
      return "Tracks";
    case NavSection::genres:
      return "Genres";
    case NavSection::radios:
      return "Radios";
    case NavSection::favorites:
      return "Starred";
    case NavSection::books:
      return "Books";
  }
  return "";
}

// The whole name must match: " Audiobooks " counts, "Audiobook classics" does not.
bool isBookGenre(const std::string& name) {
  const std::string folded = base::text::lowerTrimmed(name);
  for (auto known : kBookGenres)
    if (folded == known) return true;
  return false;
}

std::shared_ptr<const base::ChangeNotifier> bookTagsAnswered() { return TaggedBooks::notifier(); }

bool hasComposers(view::Context& context, bool listen) {
  auto app = context.service<app::AppState>();
  auto settings = context.service<state::AppSettings>();
  if (!app || !settings) return false;
  if (!listen) return settings->hasComposersFor(app->filterKey());
  return context.selectService<state::AppSettings>(
      [key = app->filterKey()](state::AppSettings& s) { return s.hasComposersFor(key); });
}

bool hasBooks(view::Context& context, bool listen) {
  auto app = listen ? context.watchService<app::AppState>() : context.service<app::AppState>();
  if (!app || !app->library()) return false;
  auto backend = app->library();
  auto filter = listen ? context.watchService<state::LibraryFilter>() : context.service<state::LibraryFilter>();
  const auto& known = TaggedBooks::known();
  // An answer counts only for the same live library and revision; lock() gives null for a library
  // that is gone, which never equals the backend. A current answer with nothing in view falls
  // through to the marks and the shelf without asking again. A missing or outdated one starts a
  // read unless one is running, and this call goes on without it.
  if (auto it = known.find(backend.get());
      it != known.end() && it->second.backend.lock() == backend && it->second.generation == app->revision()) {
    for (const auto& id : it->second.ids)
      if (inView(id, filter.get(), *backend)) return true;
  } else if (!TaggedBooks::asking().contains(backend.get())) {
    base::spawn(askTaggedBooks(backend, app->revision()));
  }
  auto settings = context.service<state::AppSettings>();
  // Holds the library and the filter by value, since a listening selector can run again after this
  // call has returned.
  auto marked = [backend, filter](state::AppSettings& s) {
    for (const auto& id : s.bookLibraries())
      if (inView(id, filter.get(), *backend)) return true;
    return false;
  };
  // A book on the shelf counts even when its library is not marked (opened files, a library whose genres say
  // nothing).
  auto shelved = [backend, filter](books::Bookshelf& shelf) {
    const kz::LibraryFilter selection = filter ? filter->selection() : std::nullopt;
    for (const auto& book : shelf.booksFor(*backend))
      if (books::bookOnShow(book.book, selection, *backend)) return true;
    return false;
  };
  // Both are asked while listening, so that either answer changing rebuilds the caller.
  bool any = false;
  if (settings) any = listen ? context.selectService<state::AppSettings>(marked) : marked(*settings);
  if (auto shelf = context.service<books::Bookshelf>()) {
    const bool onShelf = listen ? context.selectService<books::Bookshelf>(shelved) : shelved(*shelf);
    any = any || onShelf;
  }
  return any;
}

bool navHasPage(view::Context& context, NavSection section, std::optional<NavSection> current, bool listen) {
  if (!screensOf(context).hasSection(section)) return false;
  switch (section) {
    case NavSection::home: {
      auto settings = context.service<state::AppSettings>();
      if (!settings) return false;
      return listen ? context.selectService<state::AppSettings>([](state::AppSettings& s) { return s.homeOn(); })
                    : settings->homeOn();
    }
    case NavSection::books:
      // The page shown now keeps its row even with nothing in it, and the check for content, which
      // may start a genre read, is skipped.
      return current == section || hasBooks(context, listen);
    case NavSection::composers:
      return current == section || hasComposers(context, listen);
    default:
      return true;
  }
}

std::vector<NavSection> navSections(view::Context& context, std::optional<NavSection> current, bool listen) {
  auto settings = listen ? context.watchService<state::AppSettings>() : context.service<state::AppSettings>();
  std::vector<NavSection> shown;
  if (!settings) return shown;
  for (auto section : settings->navOrder()) {
    // The user's choice comes first: a hidden section is dropped even while its page is shown.
    if (settings->navShows(section) && navHasPage(context, section, current, listen)) shown.push_back(section);
  }
  return shown;
}

std::vector<fx::FxMenuEntry> navMenu(view::Context& context, NavSection section, std::optional<NavSection> current,
                                     view::Action openNavSettings) {
  auto settings = context.service<state::AppSettings>();
  if (!settings) return {};
  // The positions below count in this list, which lacks the sections not shown, so moveNav is
  // given the list along with them.
  const auto shown = navSections(context, current, false);
  // Stays -1 when the section is not listed, which leaves both moves without an action. With home,
  // albums and tracks shown, albums is at 1 and can go to 0 or 2; home at 0 cannot go up, and
  // tracks at 2 cannot go down, as 2 + 1 is not below 3.
  int i = -1;
  for (std::size_t k = 0; k < shown.size(); ++k)
    if (shown[k] == section) i = static_cast<int>(k);
  const std::string label = sectionLabel(section);
  std::vector<fx::FxMenuEntry> entries;
  entries.push_back(
      {.label = "Move " + label + " up",
       .icon = fx::chevronUpIcon(),
       .onTap = i >= 1 ? view::Action([settings, shown, i] { base::spawn(settings->moveNav(shown, i, i - 1)); })
                       : view::Action()});
  entries.push_back({.label = "Move " + label + " down",
                     .icon = fx::chevronDownIcon(),
                     .onTap = i >= 0 && i + 1 < static_cast<int>(shown.size()) ? view::Action([settings, shown, i] {
                       base::spawn(settings->moveNav(shown, i, i + 1));
                     })
                                                                               : view::Action()});
  entries.push_back({.label = "Hide " + label, .icon = icons::hide, .onTap = [settings, section] {
                       base::spawn(settings->setNavShown(section, false));
                     }});
  entries.push_back(fx::kMenuDivider);
  const auto& fx = theme::fxOf(context);
  // Goes over the whole order and not `shown`, so that hidden sections are here to be turned on
  // again.
  for (auto other : settings->navOrder()) {
    if (!navHasPage(context, other, current, false)) continue;
    const bool on = settings->navShows(other);
    entries.push_back({.label = sectionLabel(other),
                       .leading = fx::LibraryLed{.color = fx.colors.accentSoft, .on = on, .size = 8},
                       .onTap = [settings, other, on] { base::spawn(settings->setNavShown(other, !on)); },
                       .checked = on});
  }
  entries.push_back(fx::kMenuDivider);
  entries.push_back(
      {.label = "Reset pages", .icon = fx::resetIcon(), .onTap = [settings] { base::spawn(settings->resetNav()); }});
  if (openNavSettings)
    entries.push_back({.label = "Nav settings…", .icon = icons::settings, .onTap = std::move(openNavSettings)});
  return entries;
}

}  // namespace ui::shell
