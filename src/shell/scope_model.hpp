// What the library view covers right now: one group per source (saved servers, other sources, the local folders)
// with its libraries, which of them the library filter selects, each offline server's trouble in plain words,
// and the two-line summary the source switcher shows. A snapshot made anew at every build from the application
// state, the combined library and the library filter; nothing keeps it. UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "view/color.hpp"

namespace app {
class AppState;
class ServerSource;
}  // namespace app
namespace core {
class CombinedBackend;
}
namespace state {
class LibraryFilter;
}
namespace kz {
struct Library;
}

namespace shell {

using view::Color;
using Clock = std::chrono::system_clock;

enum class SourceKind { plex, navidrome, jellyfin, emby, kzServer, folders, other };

/// "Plex", "Navidrome", "Jellyfin", "Emby", "KZ Server", "Folders"; none for other sources.
std::optional<std::string> kindLabel(SourceKind kind);
/// The logo key of a server kind ("plex", "subsonic" …); none for folders and other sources.
std::optional<std::string> kindMark(SourceKind kind);
/// The kind of a saved server's kind id, compared exactly; `other` for unknown ids and none.
SourceKind kindOf(const std::optional<std::string>& kindId);

/// The tag of the local folders group and of the group of sources that are neither servers nor folders.
inline constexpr const char* kFoldersTag = "f";
inline constexpr const char* kOtherTag = "_backend";

/// One group of the scope: a saved server, the other sources or the local folders.
struct ScopeServer {
  std::string tag;
  std::string name;
  SourceKind kind = SourceKind::other;
  /// No connected source.
  bool offline = false;
  /// A reconnect is under way.
  bool retrying = false;
  /// Offline, and the filter selects all or one of this server's libraries.
  bool waiting = false;
  /// Absent while the first connection attempt runs.
  std::optional<Clock::time_point> offlineSince;
  bool needsSignIn = false;
  /// Why it is offline, in plain words; absent while connected.
  std::optional<std::string> issue;
  /// The address without its user part.
  std::optional<std::string> address;
  /// Its artists are being indexed.
  bool indexing = false;

  /// Offline and not in its first connection attempt: what the offline marks, notices and summary go by.
  bool shownOffline() const { return offline && !(retrying && !offlineSince); }
  friend bool operator==(const ScopeServer&, const ScopeServer&) = default;
};

/// One library of the scope.
struct ScopeSource {
  /// The combined id: the tag, "~" and the source's own library id.
  std::string id;
  /// The tag of the group it is listed under.
  std::string group;
  std::string name;
  Color color;
  bool on = false;
  /// A local folder being scanned now.
  bool scanning = false;
  friend bool operator==(const ScopeSource&, const ScopeSource&) = default;
};

/// One row of the switcher's hover card.
struct ScopeTipRow {
  Color color;
  std::string name;
  /// "Folder" for a local folder, else the group's name.
  std::string group;
  friend bool operator==(const ScopeTipRow&, const ScopeTipRow&) = default;
};

/// The switcher's two lines with their marks.
struct TriggerSummary {
  std::string title;
  std::string detail;
  /// The end of `detail` that stays readable when the line is shortened: " offline", " +N offline" or empty.
  std::string keepSuffix;
  bool hasOffline = false;
  /// A folder scan or an artists pass of a selected source runs.
  bool busy = false;
  /// The colours of the first three selected sources.
  std::vector<Color> dots;
  std::vector<ScopeTipRow> tips;
  friend bool operator==(const TriggerSummary&, const TriggerSummary&) = default;
};

/// One group as the source menu lays it out.
struct GroupView {
  ScopeServer server;
  /// What is listed under the header; empty while folded.
  std::vector<ScopeSource> shown;
  int total = 0;
  int selected = 0;
  bool open = false;
  /// The offline notice shows under the header.
  bool showIssue = false;
  /// "selected/total", or empty for a group without sources.
  std::string count() const;
};

/// Gives a library its colour from its name and its place in the combined library's list.
using LibraryColor = std::function<Color(const std::string& name, int index)>;

/// What the model is made from, read off the services (or given by tests).
struct ScopeInputs {
  struct Server {
    std::string tag;
    std::string name;
    std::optional<std::string> kindId;
    bool connected = false;
    bool retrying = false;
    std::optional<Clock::time_point> offlineSince;
    std::optional<std::string> error;
    std::optional<std::string> lastError;
    /// Its saved sign-in is gone or was refused: only signing in again brings it back.
    bool signedOut = false;
    std::optional<std::string> address;
    std::set<std::string> librariesOff;
    bool indexing = false;
  };
  std::vector<Server> servers;
  /// The combined library's libraries, in its order.
  std::vector<kz::Library> libraries;
  /// The name of the group of other sources (the combined library's own name).
  std::string otherName;
  /// The library filter's selection; none means all.
  std::optional<std::set<std::string>> selection;
  /// The local folders' scan: whether it runs, whether it only updates changed paths, which library it reads.
  bool scanning = false;
  bool updating = false;
  std::optional<std::string> scanLibraryId;
};

struct ScopeModel {
  std::vector<ScopeServer> servers;
  std::vector<ScopeSource> sources;
  bool updating = false;
  bool hasFolders = false;

  /// More than six sources: the source menu filters, folds and counts.
  bool isLong() const;
  TriggerSummary summary() const;
  const ScopeServer* group(const std::string& tag) const;

  static ScopeModel from(const ScopeInputs& inputs, const LibraryColor& colorOf);
  /// The snapshot of the services now; `combined` is the library the application state exposes.
  static ScopeModel of(const app::AppState& appState, const core::CombinedBackend& combined,
                       const state::LibraryFilter& filter, const LibraryColor& colorOf);
};

/// The inputs of `ScopeModel::from` as the services hold them now.
ScopeInputs scopeInputs(const app::AppState& appState, const core::CombinedBackend& combined,
                        const state::LibraryFilter& filter);

TriggerSummary summarizeScope(const std::vector<ScopeServer>& servers, const std::vector<ScopeSource>& sources,
                              bool updating);
bool isLongMode(int sourceCount);
std::vector<GroupView> buildGroups(const std::vector<ScopeServer>& servers, const std::vector<ScopeSource>& sources,
                                   const std::set<std::string>& openTags, const std::string& query);
/// The groups open while the user never folded one: those shown offline or owning a selected source.
std::set<std::string> defaultExpanded(const std::vector<ScopeServer>& servers, const std::vector<ScopeSource>& sources);

/// The tags of the saved servers without a connected source.
std::set<std::string> downTags(const app::AppState& appState);
/// The saved servers the library view waits on: the selection holds none of the present libraries, only those of
/// servers without a connection.
std::vector<std::shared_ptr<app::ServerSource>> waitingOn(const app::AppState& appState,
                                                          const state::LibraryFilter& filter);

}  // namespace shell
