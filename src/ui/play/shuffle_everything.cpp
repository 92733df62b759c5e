/*
 * Starts the shuffle of everything and works out whether to offer it. The two tasks pass the
 * request to the player and turn its "nothing to play" answer into a toast. The offer is built
 * from the library, the chosen libraries and the audiobook libraries: these become one set of ids,
 * whose tracks are counted asynchronously, and the builder gets the verdict.
 */
#include "ui/play/shuffle_everything.hpp"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/await.hpp"
#include "view/provide.hpp"

namespace ui::play {

base::Task<> shuffleEverything(std::shared_ptr<playback::PlayerService> player,
                               std::shared_ptr<core::CombinedBackend> library, kz::LibraryFilter libraries,
                               std::weak_ptr<view::ToastsState> toasts) {
  // Only a false answer leads to the toast; an exception passes on to whoever awaits this task.
  if (!co_await player->playEverything(std::move(library), std::move(libraries))) fx::showToast(toasts, kNothingToPlay);
}

base::Task<> playPause(std::shared_ptr<playback::PlayerService> player, std::shared_ptr<core::CombinedBackend> library,
                       std::function<kz::LibraryFilter()> libraries, std::weak_ptr<view::ToastsState> toasts) {
  // `libraries` is handed on as a function, uncalled here, so the player can ask for the selection
  // when it needs it.
  if (!co_await player->playPause(std::move(library), std::move(libraries))) fx::showToast(toasts, kNothingToPlay);
}

namespace {

/// The libraries an endless shuffle picks from: those chosen, less the audiobook libraries (none chosen: all).
kz::LibraryFilter musicChosen(const core::CombinedBackend& library, kz::LibraryFilter chosen,
                              const std::vector<std::string>& books) {
  // With no books to leave out the choice stands as it is, and none still means all.
  if (books.empty()) return chosen;
  std::set<std::string> music;
  if (chosen) {
    music = *chosen;
  } else {
    // "All" has to be spelled out before anything can be taken from it: with libraries a, b, c,
    // none chosen and c a book library, the result is {a, b}.
    for (const auto& each : library.libraries()) music.insert(each.id);
  }
  for (const auto& id : books) music.erase(id);
  return music;
}

}  // namespace

view::View WithShuffleOffer::build(view::Context& context) const {
  std::shared_ptr<core::CombinedBackend> library;
  int revision = 0;
  // Each service is looked up before it is selected from, so the widget also builds where one is
  // not provided.
  if (context.service<app::AppState>()) {
    library = context.selectService<app::AppState>([](app::AppState& app) { return app.library(); });
    revision = context.selectService<app::AppState>([](app::AppState& app) { return app.revision(); });
  }
  if (!library) return builder(context, false);
  kz::LibraryFilter chosen;
  if (context.service<state::LibraryFilter>())
    chosen = context.selectService<state::LibraryFilter>([](state::LibraryFilter& f) { return f.selection(); });
  std::vector<std::string> books;
  if (context.service<state::AppSettings>())
    books = context.selectService<state::AppSettings>([](state::AppSettings& s) {
      return std::vector<std::string>(s.bookLibraries().begin(), s.bookLibraries().end());
    });
  const auto music = musicChosen(*library, std::move(chosen), books);
  // An empty set differs from none: it is what remains when only audiobook libraries are chosen.
  // Nothing can be shuffled then, and no count is needed.
  if (music && music->empty()) return builder(context, false);
  // The set is sorted, so the same selection gives the same key in whatever order it was made; "*"
  // stands for all libraries.
  const std::string key = music ? base::text::join(std::vector<std::string>(music->begin(), music->end()), ",") : "*";
  // The input names all that the count depends on: which library object, its revision and the
  // selection. A revision going from 3 to 4 changes the string and so leads to a new count.
  return view::Await<std::int64_t>{
      .input = fmt::format("{}:{}:{}", static_cast<const void*>(library.get()), revision, key),
      .load = [library, music] { return library->trackTotal(music); },
      .builder = [builder = builder](view::Context& c, const view::Pending<std::int64_t>& total) -> view::View {
        // Only a count that arrived and is 0 withdraws the offer; a missing value, while counting
        // or after a failure, keeps it.
        return builder(c, !(total.value && *total.value == 0));
      }};
}

view::View IdleLine::build(view::Context&) const {
  // The style is copied into the closure, which may be called after this value has gone.
  return WithShuffleOffer{.builder = [style = style](view::Context&, bool something) -> view::View {
    return view::Text{something ? kShuffleOffer : kAddMusicOffer, style, view::kSingleLine};
  }};
}

}  // namespace ui::play
