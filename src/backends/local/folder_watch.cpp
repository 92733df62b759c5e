#include "backends/local/folder_watch.hpp"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/temporary_files.hpp"
#include "base/worker.hpp"

namespace backends::local {

namespace {

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MODIFY | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
/// How many watched folders a walk hands to the UI thread at a time.
constexpr std::size_t kSliceSize = 512;

/// The inotify instance, shared by the watch and its walks in workers; closed when the last of them lets go, so
/// that a walk never adds watches to a descriptor number that something else has taken since.
struct Inotify {
  int fd = -1;
  Inotify() = default;
  Inotify(const Inotify&) = delete;
  Inotify& operator=(const Inotify&) = delete;
  ~Inotify() {
    if (fd >= 0) ::close(fd);
  }
};

/// What a walk did since its last slice.
struct Slice {
  std::vector<std::pair<int, std::string>> folders;  // watch descriptor, folder path
  std::vector<std::string> leftovers;
  std::vector<std::string> unwatched;
};

/// Walks the tree below `top` in a worker, watching `top` too when `withTop`. Each folder is watched before it is
/// listed, so that nothing made in it meanwhile goes unseen. A folder past the system's limit is noted as unwatched,
/// and the folders inside it are not tried.
void walkTree(const Inotify& inotify, const std::string& top, bool withTop, const std::atomic<bool>& stopped,
              const std::function<void(Slice)>& hand) {
  Slice slice;
  std::string refused;  // the last folder the limit left out, with a slash
  auto add = [&](const std::string& folder) {
    if (!refused.empty() && folder.starts_with(refused)) return;
    const int wd = inotify_add_watch(inotify.fd, folder.c_str(), kFolderMask);
    if (wd >= 0) {
      slice.folders.emplace_back(wd, folder);
    } else if (errno == ENOSPC) {
      refused = folder + "/";
      slice.unwatched.push_back(folder);
    }  // else a folder that went away meanwhile, or one we may not read
    if (slice.folders.size() >= kSliceSize) hand(std::exchange(slice, {}));
  };
  if (withTop) add(top);
  std::error_code error;
  const auto options = std::filesystem::directory_options::skip_permission_denied;
  for (auto it = std::filesystem::recursive_directory_iterator(top, options, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (stopped.load(std::memory_order_relaxed)) return;
    std::error_code kind;
    const std::string_view path = it->path().native();
    if (it->is_directory(kind) && !it->is_symlink(kind))
      add(it->path().string());
    else if (base::temporaryWriter(path.substr(path.rfind('/') + 1)))
      slice.leftovers.emplace_back(path);
  }
  hand(std::move(slice));
}

/// Runs `after` once `task` has ended, however it ended.
base::Task<> thenRun(base::Task<> task, std::function<void()> after) {
  try {
    co_await task;
  } catch (const std::exception& e) {
    base::log("a walk of a watched folder failed: {}", e.what());
  }
  after();
}

}  // namespace

// Shared with the GLib source's callback and the walks' slices, which hold only weak references.
struct FolderWatch::State : std::enable_shared_from_this<State> {
  std::shared_ptr<Inotify> inotify = std::make_shared<Inotify>();
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  guint source = 0;
  std::string root;
  std::map<int, std::string> folders;  // watch descriptor to folder path
  OnChange onChange;
  OnEnd onEnd;
  bool ended = false;
  int walks = 0;  // walks under way; notices wait in the kernel until none is
  base::Completer<> firstWalk;
  bool firstWalkEnded = false;
  std::vector<std::string> leftovers;
  std::vector<std::string> unwatched;
  std::function<void()> laterUnwatched;

  /// Watches the folders below `top` (and `top` itself when `withTop`) by a walk in a worker.
  void walk(const std::string& top, bool withTop) {
    ++walks;
    std::weak_ptr<State> weak = weak_from_this();
    auto job = [inotify = inotify, stopped = stopped, top, withTop, weak] {
      walkTree(*inotify, top, withTop, *stopped, [&weak](Slice slice) {
        base::post([weak, slice = std::move(slice)]() mutable {
          if (auto state = weak.lock()) state->take(std::move(slice));
        });
      });
    };
    // The walk's end is posted after its last slice.
    base::spawn(thenRun(base::runInWorker(std::move(job)), [weak] {
      if (auto state = weak.lock()) state->walkEnded();
    }));
  }

  void take(Slice slice) {
    for (auto& [wd, folder] : slice.folders) folders[wd] = std::move(folder);
    std::move(slice.leftovers.begin(), slice.leftovers.end(), std::back_inserter(leftovers));
    std::move(slice.unwatched.begin(), slice.unwatched.end(), std::back_inserter(unwatched));
  }

  void walkEnded() {
    if (--walks > 0) return;
    const bool later = std::exchange(firstWalkEnded, true);
    firstWalk.complete();
    // The holder may be told from inside this call; the state stays alive through it.
    const auto self = shared_from_this();
    if (later && !unwatched.empty() && laterUnwatched) laterUnwatched();
    listen();
  }

  /// Reads the notices from now on, unless a walk is still under way.
  void listen() {
    if (ended || source || walks > 0) return;
    auto* weak = new std::weak_ptr<State>(weak_from_this());
    source = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, inotify->fd, G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
          if (!state) return G_SOURCE_REMOVE;
          if (state->readEvents()) return G_SOURCE_CONTINUE;
          state->source = 0;
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  }

