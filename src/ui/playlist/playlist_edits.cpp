// The playlist page's edits of its items: a move or removal shown at once and sent to the source in turn, each
// against the list read just before it.
#include "ui/playlist/playlist_screen_state.hpp"

namespace ui::playlist {

void PlaylistScreenState::move(std::size_t from, std::size_t to) {
  if (!items_ || !reorderable() || from >= items_->size() || to >= items_->size() || from == to) return;
  const auto after = moved(*items_, from, to);
  ItemEdit edit{.kind = ItemEdit::Kind::move, .targets = {targetAt(*items_, from)}, .before = *items_};
  if (to > 0) edit.after = targetAt(after, to - 1, to);
  setState([&] { items_ = after; });
  queueEdit(std::move(edit));
}

std::optional<ItemTarget> PlaylistScreenState::targetOf(const kz::PlaylistItem& item) const {
  if (!items_) return std::nullopt;
  for (std::size_t i = 0; i < items_->size(); ++i)
    if ((*items_)[i].playlistItemID == item.playlistItemID) return targetAt(*items_, i);
  return std::nullopt;
}

void PlaylistScreenState::removeTarget(const ItemTarget& target) {
  if (!items_) return;
  if (const auto at = resolve(*items_, target)) removeItems({(*items_)[*at].playlistItemID});
}

void PlaylistScreenState::removeItems(const std::vector<std::string>& ids) {
  if (!items_ || !plain() || ids.empty()) return;
  const std::set<std::string> gone(ids.begin(), ids.end());
  ItemEdit edit{.kind = ItemEdit::Kind::remove, .before = *items_};
  std::vector<kz::PlaylistItem> left;
  for (std::size_t i = 0; i < items_->size(); ++i) {
    if (gone.contains((*items_)[i].playlistItemID))
      edit.targets.push_back(targetAt(*items_, i));
    else
      left.push_back((*items_)[i]);
  }
  if (edit.targets.empty()) return;
  setState([&] {
    items_ = std::move(left);
    if (edit.targets.size() > 1) selection_->clear();
  });
  queueEdit(std::move(edit));
}

void PlaylistScreenState::queueEdit(ItemEdit edit) {
  ++generation_;
  edits_.push_back(std::move(edit));
  if (editing_) return;
  setState([&] { editing_ = true; });
  base::spawn(runEdits(fx::toastHostOf(context())));
}

base::Task<> PlaylistScreenState::runEdits(std::weak_ptr<view::ToastsState> toasts) {
  auto lib = library();
  const auto id = playlist_->id;
  while (!edits_.empty() && lib) {
    const auto edit = edits_.front();
    edits_.pop_front();
    std::exception_ptr failure;
    try {
      if (!fresh_) fresh_ = (co_await lib->playlistItems(id)).toVector();
      co_await send(lib, id, edit, *fresh_);
    } catch (...) {
      failure = std::current_exception();
    }
    fresh_.reset();
    try {
      fresh_ = (co_await lib->playlistItems(id)).toVector();
    } catch (const std::exception& e) {
      base::log("playlist: could not read {} again: {}", id, e.what());
    }
    if (!mounted()) co_return;
    if (failure) fx::showToast(toasts, "Failed: " + base::describe(failure));
    if (!edits_.empty()) continue;
    // The last edit's outcome: what the source holds, else the list before a refused edit, else the list shown.
    std::vector<kz::PlaylistItem> shown = fresh_ ? *fresh_ : failure ? edit.before : items_.value_or(edit.before);
    setState([&] { items_ = shown; });
    if (store_) store_->noteItems(id, kz::PlaylistItemList(shown));
  }
  if (mounted()) setState([&] { editing_ = false; });
}

base::Task<> PlaylistScreenState::send(std::shared_ptr<core::CombinedBackend> lib, std::string id, ItemEdit edit,
                                       std::vector<kz::PlaylistItem> current) {
  if (edit.kind == ItemEdit::Kind::move) {
    const auto from = resolve(current, edit.targets.front());
    if (!from) co_return;
    std::optional<std::string> after;
    if (edit.after) {
      const auto at = resolve(current, *edit.after, from);
      if (!at) co_return;
      after = current[*at].playlistItemID;
    }
    co_await lib->movePlaylistItem(id, current[*from].playlistItemID, after);
    co_return;
  }
  std::vector<std::size_t> places;
  for (const auto& target : edit.targets)
    if (auto at = resolve(current, target)) places.push_back(*at);
  // The last first, so that ids given by position still name the same items.
  std::sort(places.rbegin(), places.rend());
  for (const auto at : places) co_await lib->removeFromPlaylist(id, current[at].playlistItemID);
}

}  // namespace ui::playlist
