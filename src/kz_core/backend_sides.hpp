// Optional sides of the music-source contract: abilities that only some sources have. A source implements the
// ones it has beside `MusicBackend`; callers ask for a side with `sideOf`.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/track.hpp"

namespace kz {

/// The answer of one `deleteFiles` call.
struct FilesDeleted {
  /// The ids now held for deletion, in the order asked.
  std::vector<std::string> held;
  /// The first failure among those that could not be deleted, or none.
  std::optional<std::string> firstFailure;
  /// Completes once every held file was finally removed or put back, with the first failure of a final removal
  /// (that file is then back in place) or none; none when the source removes files at once.
  std::optional<base::Task<std::optional<std::string>>> gone;
};

/// The answer of `restoreFiles`.
struct FilesRestored {
  int notRestored = 0;  ///< how many files could not be put back
  std::optional<std::string> firstFailure;
};

/// Deleting and restoring the audio files of tracks. A deleted file is held until `hold` has passed, so that
/// `restoreFiles` can still put it back.
class DeletesFiles {
 public:
  virtual ~DeletesFiles() = default;
  virtual base::Task<FilesDeleted> deleteFiles(std::vector<std::string> trackIds, std::chrono::milliseconds hold) = 0;
  virtual base::Task<FilesRestored> restoreFiles(std::vector<std::string> trackIds) = 0;
  /// A short phrase saying where deleted files go, read after "It goes " or "They go " ("to the trash").
  virtual std::string deletedFilesGo() const = 0;
  virtual bool canDeleteFile(const Track& track) const = 0;
};

/// A server whose audio files can be read for their own tags by HTTP range requests. Neither call fails or does
/// any input or output.
class ReadsFileTags {
 public:
  virtual ~ReadsFileTags() = default;
  /// A text that changes whenever the track's file changes, or none when the file is not to be read.
  virtual std::optional<std::string> fileSignature(const Track& track) const = 0;
  /// The address from which the whole file can be read with range requests.
  virtual std::string fileTagUri(const Track& track) const = 0;
};

/// A server that says when its library changed: by pushed notices, and by a mark to poll.
class LibraryChangeSource {
 public:
  virtual ~LibraryChangeSource() = default;
  /// Calls `onChange` for each change notice the server pushes, for as long as the subscription lives; the
  /// connection is open only while someone listens.
  virtual base::Subscription pushedChanges(std::function<void()> onChange) = 0;
  /// A text that changes whenever the library changes; none when the state is not known for now.
  virtual base::Task<std::optional<std::string>> changeMark() = 0;
  /// How often the mark is worth asking for.
  virtual std::chrono::milliseconds changeCheckInterval() const = 0;

  /// Called each time the server's change connection goes down (set by the owner of the source).
  void setOnNoConnection(std::function<void()> hook) { onNoConnection_ = std::move(hook); }

 protected:
  /// Tells the owner that the change connection went down.
  void noConnection() const {
    if (onNoConnection_) onNoConnection_();
  }

 private:
  std::function<void()> onNoConnection_;
};

/// One page of tracks handed to a `readTracks` caller; the next page is read once the returned task completes.
using TrackPage = std::function<base::Task<>(TrackList)>;

/// A server that reads every track of its libraries in pages, for building indexes.
class ReadsTrackPages {
 public:
  virtual ~ReadsTrackPages() = default;
  /// Reads the tracks in pages, calling `page` with each and waiting for it; completes after the last page.
  /// `expected` hints how many tracks there are.
  virtual base::Task<> readTracks(LibraryFilter libraryIds, TrackPage page, std::optional<std::int64_t> expected) = 0;
};

/// A saved source that is not connected now, as a library over several sources names it.
struct AwaySource {
  std::string name;
  /// Its saved sign-in no longer works: the user signs in again rather than waiting for it.
  bool signedOut = false;
};

/// A library over several sources (the combined library): which source owns an id, and which sources it holds
/// under which tags. The player uses it to choose a stream quality per source and to tell whether a saved queue
/// still belongs to the same sources. A library answers it through `MusicBackend::combinedSources`. The defaults
/// are those of a combination that keeps nothing on this computer and misses no saved source.
class CombinesSources {
 public:
  virtual ~CombinesSources() = default;
  /// The source that owns the tagged id, or null.
  virtual std::shared_ptr<MusicBackend> ownerOf(const std::string& id) const = 0;
  /// Each present source's tag ("f", "o", "s", "s2" ...) with that source's stable id, in tag order.
  virtual std::vector<std::pair<std::string, std::string>> taggedSourceIds() const = 0;
  /// The name of the source with that tag, as a sentence names it ("your folders", a server's name).
  virtual std::string nameOf(const std::string& tag) const {
    const auto owner = ownerOf(tag + "~");
    return owner ? owner->displayName() : "a server";
  }
  /// The saved source under that tag when it is not connected now; none when it is, or no source has the tag.
  virtual std::optional<AwaySource> awaySource(const std::string& tag) const { return std::nullopt; }
  /// Tells whoever keeps the sources that the connected server with that tag did not answer; the default tells
  /// no one.
  virtual void unreachable(const std::string& tag) const {}
  /// Whether the user turned off the library with that combined id.
  virtual bool libraryTurnedOff(const std::string& libraryId) const { return false; }
  /// The track with the values kept on this computer laid over again, for a track no source answered for lately.
  virtual Track keptOver(const Track& track) const { return track; }
  /// A number that changes whenever the servers' artists indexes change.
  virtual int indexRevision() const { return 0; }
};

/// A server that keeps synced lyrics as a subtitle (.srt) file beside its own copy of a track's audio.
class StoresSrt {
 public:
  virtual ~StoresSrt() = default;
  /// Stores the SRT text for the track (its id as this source knows it) and gives the stored file's name, or the
  /// name of the file already there; none when the server keeps no such files or anything goes wrong. Never fails.
  virtual base::Task<std::optional<std::string>> sendSrt(std::string trackId, std::string srt) = 0;
};

/// A server signed in with a session token of its own, which whoever keeps the saved server stores, keeps renewed
/// and ends.
class ServerSession {
 public:
  virtual ~ServerSession() = default;
  /// The token of this sign-in.
  virtual const std::string& token() const = 0;
  /// Calls `renewed` with each token the server hands out in place of the one kept, for as long as the source
  /// lives; the default never calls it, for a server whose tokens do not change.
  virtual void followRenewedTokens(std::function<void(const std::string&)> renewed) {}
  /// Ends the sign-in on the server; fails with the server's refusal.
  virtual base::Task<> signOut() = 0;
  /// Lets go of what the source holds open; nothing is sent afterwards. The default has nothing to let go of.
  virtual void close() {}
};

/// The side `Side` of a source, sharing the source's ownership, or null when the source does not have it.
template <class Side>
std::shared_ptr<Side> sideOf(const std::shared_ptr<MusicBackend>& source) {
  return std::dynamic_pointer_cast<Side>(source);
}

}  // namespace kz
