// The playlist page's edits of its items: a move or removal shown at once and sent to the source in turn, each
// against the list read just before it.
#include "ui/playlist/playlist_screen_state.hpp"

namespace ui::playlist {

// Both positions index items_. The list is changed on screen first and the edit queued after it.
// Equal or out of range positions, or a list not read yet, do nothing.
void PlaylistScreenState::move(std::size_t from, std::size_t to) {
  if (!items_ || !reorderable() || from >= items_->size() || to >= items_->size() || from == to) return;
  const auto after = moved(*items_, from, to);
  ItemEdit edit{.kind = ItemEdit::Kind::move, .targets = {targetAt(*items_, from)}, .before = *items_};
  // The anchor is the item just before the new place, read from the list after the move: with to
  // at 2 it is the one at index 1. A move to the front leaves it unset.
  if (to > 0) edit.after = targetAt(after, to - 1, to);
  setState([&] { setItems(after); });
  queueEdit(std::move(edit));
}

std::optional<ItemTarget> PlaylistScreenState::targetOf(const kz::PlaylistItem& item) const {
  if (!items_) return std::nullopt;
  for (std::size_t i = 0; i < items_->size(); ++i)
    if ((*items_)[i].playlistItemID == item.playlistItemID) return targetAt(*items_, i);
  return std::nullopt;
}

// A row's target is taken when its menu is built, so it is looked up again in the list held now.
// Without a match nothing is removed.
void PlaylistScreenState::removeTarget(const ItemTarget& target) {
  if (!items_) return;
  if (const auto at = resolve(*items_, target)) removeItems({(*items_)[*at].playlistItemID});
}

void PlaylistScreenState::removeItems(const std::vector<std::string>& ids) {
  if (!items_ || !plain() || ids.empty()) return;
  const std::set<std::string> gone(ids.begin(), ids.end());
  ItemEdit edit{.kind = ItemEdit::Kind::remove, .before = *items_};
  std::vector<kz::PlaylistItem> left;
  // One pass splits the list into targets and the rows left, both in list order. Ids that match no
  // item are ignored.
  for (std::size_t i = 0; i < items_->size(); ++i) {
    if (gone.contains((*items_)[i].playlistItemID))
      edit.targets.push_back(targetAt(*items_, i));
    else
      left.push_back((*items_)[i]);
  }
  if (edit.targets.empty()) return;
  // This comes before the edit is moved into the queue, because the lambda still reads its
  // targets. Removing a single item leaves the selection alone.
  setState([&] {
    setItems(std::move(left));
    if (edit.targets.size() > 1) selection_->clear();
  });
  queueEdit(std::move(edit));
}

void PlaylistScreenState::queueEdit(ItemEdit edit) {
  edits_->push(library(), playlist_->id, fx::toastHostOf(context()), std::move(edit));
}

void PlaylistScreenState::settle(std::optional<std::vector<kz::PlaylistItem>> outcome,
                                 std::vector<kz::PlaylistItem> before) {
  std::vector<kz::PlaylistItem> shown = outcome ? std::move(*outcome) : items_.value_or(std::move(before));
  setState([&] { setItems(shown); });
  // The store is given the same list the page now shows, so the two agree.
  if (store_) store_->noteItems(playlist_->id, kz::PlaylistItemList(shown));
}

}  // namespace ui::playlist
