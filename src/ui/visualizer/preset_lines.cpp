/*
 * Turns the library's preset list into the lines the panel shows and works out what clicks select.
 * Both trees grow by recursion: a folder's inner lines are gathered apart from its own, and it
 * stays when its name matches or something inside it does. Terms must come in the lower-cased form
 * searchTerm gives. Line heights feed the scroll start, and clicks are resolved against the list
 * visible at that moment.
 */
#include "ui/visualizer/preset_lines.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace ui::visualizer {

namespace {

/// The current preset's line starts this far below the top of the list.
constexpr double kCurrentFromTop = 132;

// Returned by reference for a kind that has no entry; a temporary in their place would dangle.
const std::vector<MilkdropPreset> kNoPresets;
const std::vector<std::string> kNoKinds;

std::string parentOf(const std::string& kind) {
  const auto slash = kind.rfind('/');
  return slash == std::string::npos ? std::string() : kind.substr(0, slash);
}

// Lowers `text` only, so `term` must be lower-cased already; an empty term is found in any text.
bool contains(const std::string& text, const std::string& term) {
  return base::text::toLower(text).find(term) != std::string::npos;
}

// Appends the lines under `kind`, which itself gets none: inner kinds first, then its own presets.
// `every` is set when the term is empty or a kind above matched, and from there down nothing is
// filtered.
void kindLinesIn(const Kinds& kinds, const std::string& kind, int depth, bool every, const std::string& term,
                 const state::TextSet& open, std::vector<FavLine>& out) {
  for (const auto& child : kinds.childrenOf(kind)) {
    const std::string label = Kinds::nameOf(child);
    const bool matched = every || contains(label, term);
    const bool isOpen = open.contains(child);
    std::vector<FavLine> inner;
    // A matching kind that is closed needs no descent, as its lines would not show. One that does
    // not match is searched even when closed, to learn whether it holds a hit.
    if (!matched || isOpen) kindLinesIn(kinds, child, depth + 1, matched, term, open, inner);
    if (!matched && inner.empty()) continue;
    // A kind kept only for its hits opens whatever is stored, while the folder's `open` still
    // carries the stored state. With the term "wave" and all kinds closed, "Fractal" expands to
    // show "Fractal/Waves", which matches by itself and stays collapsed.
    const bool expanded = matched ? isOpen : true;
    out.push_back(FolderLine{.folder = {.id = "kind " + child, .name = label, .parent = std::nullopt, .open = isOpen},
                             .kind = child,
                             .empty = false,
                             .count = kinds.count(child),
                             .expanded = expanded,
                             .depth = depth});
    if (expanded) std::move(inner.begin(), inner.end(), std::back_inserter(out));
  }
  for (const auto& preset : kinds.presetsOf(kind)) {
    if (!every && !matches(preset, term)) continue;
    out.push_back(PresetLine{.preset = preset, .folder = std::nullopt, .compact = true, .depth = depth});
  }
}

// Serves one favoriteLines call: the references point at that call's arguments, and `placed` and
// `keys` must be filled before linesIn runs.
struct FavoriteTree {
  const state::PresetFolders& folders;
  const std::string& term;
  const std::optional<std::string>& naming;
  /// Favourites by the folder they sit in ("" for the top level), in library order.
  std::map<std::string, std::vector<MilkdropPreset>> placed;
  std::vector<std::string> keys;

  void linesIn(const state::FolderSlot& parent, int depth, bool every, std::vector<FavLine>& out) const {
    for (const auto& f : folders.foldersIn(parent)) {
      const bool matched = every || contains(f.name, term);
      std::vector<FavLine> inner;
      linesIn(f.id, depth + 1, matched, inner);
      // The folder being named passes the search without a match. Its line also makes `inner`
      // non-empty for unmatched folders above it, which therefore stay and expand.
      if (!matched && inner.empty() && naming != f.id) continue;
      const bool expanded = matched ? f.open : true;
      const auto here = placed.find(f.id);
      // Judged on the unfiltered contents: a folder whose presets the search leaves out does not
      // count as empty.
      const bool empty = (here == placed.end() || here->second.empty()) && folders.foldersIn(f.id).empty();
      out.push_back(FolderLine{.folder = f,
                               .kind = std::nullopt,
                               .empty = empty,
                               .count = folders.countIn(f.id, keys),
                               .expanded = expanded,
                               .depth = depth});
      if (expanded) std::move(inner.begin(), inner.end(), std::back_inserter(out));
    }
    const auto here = placed.find(parent.value_or(""));
    if (here == placed.end()) return;
    for (const auto& preset : here->second) {
      if (!every && !matches(preset, term)) continue;
      out.push_back(PresetLine{.preset = preset, .folder = parent, .compact = false, .depth = depth});
    }
  }
};

}  // namespace

