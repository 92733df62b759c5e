// The library of MilkDrop presets the MilkDrop view renders and the presets panel lists: one folder on disk, filled
// on first use with the presets shipped with the program and with its own, scanned into a sorted list, and the walk
// through them while the program runs (a history with a position, a random pick that avoids what showed recently,
// and the presets that failed to load). Favourites, hidden presets and favourite folders live in the settings; this
// class turns presets into the settings' keys. UI thread only; the shipped archive is unpacked on a worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "state/preset_folders.hpp"

namespace state {
class AppSettings;
}

namespace visualizer {

/// One preset, named everywhere by its key: its path under the presets folder, "/" between the components.
struct MilkdropPreset {
  std::filesystem::path path;
  std::string key;

  /// The key's last component without its extension.
  std::string name() const;
  /// The folder part of the key; empty at the top of the folder.
  std::string group() const;
  friend bool operator==(const MilkdropPreset& a, const MilkdropPreset& b) { return a.key == b.key; }
};

/// One of the program's own presets: its key and its bytes.
struct OwnPreset {
  std::string key;
  std::string bytes;
};

/// Where the library finds its folder and what it installs there; tests give their own.
struct MilkdropSources {
  /// The presets folder; throws when it cannot be found.
  std::function<std::filesystem::path()> folder;
  /// The shipped archive's bytes (XZ-compressed TAR); none when it is not there.
  std::function<std::optional<std::string>()> archive;
  /// The program's own presets that could be read.
  std::function<std::vector<OwnPreset>()> own;

  /// The program's: "MilkDrop presets" in the application's data folder, the archive and own presets from the
  /// program's data folder `assets` ("…/data"; none: nothing to install).
  static MilkdropSources standard(std::optional<std::filesystem::path> assets);
};

/// Whether a file name ends in ".milk", in any letter case.
bool isPresetFile(const std::string& name);

/// What an import did: preset files copied, those already in the folder (or dropped from inside it), and those whose
/// copy failed; and the textures whose copy failed (textures are otherwise not counted).
struct MilkdropImport {
  std::int64_t saved = 0;
  std::int64_t already = 0;
  std::int64_t failed = 0;
  std::int64_t failedTextures = 0;
  friend bool operator==(const MilkdropImport&, const MilkdropImport&) = default;
};

/// Where a preset key (or an archive entry's name, "/" between its components) lies under `folder`; none when it
/// would leave the folder.
std::optional<std::filesystem::path> presetTarget(const std::filesystem::path& folder, const std::string& key);

/// Unpacks the regular files of an XZ-compressed TAR archive into `folder`, never replacing a file that is there and
/// never writing outside it; the files go in by batches, each file written beside its target and moved in only while
/// the target is absent, so a stop leaves whole files only. Calls `progress(done, total)` first with 0 and then after
/// every batch. Throws on a damaged archive or a file that cannot be written. Any thread.
void unpackPresets(const std::string& archive, const std::filesystem::path& folder,
                   const std::function<void(std::int64_t, std::int64_t)>& progress);

class MilkdropPresets : public base::Object, public base::ChangeNotifier {
 public:
  /// At most this many presets are remembered in the history.
  static constexpr std::size_t kHistory = 200;
  /// A pick avoids at most this many of the latest presets shown.
  static constexpr std::size_t kRecent = 30;

  MilkdropPresets(std::shared_ptr<state::AppSettings> settings, MilkdropSources sources);

