// The loader of a library page: it runs when the page first shows and again only when the library filter's
// selection, the library generation or (for artist lists) the artists revision has changed. Until the first
// answer the page is the loading ring, a failure is the error state with a Retry, and a reload keeps the last
// outcome on screen until the new one arrives. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "view/await.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::browse {

/// What a page's list depends on, read from the services above a view.
struct LibraryScope {
  /// Null while the application state has no source.
  std::shared_ptr<core::CombinedBackend> library;
  kz::LibraryFilter selection;
  std::int64_t generation = -1;
  std::int64_t artistRevision = 0;
};

/// Reads the scope and rebuilds the view when the application state or the library filter notifies.
LibraryScope watchScope(view::Context& context, bool withArtists);

/// Whether a library is on and chosen by the scope's selection: an empty page over such a library shows a
/// collection that holds nothing yet, not libraries switched off.
bool anyLibraryInView(const LibraryScope& scope);

/// Equal for scopes a page need not load again for: the same ids in any order, the same generation and revision.
std::string loadKey(const LibraryScope& scope);

/// How many ratings the sources have stored this run (0 without a ratings store), rebuilding the view when it goes
/// up: a list of starred items asks again with it.
std::uint64_t watchStoredRatings(view::Context& context);

/// The loading ring or the error state, for the outcomes that are not a value; with `retry`, the error state
/// offers to load again.
view::View loadingView();
view::View failedView(std::exception_ptr error, view::Action retry = {});

template <class T>
struct FilteredFuture {
  std::function<base::Task<T>(std::shared_ptr<core::CombinedBackend>, kz::LibraryFilter)> load;
  std::function<view::View(view::Context&, const T&)> builder;
  bool watchArtists = false;
  /// Loads again after each rating a source stores (for lists of starred items).
  bool watchRatings = false;

  view::View build(view::Context& context) const {
    auto scope = watchScope(context, watchArtists);
    auto loader = load;
    auto make = builder;
    auto input = loadKey(scope);
    if (watchRatings) input += "|" + std::to_string(watchStoredRatings(context));
    return view::Await<T>{
        .input = std::move(input),
        .load = [loader, library = scope.library, selection = scope.selection] { return loader(library, selection); },
        .builder = [make](view::Context& inner, const view::Pending<T>& pending) -> view::View {
          if (pending.error) return failedView(pending.error, pending.retry);
          if (!pending.value) return loadingView();
          return make(inner, *pending.value);
        }};
  }
};

}  // namespace ui::browse