std::string shownName(PresetsShown shown) {
  switch (shown) {
    case PresetsShown::favorites:
      return "favorites";
    case PresetsShown::hidden:
      return "hidden";
    case PresetsShown::all:
      break;
  }
  return "all";
}

PresetsShown shownFrom(const std::string& name) {
  if (name == "favorites") return PresetsShown::favorites;
  if (name == "hidden") return PresetsShown::hidden;
  return PresetsShown::all;
}

std::string lineId(const FavLine& line) {
  if (const auto* p = std::get_if<PresetLine>(&line)) return "preset " + p->preset.key;
  return "folder " + std::get<FolderLine>(line).folder.id;
}

// Has to agree with the heights the rows give themselves, because startOffset adds these up to
// find a line.
double lineExtent(const FavLine& line) {
  if (const auto* p = std::get_if<PresetLine>(&line)) return p->compact ? kCompactLineHeight : kPresetLineHeight;
  return kFolderLineHeight;
}

std::string searchTerm(const std::string& query) { return base::text::toLower(base::text::trim(query)); }

bool matches(const MilkdropPreset& preset, const std::string& term) {
  return term.empty() || contains(preset.name(), term) || contains(preset.group(), term);
}

Kinds::Kinds(const std::vector<MilkdropPreset>& presets) {
  std::map<std::string, std::set<std::string>> children;
  for (const auto& preset : presets) {
    auto kind = preset.group();
    presets_[kind].push_back(preset);
    // Walk up from a kind that is not the root, stopping where the path is known already; the root is no one's
    // child.
    while (!kind.empty()) {
      const auto parent = parentOf(kind);
      // A kind already listed under its parent had its whole path linked when it was first added.
      // After "A/B/C", a preset in "A/B/D" adds that kind under "A/B", then finds "A/B" known and
      // stops.
      if (!children[parent].insert(kind).second) break;
      kind = parent;
    }
  }
  for (auto& [kind, set] : children) {
    std::vector<std::pair<std::string, std::string>> named;
    // Sorted by lower-cased name, then by full path where those are equal, which fixes the order
    // of "Waves" beside "waves".
    for (const auto& child : set) named.emplace_back(base::text::toLower(nameOf(child)), child);
    std::sort(named.begin(), named.end());
    auto& list = children_[kind];
    for (auto& [_, child] : named) list.push_back(child);
  }
}

const std::vector<MilkdropPreset>& Kinds::presetsOf(const std::string& kind) const {
  const auto it = presets_.find(kind);
  return it == presets_.end() ? kNoPresets : it->second;
}

const std::vector<std::string>& Kinds::childrenOf(const std::string& kind) const {
  const auto it = children_.find(kind);
  return it == children_.end() ? kNoKinds : it->second;
}

int Kinds::count(const std::string& kind) const {
  // The remembered counts stay valid because nothing changes the maps after the constructor. This
  // const call still writes, so two threads must not count on one object at once.
  if (const auto it = counts_.find(kind); it != counts_.end()) return it->second;
  int n = static_cast<int>(presetsOf(kind).size());
  for (const auto& child : childrenOf(kind)) n += count(child);
  counts_[kind] = n;
  return n;
}

std::string Kinds::nameOf(const std::string& kind) {
  const auto slash = kind.rfind('/');
  return slash == std::string::npos ? kind : kind.substr(slash + 1);
}

std::vector<FavLine> kindLines(const Kinds& kinds, const std::string& term, const state::TextSet& open) {
  std::vector<FavLine> lines;
  kindLinesIn(kinds, "", 0, term.empty(), term, open, lines);
  return lines;
}

