/*
 * Holds the choice as a set of library ids, where no set stands for all, and passes user changes
 * through settle so that a set covering everything turns back into none. useSource loads the
 * choice for a key; reconcile then compares each new list of libraries with the previous one to
 * tell new libraries from returning ones. Changes are saved in the background under the current
 * key.
 */
#include "state/library_filter.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace state {

namespace {

// "a~12" gives "a"; an id without "~" gives an empty tag.
std::string tagOf(const std::string& id) {
  const auto tilde = id.find('~');
  return tilde == std::string::npos ? std::string() : id.substr(0, tilde);
}

base::Task<> written(base::Task<> write) {
  try {
    co_await write;
  } catch (const std::exception& error) {
    base::log("library choice save failed: {}", error.what());
  }
}

bool coversAll(const std::set<std::string>& selection, const std::vector<kz::Library>& all) {
  return std::all_of(all.begin(), all.end(),
                     [&](const kz::Library& library) { return selection.contains(library.id); });
}

}  // namespace

void LibraryFilter::useSource(std::string filterKey, bool notify) {
  key_ = std::move(filterKey);
  selection_.reset();
  // Forgetting the seen libraries keeps the next reconcile from comparing the new key's libraries
  // with those of the old one.
  seen_.reset();
  if (auto stored = preferences_->getTextList("libraries.selected." + *key_); stored && !stored->empty())
    selection_ = std::set<std::string>(stored->begin(), stored->end());
  if (notify) notifyListeners();
}

void LibraryFilter::settle(std::set<std::string> selection, const std::vector<kz::Library>& all) {
  // Every current library chosen is "all", even while the choice still holds libraries of servers that are down:
  // a count would take those for current ones and leave a new library out.
  if (coversAll(selection, all)) {
    selection_.reset();
  } else {
    selection_ = std::move(selection);
  }
}

void LibraryFilter::only(const std::vector<kz::Library>& chosen, const std::vector<kz::Library>& all) {
  std::set<std::string> next;
  for (const auto& library : chosen)
    if (std::find(all.begin(), all.end(), library) != all.end()) next.insert(library.id);
  if (next.empty()) return;
  settle(std::move(next), all);
  save();
  notifyListeners();
}

void LibraryFilter::toggle(const kz::Library& library, const std::vector<kz::Library>& all) {
  std::set<std::string> next;
  if (selection_) {
    next = *selection_;
  } else {
    // No selection means all, so it is written out before one can be taken away: with A, B and C,
    // toggling B gives A and C, and toggling it again leads back to none.
    for (const auto& each : all) next.insert(each.id);
  }
  if (next.contains(library.id)) {
    // Only current libraries count. If the choice holds A and a library absent from the list, the
    // count is 1 and A stays selected.
    const auto selectedNow =
        std::count_if(all.begin(), all.end(), [&](const kz::Library& each) { return next.contains(each.id); });
    if (selectedNow <= 1) return;
    next.erase(library.id);
  } else {
    next.insert(library.id);
  }
  settle(std::move(next), all);
  save();
  notifyListeners();
}

void LibraryFilter::selectAll() {
  if (!selection_) return;
  selection_.reset();
  save();
  notifyListeners();
}

void LibraryFilter::reconcile(const std::vector<kz::Library>& libraries, const std::set<std::string>& downTags) {
  // The previous state is taken out first and the new one recorded even when the method returns
  // early, so the next call has something to compare with.
  auto previousSeen = std::move(seen_);
  auto previousDown = std::move(downTags_);
  seen_ = std::set<std::string>();
  for (const auto& library : libraries) seen_->insert(library.id);
  downTags_ = downTags;
  if (!selection_ || libraries.empty()) return;
  // Without an earlier list nothing can be called new, so the first call after useSource adds no
  // library.
  if (previousSeen) {
    auto next = *selection_;
    bool added = false;
    for (const auto& library : libraries) {
      // A library that was missing because its server was down is not new, so it is not added if
      // the user had left it out.
      if (previousSeen->contains(library.id) || previousDown.contains(tagOf(library.id))) continue;
      // The insertion stands before the "||" because it would be skipped once added is true.
      added = next.insert(library.id).second || added;
    }
    if (added) {
      settle(std::move(next), libraries);
      save();
    }
  }
  // Settling may just have turned the choice into all.
  if (!selection_) return;
  for (const auto& library : libraries)
    if (selection_->contains(library.id)) return;
  // Chosen libraries of a server that is down can come back, so the choice is kept although none
  // of it is present now.
  const bool mayReturn = std::any_of(selection_->begin(), selection_->end(),
                                     [&](const std::string& id) { return downTags.contains(tagOf(id)); });
  if (!mayReturn) {
    selection_.reset();
    save();
  }
}

void LibraryFilter::save() {
  if (!key_) return;
  auto key = "libraries.selected." + *key_;
  if (!selection_) {
    base::spawn(written(preferences_->remove(std::move(key))));
  } else {
    base::spawn(written(preferences_->setTextList(std::move(key), {selection_->begin(), selection_->end()})));
  }
}

}  // namespace state
