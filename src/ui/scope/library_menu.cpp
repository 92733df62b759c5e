/*
 * Takes one copy of the library list and sorts its indexes into groups: a group for each source
 * with a backend, in the order of the server list, then libraries of other sources, then folder
 * libraries. Empty groups are dropped, and a divider stands between the rest. Every entry's toggle
 * carries the same copy of the list, so the entries are a snapshot; only the scan spinner updates
 * by itself, by listening to the local backend.
 */
#include "ui/scope/library_menu.hpp"

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "backends/local/local_backend.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "state/library_filter.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/states.hpp"
#include "view/box.hpp"
#include "view/provide.hpp"

namespace ui::scope {

namespace {

/// The spinner at the end of a folder's entry while that folder is scanned; it follows the source by itself.
struct ScanSpinner {
  std::shared_ptr<backends::local::LocalBackend> local;
  std::string rawId;
  view::View build(view::Context&) const {
    // The builder keeps its own copies of the backend and the id. The backend names the scanned
    // folder by its untagged id, which is why the caller strips the tag.
    return view::Listen{.notifier = local, .builder = [local = local, rawId = rawId](view::Context&) -> view::View {
                          if (!local->scanning() || local->scanLibraryId() != rawId) return view::View();
                          return fx::FxSpinner{.size = 12};
                        }};
  }
};

}  // namespace

std::vector<fx::FxMenuEntry> libraryMenuEntries(const std::shared_ptr<app::AppState>& appState,
                                                const std::shared_ptr<core::CombinedBackend>& combined,
                                                const std::shared_ptr<state::LibraryFilter>& filter) {
  const auto all = combined->libraries();
  std::vector<std::vector<std::size_t>> groups;
  std::set<std::string> connected;
  for (const auto& source : appState->servers()) {
    // A source without a backend stays out of `connected`, so libraries that still carry its tag
    // end up in `others` instead of dropping out of the menu.
    if (!source->backend()) continue;
    connected.insert(source->saved.tag);
    std::vector<std::size_t> group;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (core::ids::tagOf(all[i].id) == source->saved.tag) group.push_back(i);
    groups.push_back(std::move(group));
  }
  std::vector<std::size_t> others, folders;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (core::ids::isFolderItem(all[i].id))
      folders.push_back(i);
    else if (!connected.contains(core::ids::tagOf(all[i].id).value_or("")))
      others.push_back(i);
  }
  groups.push_back(std::move(others));
  groups.push_back(std::move(folders));

  auto local = appState->folders().localFolders();
  std::vector<fx::FxMenuEntry> entries;
  for (const auto& group : groups) {
    if (group.empty()) continue;
    if (!entries.empty()) entries.push_back(fx::kMenuDivider);
    for (auto i : group) {
      const auto& library = all[i];
      const bool on = filter->isSelected(library);
      view::View trailing;
      if (local && core::ids::isFolderItem(library.id))
        trailing = ScanSpinner{.local = local, .rawId = core::ids::untag(library.id)};
      // The colour goes by the index in the whole list, not in the group: with groups {0, 2} and
      // {1}, the second entry of the first group still asks for colour 2.
      entries.push_back(fx::FxMenuEntry{
          .label = library.name,
          .leading =
              fx::LibraryLed{.color = fx::FxLibraryColors::forLibrary(library.name, static_cast<int>(i)), .on = on},
          .trailing = trailing,
          .onTap = [filter, library, all] { filter->toggle(library, all); },
          .keepOpen = true,
          .muted = !on});
    }
  }
  return entries;
}

}  // namespace ui::scope
