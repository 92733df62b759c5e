// Artists the user separated on this computer because their source cannot store it: each joined artist shown as
// separate names (existing artists of its library, or made-up ones). Kept per source in the preferences under the
// source id and handed, with tagged ids, to the combined library at each composition. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "kz_core/artist_split.hpp"

namespace state {

class ArtistSplits : public base::Object, public base::ChangeNotifier {
 public:
  explicit ArtistSplits(std::shared_ptr<base::Preferences> preferences);

  /// Reloads every split when the library's tags name other sources than last time; tells nobody.
  void useSources(const std::map<std::string, std::string>& sourceIdsByTag);

  /// Every split by the joined artist's id.
  std::map<std::string, kz::ArtistSplit> all() const;
  bool isSplit(const std::string& artistId) const { return splits_.get(artistId) != nullptr; }
  /// The splits one of whose parts is that artist (by its id, or the made-up id of a part without one).
  std::vector<kz::ArtistSplit> naming(const std::string& artistId) const;

  void set(const kz::ArtistSplit& split);
  void undo(const std::vector<std::string>& artistIds);
  /// Follows an artist whose id changed: splits of it, and made-up parts that were it.
  void moveArtist(const std::string& oldId, const std::string& newId, const std::string& newName);

 private:
  void save(const std::set<std::string>& tags);

  std::shared_ptr<base::Preferences> preferences_;
  std::map<std::string, std::string> sources_;
  base::OrderedMap<std::string, kz::ArtistSplit> splits_;
};

/// The preference that holds one source's splits.
std::string artistSplitsKey(const std::string& sourceId);

}  // namespace state
