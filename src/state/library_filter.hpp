// Which libraries of the combined library the user chose to see, one choice per set of connected sources (the
// filter key), kept sensible while servers come, go or are down. Stored under "libraries.selected." and the key
// as the sorted list of combined library ids; absent (or empty) means every library. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "kz_core/library.hpp"

namespace state {

class LibraryFilter : public base::Object, public base::ChangeNotifier {
 public:
  explicit LibraryFilter(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {}

  /// Switches to the key and reads its choice.
  void useSource(std::string filterKey, bool notify = false);
  const std::optional<std::string>& filterKey() const { return key_; }
  /// The chosen library ids; none means all.
  const std::optional<std::set<std::string>>& selection() const { return selection_; }
  bool isSelected(const kz::Library& library) const { return !selection_ || selection_->contains(library.id); }

  /// Exactly the chosen ones (those among `all`); an empty choice changes nothing.
  void only(const std::vector<kz::Library>& chosen, const std::vector<kz::Library>& all);
  /// Selects or deselects one library; the last selected one is never deselected.
  void toggle(const kz::Library& library, const std::vector<kz::Library>& all);
  void selectAll();
  /// Keeps the choice sensible for the current libraries and the tags of the servers that are down: new
  /// libraries are selected, a returning server's keep their state, and a choice of which nothing is left (and
  /// nothing may come back) falls back to all. Saves; tells nobody.
  void reconcile(const std::vector<kz::Library>& libraries, const std::set<std::string>& downTags);

 private:
  /// None when the selection covers every current library, so that "all" stays all.
  void settle(std::set<std::string> selection, const std::vector<kz::Library>& all);
  void save();

  std::shared_ptr<base::Preferences> preferences_;
  std::optional<std::string> key_;
  std::optional<std::set<std::string>> selection_;
  std::optional<std::set<std::string>> seen_;
  std::set<std::string> downTags_;
};

}  // namespace state