std::vector<FavLine> favoriteLines(const std::vector<MilkdropPreset>& presets, const state::TextSet& favorites,
                                   const state::PresetFolders& folders, const std::string& term,
                                   const std::optional<std::string>& naming) {
  FavoriteTree tree{.folders = folders, .term = term, .naming = naming, .placed = {}, .keys = {}};
  // Walking the library rather than the favourites gives each folder library order and drops
  // favourites the library does not hold.
  for (const auto& preset : presets) {
    if (!favorites.contains(preset.key)) continue;
    tree.keys.push_back(preset.key);
    tree.placed[folders.folderOf(preset.key).value_or("")].push_back(preset);
  }
  std::vector<FavLine> lines;
  tree.linesIn(std::nullopt, 0, term.empty(), lines);
  return lines;
}

std::vector<MilkdropPreset> flatList(const std::vector<MilkdropPreset>& presets, const std::string& term,
                                     const state::TextSet* hidden) {
  std::vector<MilkdropPreset> out;
  for (const auto& preset : presets) {
    // A null `hidden` means no filter, while an empty set lets nothing through.
    if (hidden && !hidden->contains(preset.key)) continue;
    if (!matches(preset, term)) continue;
    out.push_back(preset);
  }
  return out;
}

double startOffset(const std::vector<MilkdropPreset>& flat, const std::optional<MilkdropPreset>& current) {
  if (!current) return 0;
  const auto it = std::find(flat.begin(), flat.end(), *current);
  if (it == flat.end()) return 0;
  // Index 10 gives 44 * 10 - 132 = 308; the first four presets give 0, since the list cannot start
  // above its top.
  return std::max(0.0, kPresetLineHeight * static_cast<double>(it - flat.begin()) - kCurrentFromTop);
}

double startOffset(const std::vector<FavLine>& lines, const std::optional<MilkdropPreset>& current) {
  if (!current) return 0;
  double y = 0;
  for (const auto& line : lines) {
    // Two folders and five compact presets above the line make y = 252, hence 120. A preset inside
    // a collapsed folder has no line, so the result is 0.
    if (const auto* p = std::get_if<PresetLine>(&line); p && p->preset == *current)
      return std::max(0.0, y - kCurrentFromTop);
    y += lineExtent(line);
  }
  return 0;
}

// Leaves `anchor` alone: click looks it up in the visible list each time and treats an unlisted
// one as missing.
void PresetSelection::prune(const std::vector<MilkdropPreset>& visible) {
  std::set<std::string> kept;
  for (const auto& preset : visible)
    if (keys.contains(preset.key)) kept.insert(preset.key);
  keys = std::move(kept);
}

std::vector<MilkdropPreset> PresetSelection::inOrder(const std::vector<MilkdropPreset>& visible) const {
  std::vector<MilkdropPreset> out;
  for (const auto& preset : visible)
    if (keys.contains(preset.key)) out.push_back(preset);
  return out;
}

bool PresetSelection::click(const MilkdropPreset& clicked, const view::Modifiers& held,
                            const std::vector<MilkdropPreset>& visible, const std::optional<MilkdropPreset>& current) {
  const bool control = held.control || held.super;
  const auto at = [&](const std::optional<MilkdropPreset>& p) -> std::ptrdiff_t {
    if (!p) return -1;
    const auto it = std::find(visible.begin(), visible.end(), *p);
    return it == visible.end() ? -1 : it - visible.begin();
  };
  if (held.shift) {
    const auto a = at(anchor);
    const auto b = at(clicked);
    if (!control) keys.clear();
    // The anchor stays put after a range, so the next Shift+click measures from the same end: with
    // the anchor at 2, a click on 5 selects 2 to 5, then one on 1 selects 1 and 2. If either end
    // is not visible, the clicked preset is added and becomes the anchor.
    if (a >= 0 && b >= 0) {
      for (auto i = std::min(a, b); i <= std::max(a, b); ++i) keys.insert(visible[static_cast<std::size_t>(i)].key);
    } else {
      keys.insert(clicked.key);
      anchor = clicked;
    }
    return false;
  }
  if (control) {
    // Ctrl+click right after playing a preset selects both.
    if (keys.empty() && anchor && !(*anchor == clicked) && current && *anchor == *current && at(anchor) >= 0)
      keys.insert(anchor->key);
    if (!keys.erase(clicked.key)) keys.insert(clicked.key);
    anchor = clicked;
    return false;
  }
  // A plain click leaves nothing selected; the preset only becomes the anchor for a later Shift or
  // Ctrl click.
  keys.clear();
  anchor = clicked;
  return true;
}

}  // namespace ui::visualizer
