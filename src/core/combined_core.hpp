// The state every part of the combined library reads: the sources, what the application state composed, the
// stores it handed over, and what the library learned while it ran. Owned by the combined library, UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/artist_photo_store.hpp"
#include "core/file_tag_layers.hpp"
#include "core/kept.hpp"
#include "core/source_router.hpp"
#include "kz_core/artist_split.hpp"
#include "kz_core/item_kind.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

/// The name and combined library id of an artist the library handed out.
struct SeenArtist {
  std::string name;
  std::string libraryId;
};

struct CombinedCore {
  SourceRouter router;

  // Set by the application state at each composition.
  std::optional<std::string> filterKey;
  std::map<std::string, std::string> libraryNames;  ///< tag~library id → the user's name for it
  std::set<std::string> librariesOff;               ///< tag~library id of server libraries turned off
  std::map<std::string, kz::ArtistSplit> splits;    ///< combined artist id → its split
  std::map<std::string, std::string> offlineNames;  ///< tag → name of a saved server not connected now
  std::set<std::string> signedOutTags;

  std::shared_ptr<TagStore> tagStore;
  /// The file values of the sources whose files are read.
  std::shared_ptr<FileTagLayers> fileTags = base::make<FileTagLayers>(router);
  std::shared_ptr<ArtistPhotoStore> artistPhotos;

  std::function<void(std::shared_ptr<kz::MusicBackend>)> onUnreachable;
  /// Old id, new id, new name, whether the new id is an artist that existed before.
  std::function<void(std::string, std::string, std::string, bool)> onArtistMoved;

  /// Every artist handed out, so that later calls find its name and library.
  std::map<std::string, SeenArtist> artistsSeen;
  /// Items changed through this library (kind, tag NUL raw id) → the mark number of the change.
  std::map<std::pair<kz::ItemKind, std::string>, std::int64_t> dirty;
  std::int64_t dirtyCount = 0;

  /// What the check for artists emptied by kept album artists found for one artist, and the signature of the kept
  /// albums it looked at; an artist whose kept albums did not change is not asked of its source again.
  struct HiddenCheck {
    std::string signature;
    bool hidden = false;
  };
  std::map<std::string, HiddenCheck> hidden;

 private:
  struct Aliases {
    std::uint64_t sources = 0;
    std::int64_t version = -1;
    std::map<std::string, std::string> names;
  };
  mutable std::optional<Aliases> aliases_;
  /// The aliases of a copy made by `namesOnly`, which reads no store.
  std::optional<std::map<std::string, std::string>> fixedAliases_;

 public:
  /// Whether kept values apply at all: a store that keeps something.
  bool keeping() const { return tagStore && !tagStore->isEmpty(); }
  /// The kept values of one item of the source with that tag; none for opened files and unknown sources.
  std::optional<Kept> kept(const std::string& tag, kz::ItemKind kind, const std::string& rawId) const;
  /// The source id of the source with that tag, or "".
  std::string sourceIdOf(const std::string& tag) const;
  /// Marks items as changed through this library.
  void markDirty(const std::string& tag, kz::ItemKind kind, const std::vector<std::string>& rawIds);
  /// The names the person gave made-up artists of the servers: made-up id → kept title. Built once per change
  /// of the store or the sources.
  const std::map<std::string, std::string>& aliases() const;
  /// Whether tag~library id is turned off.
  bool isOff(const std::string& tag, const std::string& libraryId) const;
  /// A copy of what laying items over reads of the library: the libraries' names, the splits and the aliases as
  /// they are now. It holds no source and no store, so workers may read it while the library changes.
  std::shared_ptr<const CombinedCore> namesOnly() const;
};

/// The key under which an item's snapshot entries and change marks are kept.
std::string itemKey(const std::string& tag, const std::string& rawId);

}  // namespace core
