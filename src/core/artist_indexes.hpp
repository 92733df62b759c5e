// When each server's artists index is loaded from its file, built again, saved and announced, and when it is
// forgotten. Checks are debounced by one timer and skipped while the server's change mark stays the same.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "core/artists_index.hpp"
#include "core/artists_index_store.hpp"
#include "core/artists_pass.hpp"
#include "core/combined_core.hpp"
#include "core/fan_out.hpp"

namespace core {

class ArtistIndexes : public base::Object {
 public:
  static constexpr base::Duration kSoon = std::chrono::seconds(5);
  static constexpr base::Duration kAfterSources = std::chrono::seconds(10);
  /// A server without change marks is built again at most this often by checks.
  static constexpr base::Duration kUnmarkedEvery = std::chrono::minutes(10);
  /// After a failed first build, readers start no other build for this long.
  static constexpr base::Duration kAfterFailure = std::chrono::seconds(30);
  static constexpr base::Duration kRefreshWait = std::chrono::seconds(20);

  explicit ArtistIndexes(std::shared_ptr<CombinedCore> core) : core_(std::move(core)) {}

  void setStore(std::shared_ptr<ArtistsIndexStore> store) { store_ = std::move(store); }
  void setOnIndexChanged(std::function<void()> hook) { onIndexChanged_ = std::move(hook); }
  ArtistsPass& pass() { return pass_; }
  /// Raised with every index of new content.
  int revision() const { return revision_; }

  /// A server reported a change, or an edit of credits was written to it.
  void serverChanged(const std::shared_ptr<kz::MusicBackend>& server);
  /// The server's index is to be built again at the next look.
  void markChanged(const kz::MusicBackend& server) { stateOf(server)->changed = true; }
  /// The sources changed: states of servers that are gone go (unless they are building); a check follows.
  void sourcesChanged();
  /// Asks for a check after the delay; a pending check is never brought forward.
  void scheduleCheck(base::Duration delay);

  /// The current index of a server for readers; starts a build when there is none.
  base::Task<std::optional<ArtistsIndex>> indexOf(std::shared_ptr<kz::MusicBackend> server);
  /// Builds the index of every server in the choice that has none yet.
  base::Task<> firstArtistsPass(LibraryIds libraryIds);
  /// Builds again the index of every server owning one of the ids; returns after at most 20 s.
  base::Task<> refreshArtists(std::vector<std::string> ids);
  /// Forgets a removed server's index, its file and the tags read from its files.
  base::Task<> forgetIndexOf(std::shared_ptr<kz::MusicBackend> server);
  /// Ends indexing for the rest of the run: running builds finish but save nothing and tell nobody.
  void stopIndexing();

 private:
  struct State {
    std::optional<ArtistsIndex> index;
    std::optional<base::Task<>> loading;
    std::optional<base::Task<std::optional<ArtistsIndex>>> building;
    bool recheck = false;
    bool changed = false;
    bool dropped = false;
    std::optional<base::TimePoint> failedAt;
    std::optional<base::TimePoint> builtAt;
  };

  std::shared_ptr<State> stateOf(const kz::MusicBackend& server);
  void check();
  base::Task<> lookAt(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state);
  base::Task<> loaded(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state);
  base::Task<> load(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state);
  base::Task<std::optional<ArtistsIndex>> build(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state);
  base::Task<std::optional<ArtistsIndex>> rebuild(std::shared_ptr<kz::MusicBackend> server,
                                                  std::shared_ptr<State> state);
  /// Whether the server's files are read for their tags: its tag is among those whose files are read, and it can.
  bool readsFilesOf(const std::shared_ptr<kz::MusicBackend>& server) const;
  /// Whether the file tags laid over the server's answers moved on since its index was made.
  base::Task<bool> filesMovedOn(std::shared_ptr<kz::MusicBackend> server, ArtistsIndex index);
  /// Ends a build's look over the server's files, which starts reading those not read yet.
  base::Task<> readFiles(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<FileTagPass> look);
  base::Task<> firstBuild(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state);
  base::Task<> refreshOne(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state);
  bool mayBuild(const State& state) const;

  std::shared_ptr<CombinedCore> core_;
  std::shared_ptr<ArtistsIndexStore> store_;
  std::function<void()> onIndexChanged_;
  ArtistsPass pass_;
  int revision_ = 0;
  std::map<std::string, std::shared_ptr<State>> states_;
  base::Timer timer_;
  std::optional<base::TimePoint> checkAt_;
};

}  // namespace core
