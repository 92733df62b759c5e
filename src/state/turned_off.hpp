// The artists, albums and tracks the user turned off: they stay in every list, but playback leaves them out. A
// track is off when it, its album or one of its artists is; an artist without id is matched by name within the
// library it was turned off in (or anywhere, when it was turned off without one). Kept per source under its stable
// source id with raw ids, and tagged for the library as composed when loaded. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "kz_core/album.hpp"
#include "kz_core/item_kind.hpp"
#include "kz_core/track.hpp"
#include "playback/queue_rules.hpp"

namespace core {
class CombinedBackend;
}

namespace state {

/// A name cache that grows past this many names in one library is emptied first.
inline constexpr std::size_t kOffNameCache = 100000;

/// One turned-off item; its ids are tagged while loaded.
struct OffItem {
  kz::ItemKind kind = kz::ItemKind::track;
  std::string id;
  std::string name;
  std::optional<std::string> detail;
  /// Artists only: the library the artist was turned off in.
  std::optional<std::string> library;

  /// Detail: the artist line, then " · " and the album title when that is not blank.
  static OffItem track(const kz::Track& track);
  /// Named "Unknown album" when the title is blank; detail: the artist line.
  static OffItem album(const kz::Album& album);
  friend bool operator==(const OffItem&, const OffItem&) = default;
};

/// One change exchanged with a sync: the raw id, and the stored form as JSON text, or none when the item was turned
/// back on.
struct OffChange {
  std::string id;
  kz::ItemKind kind = kz::ItemKind::track;
  std::string source;
  std::optional<std::string> value;
};

using OffKey = std::pair<kz::ItemKind, std::string>;

class TurnedOff : public base::Object, public base::ChangeNotifier {
 public:
  explicit TurnedOff(std::shared_ptr<base::Preferences> preferences);
  ~TurnedOff() override;

  /// Binds to the library's sources (tag to source id) and reloads every item.
  void useBackend(const core::CombinedBackend& library, bool notify = true);
  void useSources(std::map<std::string, std::string> sourceIdsByTag, bool notify = true);

  bool isOff(kz::ItemKind kind, const std::optional<std::string>& id) const;
  bool albumOff(const kz::Album& album) const;
  /// What turns the track off (track, else album, else artist), or none when it plays.
  std::optional<kz::ItemKind> offBy(const kz::Track& track) const;
  /// The player's skip test: picked ids (what the user chose to play) always play.
  bool leavesOut(const kz::Track& track, const std::set<std::string>& picked) const;
  /// Whether one of the track's artists is off and among `only`.
  bool creditedTo(const kz::Track& track, const playback::TurnedOffItems& only) const;
  std::vector<OffItem> items() const;

  void set(const std::vector<OffItem>& items, bool off);
  /// Follows an artist whose id or name changed; `newKnown` when the new id is an artist that already exists.
  void moveArtist(const std::string& oldId, const std::string& newId, const std::string& newName, bool newKnown);
  /// Changes that came from a sync: stored lists are rewritten, connected sources updated in memory.
  void applyRemote(const std::vector<OffChange>& changes);
  /// Every stored item of every source, for a first sync.
  static std::vector<OffChange> storedIn(const base::Preferences& preferences);

  /// Given the items just turned off (the player takes them out of its queue).
  std::function<void(playback::TurnedOffItems)> onTurnedOff;
  /// Given each item whose state changed here, and whether it is now off.
  std::function<void(std::vector<OffChange>)> onChanged;

 private:
  struct Index;

  std::optional<std::string> artistHit(const kz::Track& track, const std::set<std::string>& picked,
                                       const playback::TurnedOffItems* only) const;
  std::optional<std::string> byName(const std::string& libraryKey, const std::string& name) const;
  void reindex();
  void save(const std::set<std::string>& tags);
  void tell(const std::vector<std::pair<OffItem, bool>>& changes);
  std::optional<std::string> sourceOfTag(const std::string& tag) const;

  std::shared_ptr<base::Preferences> preferences_;
  std::map<std::string, std::string> sources_;
  /// By kind and id (`keyText`), in the order the items were turned off.
  base::OrderedMap<std::string, OffItem> items_;
  std::unique_ptr<Index> index_;
};

/// What a play of the album picks: the album and its artist.
std::set<std::string> albumPick(const kz::Album& album);
/// The preference that holds one source's turned-off items.
std::string turnedOffKey(const std::string& sourceId);

}  // namespace state
