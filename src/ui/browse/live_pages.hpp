// The pages of one kind now in the tree, for the calls that act on the page on top rather than opening another one
// (going to an album already shown, searching in the playlist on screen). UI thread only.
#pragma once

#include <memory>
#include <vector>

namespace ui::browse {

/// A page's state adds itself when it is set up and leaves when it is disposed; the pages are kept in the order they
/// were mounted.
template <class S>
class LivePages {
 public:
  static void add(const std::shared_ptr<S>& page) { pages().push_back(page); }

  static void remove(const S* page) {
    std::erase_if(pages(), [page](const std::weak_ptr<S>& each) {
      auto held = each.lock();
      return !held || held.get() == page;
    });
  }

  /// A copy, since acting on a page rebuilds pages and one may leave the list meanwhile.
  static std::vector<std::weak_ptr<S>> live() { return pages(); }

 private:
  static std::vector<std::weak_ptr<S>>& pages() {
    static std::vector<std::weak_ptr<S>> all;
    return all;
  }
};

}  // namespace ui::browse
