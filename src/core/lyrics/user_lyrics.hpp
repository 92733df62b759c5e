// Lyrics the user adds to a track, from a file or pasted: written as a .lrc file beside a local audio file where
// players find them, else kept in the program's own store; and taken away again, never deleting a .lrc file that
// someone changed since the program wrote it, or that other audio files read too.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "core/lyrics/user_lyrics_store.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/sidecar_files.hpp"
#include "kz_core/track.hpp"

namespace core::lyrics {

/// Where added lyrics went.
enum class AddedTo {
  folder,          ///< a .lrc file beside the track
  device,          ///< the store: the track is not a file of the local folders
  unwritable,      ///< the store: the .lrc could not be written, or its folder examined
  outranked,       ///< the store: synced lyrics in the file's tags would show over the plain ones added
  tagsUnreadable,  ///< the store: the file could not be read to tell
};

struct AddedLyrics {
  AddedTo to = AddedTo::device;
  std::optional<std::string> name;   ///< the .lrc file's name (only for `folder`)
  std::vector<std::string> readers;  ///< other audio files that read the same .lrc (only for `folder`)
};

struct RemovedLyrics {
  bool removed = false;                      ///< the stored copy or the .lrc file went
  std::optional<std::string> keptName;       ///< a .lrc left because other audio files read it
  std::vector<std::string> keptFor;          ///< those files' names
  std::optional<std::string> uncheckedName;  ///< a .lrc left because its folder could not be listed
  std::vector<std::string> keptForPaths;     ///< those files' full paths
};

/// Asked before an existing .lrc file is replaced, with its name and the names of the audio files that read it.
using ReplaceQuestion = std::function<base::Task<bool>(std::string name, std::vector<std::string> readers)>;

/// UI thread only.
class UserLyrics : public base::Object {
 public:
  UserLyrics(std::shared_ptr<UserLyricsStore> store, std::shared_ptr<kz::SidecarFiles> sidecars)
      : store_(std::move(store)), sidecars_(std::move(sidecars)) {}

  /// The audio file of a local-folder track; none for every other track, opened files included.
  static std::optional<std::string> audioOf(const kz::Track& track);
  /// The name of the .lrc file lyrics added to a local-folder track would get; none for other tracks.
  static std::optional<std::string> sidecarNameOf(const kz::Track& track);

  /// The stored lyrics of a track, or none.
  base::Task<std::optional<kz::Lyrics>> lyrics(UserKey key);
  /// Adds lyrics and says where they went; none when the user declined to replace an existing .lrc file.
  base::Task<std::optional<AddedLyrics>> add(UserKey key, kz::Track track, std::string text, UserLyricsFrom from,
                                             ReplaceQuestion replace);
  /// Takes added lyrics away.
  base::Task<RemovedLyrics> remove(UserKey key, kz::Track track);
  /// Whether `remove` would take anything away.
  base::Task<bool> canRemove(UserKey key, kz::Track track);

  const std::shared_ptr<UserLyricsStore>& store() const { return store_; }

 private:
  enum class Tags { fine, outranked, unreadable };
  struct Plan {
    std::optional<std::string> target;
    std::vector<std::string> readers;
    std::vector<std::string> recorded;
  };

  base::Task<Tags> tags(std::string audio, std::string text);
  base::Task<std::optional<Plan>> plan(std::string audio, ReplaceQuestion replace);
  base::Task<bool> writeBeside(UserKey key, std::string audio, Plan plan, std::string text, UserLyricsFrom from);
  base::Task<std::optional<SidecarRecord>> written(std::string audio);
  base::Task<std::optional<std::vector<std::string>>> siblings(std::string audio);

  std::shared_ptr<UserLyricsStore> store_;
  std::shared_ptr<kz::SidecarFiles> sidecars_;
};

}  // namespace core::lyrics