  void end(const std::string& why) {
    if (ended) return;
    ended = true;
    auto fn = onEnd;  // the call may destroy the watch and with it this state's owner
    if (fn) fn(why);
  }

  /// Reads what the kernel has and hands it out; false stops reading, for good or until the walks it started end.
  bool readEvents() {
    alignas(inotify_event) char buffer[16384];
    ssize_t length = ::read(inotify->fd, buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      end("the change notices could not be read");
      return false;
    }
    std::vector<FolderChange> changes;
    std::optional<std::pair<std::uint32_t, std::size_t>> moveOut;  // cookie, index in changes
    bool rootGone = false;
    bool overflow = false;
    for (char* at = buffer; at < buffer + length;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        overflow = true;
        continue;
      }
      auto folder = folders.find(event->wd);
      if (folder == folders.end()) continue;
      if (event->mask & IN_IGNORED) {
        if (folder->second == root) rootGone = true;
        folders.erase(folder);
        continue;
      }
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (folder->second == root) rootGone = true;
        continue;
      }
      if (event->len == 0) continue;
      std::string path = folder->second + "/" + event->name;
      const bool isFolder = (event->mask & IN_ISDIR) != 0;
      if (event->mask & IN_MOVED_FROM) {
        changes.push_back({FolderChange::Kind::deleted, path, isFolder, std::nullopt});
        moveOut = std::pair{event->cookie, changes.size() - 1};
      } else if (event->mask & IN_MOVED_TO) {
        if (moveOut && moveOut->first == event->cookie) {
          auto& change = changes[moveOut->second];
          change.kind = FolderChange::Kind::moved;
          change.destination = path;
          moveOut.reset();
        } else {
          changes.push_back({FolderChange::Kind::created, path, isFolder, std::nullopt});
        }
        if (isFolder) renameWatched(changes, path);
      } else if (event->mask & IN_CREATE) {
        changes.push_back({FolderChange::Kind::created, path, isFolder, std::nullopt});
        if (isFolder) walk(path, true);
      } else if (event->mask & IN_DELETE) {
        changes.push_back({FolderChange::Kind::deleted, path, isFolder, std::nullopt});
      } else if (event->mask & (IN_CLOSE_WRITE | IN_ATTRIB | IN_MODIFY)) {
        changes.push_back({FolderChange::Kind::modified, path, isFolder, std::nullopt});
      }
    }
    auto alive = onChange;
    for (const auto& change : changes) {
      if (ended) return false;
      alive(change);
    }
    if (overflow) {
      end("too many changes at once");
      return false;
    }
    if (rootGone) {
      end("the folder went away");
      return false;
    }
    return !ended && walks == 0;
  }

  /// A folder moved within the tree keeps its watches; their paths follow it. One moved in from outside is
  /// watched afresh.
  void renameWatched(const std::vector<FolderChange>& changes, const std::string& destination) {
    std::optional<std::string> from;
    for (const auto& change : changes)
      if (change.destination == destination) from = change.path;
    if (!from) {
      walk(destination, true);
      return;
    }
    for (auto& [wd, folder] : folders) {
      if (folder == *from)
        folder = destination;
      else if (folder.starts_with(*from + "/"))
        folder.replace(0, from->size(), destination);
    }
  }
};

FolderWatch::FolderWatch(const std::string& root, OnChange onChange, OnEnd onEnd) : state_(std::make_shared<State>()) {
  state_->root = root;
  state_->onChange = std::move(onChange);
  state_->onEnd = std::move(onEnd);
  state_->inotify->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->inotify->fd < 0) throw std::system_error(errno, std::generic_category(), "Can't watch " + root);
  const int wd = inotify_add_watch(state_->inotify->fd, root.c_str(), kFolderMask);
  if (wd < 0) throw std::system_error(errno, std::generic_category(), "Can't watch " + root);
  state_->folders[wd] = root;
  state_->walk(root, false);
}

FolderWatch::~FolderWatch() {
  if (state_->source) g_source_remove(state_->source);
  state_->source = 0;
  state_->ended = true;
  state_->stopped->store(true, std::memory_order_relaxed);
  state_->inotify.reset();
}

base::Task<> FolderWatch::ready() const { return state_->firstWalk.task(); }

std::size_t FolderWatch::folders() const { return state_->folders.size(); }

std::vector<std::string> FolderWatch::takeLeftovers() { return std::exchange(state_->leftovers, {}); }

std::vector<std::string> FolderWatch::takeUnwatched() { return std::exchange(state_->unwatched, {}); }

void FolderWatch::onLaterUnwatched(std::function<void()> called) { state_->laterUnwatched = std::move(called); }

std::optional<std::int64_t> watchLimit() {
  // The per-user limit, and the one of the user namespace the program runs in, which may be lower.
  std::optional<std::int64_t> limit;
  for (const char* file : {"/proc/sys/fs/inotify/max_user_watches", "/proc/sys/user/max_inotify_watches"}) {
    auto text = base::readFileIfExists(file);
    if (!text) continue;
    try {
      const auto value = std::stoll(*text);
      if (!limit || value < *limit) limit = value;
    } catch (const std::exception&) {
    }
  }
  return limit;
}

}  // namespace backends::local
