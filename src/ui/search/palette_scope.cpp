#include "ui/search/palette_scope.hpp"

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"

namespace ui::search {

namespace {

/// Only the libraries switched on in the sidebar, for the program's run.
bool sidebarOnly = true;

}  // namespace

PaletteScope::PaletteScope(std::shared_ptr<app::AppState> appState, std::shared_ptr<state::LibraryFilter> filter,
                           std::shared_ptr<state::PlaylistsStore> playlists)
    : appState_(std::move(appState)), filter_(std::move(filter)), playlists_(std::move(playlists)) {}

bool PaletteScope::narrowing() const { return sidebarOnly && filter_ && filter_->selection().has_value(); }

bool PaletteScope::inScope(const Hit& hit) const {
  if (!narrowing()) return true;
  const auto& selection = *filter_->selection();
  if (hit.playlist) return !playlists_ || playlists_->isVisible((*hit.playlist)->id, selection);
  const auto library = hit.library();
  return !library || selection.contains(library->id);
}

kz::LibraryFilter PaletteScope::ids() const { return narrowing() ? filter_->selection() : std::nullopt; }

std::vector<kz::Library> PaletteScope::libraries() const {
  auto library = appState_ ? appState_->library() : nullptr;
  return library ? library->libraries() : std::vector<kz::Library>{};
}

bool PaletteScope::toggles() const { return filter_ && filter_->selection().has_value(); }

void PaletteScope::toggle() { sidebarOnly = !sidebarOnly; }

bool PaletteScope::selects(const kz::Library& library) const {
  return filter_ && filter_->selection() && filter_->selection()->contains(library.id);
}

}  // namespace ui::search
