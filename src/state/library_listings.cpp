#include "state/library_listings.hpp"

#include <algorithm>
#include <malloc.h>
#include <vector>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"

namespace state {

namespace {

/// The listings of every source, by its address; an entry whose source is gone is dropped at the next lookup.
struct Held {
  std::weak_ptr<kz::MusicBackend> source;
  std::shared_ptr<LibraryListings> listings;
};
std::map<const kz::MusicBackend*, Held>& everyListing() {
  static std::map<const kz::MusicBackend*, Held> held;
  return held;
}

/// The last copies of long lists are let go of on a worker: freeing 100,000 tracks holds a thread for a good part
/// of a second, which the UI thread would otherwise spend in the next page's first frame.
template <class Lists>
void letGoOnWorker(Lists lists) {
  if (std::apply([](const auto&... each) { return (each.empty() && ...); }, lists)) return;
  const auto& tracks = std::get<std::vector<kz::TrackList>>(lists);
  const bool anyTracks = std::any_of(tracks.begin(), tracks.end(), [](const auto& list) { return !list.empty(); });
  base::spawn(base::runInWorker([lists = std::move(lists), anyTracks]() mutable {
    lists = {};
    // What a track list leaves free lies between blocks still in use, where the allocator keeps it for the process
    // until told to hand the free pages back (about 100 MB for 100,000 tracks).
    if (anyTracks) ::malloc_trim(0);
  }));
}

std::int64_t artistsRevisionOf(const kz::MusicBackend& source) {
  const auto* combined = source.combinedSources();
  return combined ? combined->indexRevision() : 0;
}

}  // namespace

std::string selectionKey(const kz::LibraryFilter& selection) {
  if (!selection) return "*";
  std::string out;
  for (const auto& id : *selection) out += (out.empty() ? "" : "\n") + id;
  return out;
}

std::shared_ptr<LibraryListings> LibraryListings::of(const std::shared_ptr<kz::MusicBackend>& source,
                                                     std::int64_t generation) {
  auto& held = everyListing();
  std::erase_if(held, [](auto& entry) {
    if (!entry.second.source.expired()) return false;
    entry.second.listings->forgetAll();
    return true;
  });
  auto& entry = held[source.get()];
  if (!entry.listings) entry = Held{source, base::make<LibraryListings>(source)};
  entry.listings->apply(generation, artistsRevisionOf(*source));
  return entry.listings;
}

void LibraryListings::apply(std::int64_t generation, std::int64_t artistsRevision) {
  if (generation_ != generation) {
    generation_ = generation;
    forgetAll();
  }
  if (artistsRevision != artistsRevision_) {
    artistsRevision_ = artistsRevision;
    Leftovers leftovers;
    forget(artists_, leftovers);
    letGoOnWorker(std::move(leftovers));
  }
}

template <class L>
void LibraryListings::forget(Reads<L>& reads, Leftovers& into, std::string_view kind) {
  // The copies taken here are the lists' last ones once the reads' tasks are gone, so the worker frees them.
  auto& lists = std::get<std::vector<L>>(into);
  for (auto at = reads.begin(); at != reads.end();) {
    if (!kind.empty() && at->first != kind) {
      ++at;
      continue;
    }
    if (at->second.loaded) lists.push_back(std::move(*at->second.loaded));
    at = reads.erase(at);
  }
}

void LibraryListings::forgetAll() {
  Leftovers leftovers;
  forget(albums_, leftovers);
  forget(artists_, leftovers);
  forget(tracks_, leftovers);
  letGoOnWorker(std::move(leftovers));
}

void LibraryListings::watchTracks() {
  if (tracksCheck_) return;
  // The timer ends with these listings, so `this` outlives every call.
  tracksCheck_ = base::every(kHeldCheck, [this] { letGoOfUnheldTracks(); });
}

void LibraryListings::letGoOfUnheldTracks() {
  Leftovers leftovers;
  auto& lists = std::get<std::vector<kz::TrackList>>(leftovers);
  bool anyKept = false;
  for (auto at = tracks_.begin(); at != tracks_.end();) {
    auto& loaded = at->second.loaded;
    if (loaded && loaded->soleCopy()) {
      lists.push_back(std::move(*loaded));
      at = tracks_.erase(at);
      continue;
    }
    anyKept = anyKept || (loaded && !loaded->empty());
    ++at;
  }
  letGoOnWorker(std::move(leftovers));
  // Stopped from inside its own call, which then finishes.
  if (!anyKept) tracksCheck_.reset();
}

template <>
LibraryListings::Reads<kz::AlbumList>& LibraryListings::readsOf() {
  return albums_;
}
template <>
LibraryListings::Reads<kz::ArtistList>& LibraryListings::readsOf() {
  return artists_;
}
template <>
LibraryListings::Reads<kz::TrackList>& LibraryListings::readsOf() {
  return tracks_;
}

template <class L>
base::Task<L> LibraryListings::shared(std::string kind, kz::LibraryFilter selection,
                                      std::function<base::Task<L>()> load) {
  auto& reads = readsOf<L>();
  const auto key = selectionKey(selection);
  if (auto found = reads.find(kind); found != reads.end() && found->second.key == key)
    return found->second.loaded ? base::completed(*found->second.loaded) : found->second.list;
  const auto number = ++reads_;
  Leftovers leftovers;
  forget(reads, leftovers, kind);
  letGoOnWorker(std::move(leftovers));
  // Recorded before the load starts: a load that fails at once must find its record to remove it.
  reads[kind] = Read<L>{key, number, base::Task<L>(), std::nullopt};
  auto list = settle<L>(kind, number, load());
  // A load that ended at once has recorded its list already.
  if (auto found = reads.find(kind); !list.ready() && found != reads.end() && found->second.number == number)
    found->second.list = list;
  return list;
}

template <class L>
base::Task<L> LibraryListings::settle(std::string kind, std::int64_t number, base::Task<L> load) {
  auto current = [&]() -> Read<L>* {
    auto& reads = readsOf<L>();
    auto found = reads.find(kind);
    return found != reads.end() && found->second.number == number ? &found->second : nullptr;
  };
  try {
    auto list = co_await load;
    if (auto* read = current()) {
      read->loaded = list;
      read->list = base::Task<L>();
      if constexpr (std::is_same_v<L, kz::TrackList>)
        if (!list.empty()) watchTracks();
    }
    co_return list;
  } catch (...) {
    // A failed read is not kept: the next caller loads again.
    if (current()) readsOf<L>().erase(kind);
    throw;
  }
}

base::Task<kz::AlbumList> LibraryListings::albums(kz::LibraryFilter selection) {
  return shared<kz::AlbumList>("albums", selection, [source = source_, selection]() -> base::Task<kz::AlbumList> {
    auto held = source.lock();
    if (!held) return base::completed(kz::AlbumList());
    return held->albums(selection);
  });
}

base::Task<kz::ArtistList> LibraryListings::artists(kz::LibraryFilter selection) {
  return shared<kz::ArtistList>("artists", selection, [source = source_, selection]() -> base::Task<kz::ArtistList> {
    auto held = source.lock();
    if (!held) return base::completed(kz::ArtistList());
    return held->artists(selection);
  });
}

base::Task<kz::ArtistList> LibraryListings::composers(kz::LibraryFilter selection) {
  return shared<kz::ArtistList>("composers", selection, [source = source_, selection]() -> base::Task<kz::ArtistList> {
    auto held = source.lock();
    if (!held) return base::completed(kz::ArtistList());
    return held->composers(selection);
  });
}

base::Task<kz::TrackList> LibraryListings::tracks(kz::LibraryFilter selection) {
  return shared<kz::TrackList>("tracks", selection, [source = source_, selection]() -> base::Task<kz::TrackList> {
    auto held = source.lock();
    if (!held) return base::completed(kz::TrackList());
    return held->tracks(selection);
  });
}

base::Task<kz::ArtistList> LibraryListings::musicComposers(kz::LibraryFilter selection,
                                                           std::set<std::string> bookLibraries) {
  auto held = source_.lock();
  if (!held) co_return kz::ArtistList{};
  auto narrowed = books::musicLibraries(selection, held->libraries(), bookLibraries);
  if (narrowed && narrowed->empty()) co_return kz::ArtistList{};
  co_return co_await composers(narrowed);
}

namespace {

struct ComposerInputs {
  const kz::MusicBackend* library = nullptr;
  std::int64_t generation = 0;
  std::int64_t artistsRevision = 0;
  std::string key;
  bool operator==(const ComposerInputs&) const = default;
};

/// The inputs of the check that ran last, for the whole process: the same inputs are not checked twice.
std::optional<ComposerInputs>& lastComposerInputs() {
  static std::optional<ComposerInputs> last;
  return last;
}

}  // namespace

base::Task<> ComposerCheck::run(std::shared_ptr<core::CombinedBackend> library, std::int64_t generation,
                                std::string filterKey, kz::LibraryFilter selection,
                                std::shared_ptr<AppSettings> settings) {
  if (!library) co_return;
  std::vector<std::string> books(settings->bookLibraries().begin(), settings->bookLibraries().end());
  std::sort(books.begin(), books.end());
  std::string bookKey;
  for (const auto& id : books) bookKey += (bookKey.empty() ? "" : "\n") + id;
  const ComposerInputs inputs{library.get(), generation, library->indexRevision(),
                              selectionKey(selection) + "|" + bookKey};
  auto& last = lastComposerInputs();
  if (last == inputs) co_return;
  last = inputs;
  try {
    auto composers = co_await LibraryListings::of(library, generation)
                         ->musicComposers(selection, std::set<std::string>(books.begin(), books.end()));
    if (lastComposerInputs() == inputs) co_await settings->setHasComposers(filterKey, !composers.empty());
  } catch (const std::exception& failure) {
    base::log("composers not read: {}", failure.what());
  }
}

}  // namespace state
