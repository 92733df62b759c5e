#include "backends/local/folder_watch.hpp"

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

#include "base/log.hpp"
#include "base/temporary_files.hpp"

namespace backends::local {

namespace {

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MODIFY | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

// Shared with the GLib source's callback, which holds only a weak reference through `self`.
struct FolderWatch::State {
  int fd = -1;
  guint source = 0;
  std::string root;
  std::map<int, std::string> folders;  // watch descriptor to folder path
  OnChange onChange;
  OnEnd onEnd;
  bool ended = false;
  std::vector<std::string> leftovers;

  void add(const std::string& folder) {
    int wd = inotify_add_watch(fd, folder.c_str(), kFolderMask);
    if (wd < 0) {
      if (folder == root) throw std::system_error(errno, std::generic_category(), "Can't watch " + folder);
      return;  // a folder that went away meanwhile, or one we may not read
    }
    folders[wd] = folder;
  }

  /// Watches the folder and every folder below it.
  void addTree(const std::string& folder) {
    add(folder);
    std::error_code error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, options, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::error_code kind;
      const std::string_view path = it->path().native();
      if (it->is_directory(kind) && !it->is_symlink(kind))
        add(it->path().string());
      else if (base::temporaryWriter(path.substr(path.rfind('/') + 1)))
        leftovers.emplace_back(path);
    }
  }

  void end(const std::string& why) {
    if (ended) return;
    ended = true;
    auto fn = onEnd;  // the call may destroy the watch and with it this state's owner
    if (fn) fn(why);
  }

  /// Reads what the kernel has and hands it out; false ends the GLib source.
  bool readEvents() {
    alignas(inotify_event) char buffer[16384];
    ssize_t length = ::read(fd, buffer, sizeof buffer);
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
        if (isFolder) addTree(path);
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
    return !ended;
  }

  /// A folder moved within the tree keeps its watches; their paths follow it. One moved in from outside is
  /// watched afresh.
  void renameWatched(const std::vector<FolderChange>& changes, const std::string& destination) {
    std::optional<std::string> from;
    for (const auto& change : changes)
      if (change.destination == destination) from = change.path;
    if (!from) {
      addTree(destination);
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
  state_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state_->fd < 0) throw std::system_error(errno, std::generic_category(), "Can't watch " + root);
  try {
    state_->addTree(root);
  } catch (...) {
    ::close(state_->fd);
    state_->fd = -1;
    throw;
  }
  auto* weak = new std::weak_ptr<State>(state_);
  state_->source = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, state_->fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
        if (!state) return G_SOURCE_REMOVE;
        if (state->readEvents()) return G_SOURCE_CONTINUE;
        state->source = 0;
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

FolderWatch::~FolderWatch() {
  if (state_->source) g_source_remove(state_->source);
  state_->ended = true;
  if (state_->fd >= 0) ::close(state_->fd);
}

std::size_t FolderWatch::folders() const { return state_->folders.size(); }

std::vector<std::string> FolderWatch::takeLeftovers() { return std::exchange(state_->leftovers, {}); }

}  // namespace backends::local
