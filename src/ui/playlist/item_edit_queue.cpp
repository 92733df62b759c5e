/*
 * Sends queued playlist edits to the source one after another and reports the outcome to the page.
 * A push starts the sending loop unless one is running, and the loop takes up edits that arrive
 * while it waits. Each round finds the edit's items in the latest list, sends the edit and reads
 * the list again, which then serves the next round.
 */
#include "ui/playlist/item_edit_queue.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/async.hpp"
#include "base/log.hpp"
#include "core/combined_backend.hpp"
#include "ui/fx/toast_hosts.hpp"

namespace ui::playlist {

void ItemEditQueue::push(std::shared_ptr<core::CombinedBackend> lib, std::string playlistId,
                         std::weak_ptr<view::ToastsState> toasts, ItemEdit edit) {
  ++generation_;
  edits_.push_back(std::move(edit));
  // The running loop will reach this edit; a second loop would send two edits at once.
  if (sending_) return;
  sending_ = true;
  page_.busyChanged();
  base::spawn(run(std::move(lib), std::move(playlistId), std::move(toasts)));
}

base::Task<> ItemEditQueue::run(std::shared_ptr<core::CombinedBackend> lib, std::string id,
                                std::weak_ptr<view::ToastsState> toasts) {
  while (!edits_.empty() && lib) {
    // Copied out before the awaits, during which a push may change the deque.
    const auto edit = edits_.front();
    edits_.pop_front();
    std::exception_ptr failure;
    try {
      // The list read after the previous edit is used again; only the first edit, or one after a
      // failed read, has to fetch it.
      if (!fresh_) fresh_ = (co_await lib->playlistItems(id)).toVector();
      co_await send(lib, id, edit, *fresh_);
    } catch (...) {
      failure = std::current_exception();
    }
    // Cleared first, so that a failed read leaves none and not the list from before the edit.
    fresh_.reset();
    try {
      fresh_ = (co_await lib->playlistItems(id)).toVector();
    } catch (const std::exception& e) {
      base::log("playlist: could not read {} again: {}", id, e.what());
    }
    // Once the page has gone, the edits still waiting are not sent.
    if (!page_.here()) co_return;
    if (failure) fx::showToast(toasts, "Failed: " + base::describe(failure));
    if (!edits_.empty()) continue;
    // The last edit's outcome: what the source holds, else the list before a refused edit, else the list shown.
    page_.settled(fresh_ ? fresh_ : failure ? std::optional(edit.before) : std::nullopt, edit.before);
  }
  if (!page_.here()) co_return;
  // No await lies between the loop's last look at the queue and this line, so no edit can arrive
  // unseen on the UI thread.
  sending_ = false;
  page_.busyChanged();
}

base::Task<> ItemEditQueue::send(std::shared_ptr<core::CombinedBackend> lib, std::string id, ItemEdit edit,
                                 std::vector<kz::PlaylistItem> current) {
  if (edit.kind == ItemEdit::Kind::move) {
    const auto from = resolve(current, edit.targets.front());
    // An item the source no longer holds ends the edit quietly, with nothing sent and no failure.
    if (!from) co_return;
    std::optional<std::string> after;
    if (edit.after) {
      // The moved item is left out of the count here, as it was when the target was named.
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
  // For places 1 and 3, item 3 goes first and item 1 stays where it was. A refusal stops the loop,
  // with the earlier removals already made.
  for (const auto at : places) co_await lib->removeFromPlaylist(id, current[at].playlistItemID);
}

}  // namespace ui::playlist
