// What the presets panel lists, apart from drawing it: the three views and their stored names, the search, the
// lines of its two trees (kinds, and favourites in the user's folders) with their heights, where a list starts
// scrolled, and the selection that clicks make. Plain values and functions over the library's list and the settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "state/app_settings.hpp"
#include "state/preset_folders.hpp"
#include "view/events.hpp"
#include "visualizer/milkdrop_presets.hpp"

namespace ui::visualizer {

using ::visualizer::MilkdropPreset;

/// The panel's views, in the order of its tabs.
enum class PresetsShown { all, favorites, hidden };

/// The stored name of a view ("all", "favorites", "hidden").
std::string shownName(PresetsShown shown);
/// A stored name's view; anything unknown is `all`.
PresetsShown shownFrom(const std::string& name);

/// Heights of the lines, in logical pixels.
inline constexpr double kPresetLineHeight = 44;
inline constexpr double kCompactLineHeight = 36;
inline constexpr double kFolderLineHeight = 36;

/// A preset in a tree (or a flat list).
struct PresetLine {
  MilkdropPreset preset;
  /// The favourites folder it shows in; none at the top level and in the kinds tree.
  state::FolderSlot folder;
  bool compact = false;
  int depth = 0;
};

/// A favourites folder, or a kind of the kinds tree (`kind` set, the folder made up for it).
struct FolderLine {
  state::PresetFolder folder;
  std::optional<std::string> kind;
  /// Nothing inside: no expander.
  bool empty = false;
  int count = 0;
  /// Its own lines follow it.
  bool expanded = false;
  int depth = 0;
};

using FavLine = std::variant<PresetLine, FolderLine>;

/// "preset " and the key, or "folder " and the folder's id.
std::string lineId(const FavLine& line);
double lineExtent(const FavLine& line);

/// The search term: the typed query trimmed and lower-cased.
std::string searchTerm(const std::string& query);
/// Whether the preset's name or group, lower-cased, holds the term.
bool matches(const MilkdropPreset& preset, const std::string& term);

/// The library by kind (a preset's group; the root kind is ""). Built from one library list.
class Kinds {
 public:
  explicit Kinds(const std::vector<MilkdropPreset>& presets);
  const std::vector<MilkdropPreset>& presetsOf(const std::string& kind) const;
  const std::vector<std::string>& childrenOf(const std::string& kind) const;
  /// Presets of the kind and of every kind inside it; remembered once asked.
  int count(const std::string& kind) const;
  /// The text after the last "/".
  static std::string nameOf(const std::string& kind);

 private:
  std::map<std::string, std::vector<MilkdropPreset>> presets_;
  std::map<std::string, std::vector<std::string>> children_;
  mutable std::map<std::string, int> counts_;
};

/// The kinds tree for the term (empty: everything, kinds open as stored in `open`).
std::vector<FavLine> kindLines(const Kinds& kinds, const std::string& term, const state::TextSet& open);

/// The favourites tree: the library's favourites under the user's folders, for the term; the folder being named
/// (`naming`) always shows.
std::vector<FavLine> favoriteLines(const std::vector<MilkdropPreset>& presets, const state::TextSet& favorites,
                                   const state::PresetFolders& folders, const std::string& term,
                                   const std::optional<std::string>& naming);

/// The flat list: the library in order, the matches of the term only, and with `hidden` only those in it.
std::vector<MilkdropPreset> flatList(const std::vector<MilkdropPreset>& presets, const std::string& term,
                                     const state::TextSet* hidden);

/// Where a list starts so that the current preset's line shows 132 px below the top: in a flat list, or (with
/// `lines`) a tree. 0 when it is not listed.
double startOffset(const std::vector<MilkdropPreset>& flat, const std::optional<MilkdropPreset>& current);
double startOffset(const std::vector<FavLine>& lines, const std::optional<MilkdropPreset>& current);

/// The panel's selection: preset keys and the preset last clicked.
struct PresetSelection {
  std::set<std::string> keys;
  std::optional<MilkdropPreset> anchor;

  bool contains(const MilkdropPreset& preset) const { return keys.contains(preset.key); }
  /// Keeps only what `visible` shows.
  void prune(const std::vector<MilkdropPreset>& visible);
  /// The selected presets in `visible` order.
  std::vector<MilkdropPreset> inOrder(const std::vector<MilkdropPreset>& visible) const;
  /// A click on `clicked` with the modifiers held; true when it plays the preset (a plain click).
  bool click(const MilkdropPreset& clicked, const view::Modifiers& held, const std::vector<MilkdropPreset>& visible,
             const std::optional<MilkdropPreset>& current);
};

}  // namespace ui::visualizer
