// The edits of a playlist's items on their way to its source: sent one at a time, each with its items found again
// in the list read just before it, and the list read again after each. The page shows its own list meanwhile and
// takes the source's once no edit waits. UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "kz_core/playlist.hpp"
#include "ui/playlist/item_edits.hpp"

namespace core {
class CombinedBackend;
}
namespace view {
class ToastsState;
}

namespace ui::playlist {

/// One edit of the items, named by its targets so that it finds them again in the list read just before it runs.
struct ItemEdit {
  enum class Kind { move, remove };
  Kind kind = Kind::remove;
  /// The removed items, or the moved one.
  std::vector<ItemTarget> targets;
  /// The item a moved one goes after (counted without the moved item); none for the top.
  std::optional<ItemTarget> after;
  /// The list shown before the edit, put back when the source refuses it and cannot be read.
  std::vector<kz::PlaylistItem> before;
};

class ItemEditQueue final : public base::Object {
 public:
  /// What the queue tells the page that shows the list.
  struct Page {
    /// Whether the page is still there: the queue stops when it has gone.
    std::function<bool()> here;
    /// Sending began or ended.
    std::function<void()> busyChanged;
    /// No edit waits. `outcome` is the list the source holds when it could be read, else the list before the last
    /// edit when the source refused it, else none (the list shown stands); `before` is that edit's list before it.
    std::function<void(std::optional<std::vector<kz::PlaylistItem>> outcome, std::vector<kz::PlaylistItem> before)>
        settled;
  };

  explicit ItemEditQueue(Page page) : page_(std::move(page)) {}

  /// Queues the edit of the playlist's items and starts sending unless that is under way; a refused edit is said
  /// in `toasts`.
  void push(std::shared_ptr<core::CombinedBackend> lib, std::string playlistId, std::weak_ptr<view::ToastsState> toasts,
            ItemEdit edit);
  bool sending() const { return sending_; }
  /// Bumped by every edit: a list read before the latest edit is not to be shown.
  std::uint64_t generation() const { return generation_; }

 private:
  base::Task<> run(std::shared_ptr<core::CombinedBackend> lib, std::string id, std::weak_ptr<view::ToastsState> toasts);
  /// Sends one edit, its items found again in `current`, the source's list as read just before.
  static base::Task<> send(std::shared_ptr<core::CombinedBackend> lib, std::string id, ItemEdit edit,
                           std::vector<kz::PlaylistItem> current);

  Page page_;
  std::deque<ItemEdit> edits_;
  bool sending_ = false;
  std::uint64_t generation_ = 0;
  /// The source's list as read after the last edit; none when that read failed, so the next edit reads first.
  std::optional<std::vector<kz::PlaylistItem>> fresh_;
};

}  // namespace ui::playlist
