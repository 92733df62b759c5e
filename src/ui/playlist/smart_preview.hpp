// The smart-playlist editor's live count: how many tracks of the whole library the rules pick, with the first few of
// them, counted at once in a small library and in slices between frames in a large one, and again whenever the
// rules it follows change. It draws itself in the editor's right column. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"
#include "kz_core/track.hpp"
#include "smart/rules.hpp"
#include "ui/playlist/smart_library.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}
namespace state {
class SmartPlaylists;
}

namespace ui::playlist {

/// The line under the count: where the tracks come from, the order and the limit. `source` names the one place the
/// rules draw from when that is not the whole library.
std::string previewCaption(const smart::SmartRules& rules, const std::optional<std::string>& source = std::nullopt);

/// Whether a playlist kept in `home` leaves out some of those tracks, which belong to the tags given.
bool leavesOut(const std::set<std::string>& trackTags, const std::string& home);

/// Libraries larger than this are picked from in slices between frames.
inline constexpr std::size_t kSlicedPreviewAbove = 2000;

class SmartPreview final : public base::Object {
 public:
  /// `changed` runs when a count made between frames has ended, for the editor to draw it.
  explicit SmartPreview(std::function<void()> changed) : changed_(std::move(changed)) {}

  /// The library to pick from, once read; or why it could not be read.
  void setLibrary(SmartLibrary whole);
  void libraryFailed(std::string why) { libraryError_ = std::move(why); }

  /// The rules the count follows; after a failed count it counts again even when they pick the same.
  void show(smart::SmartRules rules);
  const smart::SmartRules& shown() const { return shown_; }

  /// Counts the rules it follows unless that count is made or under way: the last result shows while a pick runs
  /// (none before the first). `home` is the playlist being edited, none for a new one.
  void update(std::shared_ptr<core::CombinedBackend> lib, std::shared_ptr<state::SmartPlaylists> smart,
              const std::optional<std::string>& home);

  /// The count, its caption and the first tracks; or a spinner, or what went wrong.
  /// `home` and `homeName` are where the playlist is kept: the caption names it when it holds only part of the library.
  view::View draw(view::Context& c, const core::CombinedBackend* lib, const std::optional<std::string>& home = {},
                  const std::string& homeName = {}) const;

 private:
  base::Task<> pickLater(std::shared_ptr<core::CombinedBackend> lib, std::shared_ptr<state::SmartPlaylists> smart,
                         smart::SmartRules rules, std::string key, std::optional<std::string> home);
  /// A count that could not be made says so until the rules next change, which counts again.
  void countFailed(const std::string& why);

  std::function<void()> changed_;
  std::optional<SmartLibrary> loaded_;
  /// The tags of the loaded tracks, to tell whether one home holds all of them.
  std::set<std::string> trackTags_;
  std::optional<std::string> libraryError_;
  smart::SmartRules shown_;
  std::string previewKey_;
  kz::TrackList picked_;
  bool ready_ = false;
  /// Why the shown rules could not be counted.
  std::optional<std::string> previewError_;
};

}  // namespace ui::playlist
