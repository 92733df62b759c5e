// What Home keeps while the library shell lives, so that a return to Home is instant: the last albums of each
// row, the random pick, and the hero's figures and cover wall. Owned by the shell and handed to every new home
// page; nothing of it is saved. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "kz_core/album.hpp"
#include "kz_core/list.hpp"

namespace ui::home {

/// A place on the cover wall's grid: column and row.
using Cell = std::pair<int, int>;

/// Which album sits in which cell of the cover wall.
struct WallPicks {
  std::map<Cell, kz::Album> cells;
  /// The selection the cells were picked for: the selected ids joined by ",", or "*".
  std::string scope;
  /// The pool the cells were last brought up to date with.
  std::optional<kz::AlbumList> lastPool;
  /// Albums whose cover failed to load; they are not picked again until the pool changes.
  std::set<std::string> failed;
};

/// What the hero loads for one selection: every album in view, the latest additions and the track total.
struct HeroRecord {
  kz::AlbumList albums;
  kz::AlbumList recent;
  std::int64_t total = 0;
};

struct HeroMemory {
  /// The hero key of the last fetch.
  std::optional<std::string> key;
  /// Counts fetches, so that only the latest one lands.
  std::uint64_t fetch = 0;
  /// The latest fetch is still running.
  bool loading = false;
  /// The latest fetch failed: the card shows what it shows without a record until the key changes.
  bool failed = false;
  std::optional<HeroRecord> last;
  WallPicks wall;
  /// The album list the cover pool was made from, and the pool (its albums with artwork).
  std::optional<kz::AlbumList> poolSource;
  kz::AlbumList pool;
};

class HomeMemory : public base::Object, public base::ChangeNotifier {
 public:
  /// How often "Reroll" was pressed.
  int rerolls = 0;
  /// The albums of the last random pick, in the order shown, and the pick key they were chosen for.
  std::vector<std::string> randomIds;
  std::optional<std::string> randomKey;
  HeroMemory hero;
  /// Each album row's last answer by the row's title: the row key it was loaded for and its albums.
  std::map<std::string, std::pair<std::string, std::vector<kz::Album>>> rows;

  /// Tells the views that show the memory that a load landed.
  void changed() const { notifyListeners(); }
};

}  // namespace ui::home
