#include "ui/search/palette_scope.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"

namespace ui::search {

namespace {

/// Only the libraries switched on in the sidebar, for the program's run.
bool sidebarOnly = true;

/// The combined id of the item a hit holds; none for a radio.
std::optional<std::string> idOf(const Hit& hit) {
  if (hit.track) return (*hit.track)->id;
  if (hit.album) return (*hit.album)->id;
  if (hit.artist) return (*hit.artist)->id;
  if (hit.playlist) return (*hit.playlist)->id;
  return std::nullopt;
}

}  // namespace

PaletteScope::PaletteScope(std::shared_ptr<app::AppState> appState, std::shared_ptr<state::LibraryFilter> filter,
                           std::shared_ptr<state::PlaylistsStore> playlists, std::optional<kz::Playlist> addTo)
    : appState_(std::move(appState)), filter_(std::move(filter)), playlists_(std::move(playlists)) {
  if (addTo) {
    filling_ = true;
    home_ = core::ids::tagOf((*addTo)->id);
  }
}

bool PaletteScope::narrowing() const { return sidebarOnly && toggles(); }

bool PaletteScope::inScope(const Hit& hit) const {
  if (filling_) {
    // The same test the playlist applies to what it is given: the source tag of the item's id.
    const auto id = idOf(hit);
    if (!id || core::ids::tagOf(*id) != home_) return false;
  }
  if (!narrowing()) return true;
  const auto& selection = *filter_->selection();
  if (hit.playlist) return !playlists_ || playlists_->isVisible((*hit.playlist)->id, selection);
  const auto library = hit.library();
  return !library || selection.contains(library->id);
}

kz::LibraryFilter PaletteScope::ids() const { return narrowing() ? filter_->selection() : std::nullopt; }

std::vector<kz::Library> PaletteScope::libraries() const {
  auto library = appState_ ? appState_->library() : nullptr;
  auto all = library ? library->libraries() : std::vector<kz::Library>{};
  if (filling_) std::erase_if(all, [this](const kz::Library& each) { return core::ids::tagOf(each.id) != home_; });
  return all;
}

bool PaletteScope::toggles() const {
  if (!filter_ || !filter_->selection()) return false;
  // Filling a playlist, only its own source's libraries count: the sidebar's other choices change nothing here.
  return !filling_ || std::ranges::any_of(libraries(), [this](const kz::Library& each) { return !selects(each); });
}

void PaletteScope::toggle() { sidebarOnly = !sidebarOnly; }

bool PaletteScope::selects(const kz::Library& library) const {
  return filter_ && filter_->selection() && filter_->selection()->contains(library.id);
}

}  // namespace ui::search
