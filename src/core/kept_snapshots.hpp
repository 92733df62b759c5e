// Every album and track that keeps values on this computer, combined and with those values laid over, held in two
// snapshots that are brought up to date item by item: only what changed since the last complete refresh, what was
// edited through the library, and new kept items are asked again from their sources. One refresh is shared by
// every caller until the kept-tags store or the set of sources moves on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "core/combined_core.hpp"

namespace core {

/// A kept album as the library shows it, with what its source said its artist was before kept values moved it.
struct KeptAlbum {
  kz::Album album;
  Kept kept;
  std::optional<std::string> sourceArtistId;
  std::string sourceArtistName;
};

struct KeptTrack {
  kz::Track track;
  Kept kept;
};

class KeptSnapshots : public base::Object {
 public:
  explicit KeptSnapshots(std::shared_ptr<CombinedCore> core) : core_(std::move(core)) {}

  /// Every kept album (track) of the connected sources; empty at once without kept values.
  base::Task<std::vector<KeptAlbum>> albums();
  base::Task<std::vector<KeptTrack>> tracks();

  /// The artists hidden by kept album artists, computed by `compute` once per state of the store and sources.
  base::Task<std::set<std::string>> hidden(std::function<base::Task<std::set<std::string>>()> compute);

  /// Drops the shared refreshes; with `all`, the snapshots and change marks too.
  void forgetKept(bool all);
  void forgetSnapshots();
  /// Raised by every `forgetSnapshots`: work begun before it stores nothing.
  std::uint64_t generation() const { return generation_; }

  template <class V>
  struct Snapshot {
    std::int64_t version = -1;
    std::int64_t dirtyMark = 0;
    std::string sourceKey;
    base::OrderedMap<std::string, std::optional<V>> items;
  };

 private:
  template <class V>
  using Fetch = std::function<base::Task<std::map<std::string, std::optional<V>>>(SourceEntry, std::vector<std::string>,
                                                                                  std::map<std::string, Kept>)>;
  template <class V>
  using AlsoStale = std::function<std::set<std::string>(const base::OrderedMap<std::string, std::optional<V>>&)>;

  template <class V>
  Snapshot<V>& snapshotOf();
  template <class V>
  base::Task<std::vector<V>> refreshed(std::string memoName, std::uint64_t memo, kz::ItemKind kind, Fetch<V> fetch,
                                       AlsoStale<V> alsoStale);
  base::Task<std::map<std::string, std::optional<KeptAlbum>>> fetchAlbums(SourceEntry entry,
                                                                          std::vector<std::string> ids,
                                                                          std::map<std::string, Kept> kept);
  base::Task<std::map<std::string, std::optional<KeptTrack>>> fetchTracks(SourceEntry entry,
                                                                          std::vector<std::string> ids,
                                                                          std::map<std::string, Kept> kept);
  base::Task<> followGone(SourceEntry entry, std::vector<std::string> missing, std::map<std::string, Kept> kept);
  base::Task<std::optional<std::string>> newTrack(SourceEntry entry, std::string oldId, Kept kept);
  std::set<std::string> changedKeys(std::int64_t version, std::int64_t dirtyMark, kz::ItemKind kind) const;
  /// Whether the memo is still the one made for the store and sources of now.
  bool memoHolds(const std::string& name) const;
  void dropMemoIfIncomplete(const std::string& name, std::uint64_t memo, bool complete);

  struct Memo {
    std::int64_t version = 0;
    std::string sourceKey;
    std::uint64_t number = 0;
  };

  std::shared_ptr<CombinedCore> core_;
  Snapshot<KeptAlbum> albums_;
  Snapshot<KeptTrack> tracks_;
  std::map<std::string, Memo> memos_;
  std::optional<base::Task<std::vector<KeptAlbum>>> albumsMemo_;
  std::optional<base::Task<std::vector<KeptTrack>>> tracksMemo_;
  std::optional<base::Task<std::set<std::string>>> hiddenMemo_;
  std::uint64_t memoCount_ = 0;
  std::uint64_t generation_ = 0;
  bool rekeyed_ = false;
};

}  // namespace core