  /// Scans the folder the first time (installing what ships with the program) and hands the same scan to every
  /// later caller. Never fails: errors are logged and the scan ends with what it listed.
  base::Task<> load();
  /// Starts the scan like `load`, and completes as soon as a first list is out: on a first start that is the
  /// program's own presets, listed before the shipped ones unpack.
  base::Task<> listed();

  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  /// The folder of preset textures, once the folder is known.
  std::optional<std::string> textures() const;
  const std::vector<MilkdropPreset>& presets() const { return presets_; }
  /// True once a first list is out; the shipped presets may still be unpacking then.
  bool scanned() const { return scanned_; }
  bool unpacking() const { return unpacking_; }
  std::int64_t unpackDone() const { return unpackDone_; }
  std::int64_t unpackTotal() const { return unpackTotal_; }
  const std::vector<MilkdropPreset>& history() const { return history_; }
  std::int64_t historyIndex() const { return historyIndex_; }
  /// The preset at the history's position, if any.
  std::optional<MilkdropPreset> current() const;

  /// Steps forward in the history, or at its newest entry picks a fresh preset.
  std::optional<MilkdropPreset> next();
  std::optional<MilkdropPreset> previous();
  /// The own preset right after its first installation, else a fresh pick; drops the history's forward part.
  std::optional<MilkdropPreset> shuffle();
  /// Makes the preset current (none does nothing).
  std::optional<MilkdropPreset> go(std::optional<MilkdropPreset> preset);
  /// Never picks the preset again while the library lives; does not notify.
  void failed(const MilkdropPreset& preset);
  bool isFailed(const MilkdropPreset& preset) const { return failedKeys_.contains(preset.key); }

  bool isHidden(const MilkdropPreset& preset) const;
  base::Task<> setHidden(MilkdropPreset preset);
  /// Hiding the current preset moves on to the next.
  base::Task<> setHiddenAll(std::vector<MilkdropPreset> presets, bool hidden);
  bool isFavorite(const MilkdropPreset& preset) const;
  base::Task<> setFavorite(MilkdropPreset preset, bool favorite);
  /// Presets leaving the favourites leave their favourite folders first.
  base::Task<> setFavorites(std::vector<MilkdropPreset> presets, bool favorite);

  base::Task<> moveToFolder(std::vector<MilkdropPreset> presets, state::FolderSlot folder);
  base::Task<> moveFolder(std::string id, state::FolderSlot parent);
  base::Task<> setFolderOpen(std::string id, bool open);
  base::Task<> deleteFolder(std::string id);
  base::Task<> renameFolder(std::string id, std::string name);
  /// A new folder under the parent (opened with its ancestors) holding the presets; its id at once, the write
  /// going on behind.
  std::string newFolder(const std::vector<MilkdropPreset>& presets, state::FolderSlot parent);

  /// Copies the ".milk" files among `paths` (folders keep their structure, under a folder of their own name) into
  /// the presets folder and the image files into "textures", never replacing a file, then scans the folder again.
  /// `progress(done, total)` goes first with 0, then after every batch of copies. Never fails for file-system
  /// errors: they are logged and counted.
  base::Task<MilkdropImport> import(std::vector<std::string> paths,
                                    std::function<void(std::int64_t, std::int64_t)> progress);

  /// Drops the listeners' interest: nothing more is told. A running scan finishes on its own.
  void dispose() { disposed_ = true; }

 private:
  base::Task<> scan();
  void publish(std::vector<MilkdropPreset> found);
  base::Task<> unpackShipped(std::filesystem::path folder);
  base::Task<> installOwn(std::filesystem::path folder);
  void tell();
  std::optional<MilkdropPreset> pick();

  std::shared_ptr<state::AppSettings> settings_;
  MilkdropSources sources_;
  std::optional<base::Task<>> scan_;
  base::Completer<> firstListing_;
  std::optional<std::filesystem::path> folder_;
  std::vector<MilkdropPreset> presets_;
  bool scanned_ = false;
  bool unpacking_ = false;
  std::int64_t unpackDone_ = 0;
  std::int64_t unpackTotal_ = 0;
  std::vector<MilkdropPreset> history_;
  std::int64_t historyIndex_ = -1;
  std::set<std::string> failedKeys_;
  std::optional<std::string> firstOwn_;
  std::mt19937_64 random_{std::random_device{}()};
  bool disposed_ = false;
};

}  // namespace visualizer
