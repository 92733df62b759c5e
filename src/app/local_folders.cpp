/*
 * Keeps one folder library open and passes folder operations on to it. Adding a folder opens the
 * library when needed; removing, renaming and rescanning do nothing until it is open. The library
 * calls back to sign in to a share, to run a write through the player's `letGo`, and to tell of
 * changes, which become a library change or a plain state change. These callbacks hold weak
 * pointers, so they do nothing once the state or the player is gone.
 */
#include "app/local_folders.hpp"

#include <algorithm>
#include <filesystem>

#include "backends/local/local_backend.hpp"
#include "backends/remote/message.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "kz_core/local/shares.hpp"

namespace app {

namespace {

// Share roots are compared and used in secret keys in this form, so roots that differ only in
// case, such as "NAS" and "nas", count as one share.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Returns false without running `write` when the player is gone. Being a free coroutine, it holds
// its arguments in its own frame; a coroutine lambda would lose its captures if the lambda were
// destroyed during a wait.
base::Task<bool> letGoThrough(std::weak_ptr<playback::PlayerService> player, std::string key,
                              std::function<base::Task<>()> write) {
  auto held = player.lock();
  if (!held) co_return false;
  co_return co_await held->letGo(std::move(key), std::move(write));
}

base::Task<> signInThrough(std::weak_ptr<AppState> weak, std::string path) {
  auto self = weak.lock();
  if (!self) co_return;
  co_await self->folders().signInToShare(std::move(path));
}

base::Task<> renameLogged(std::shared_ptr<AppState> self, std::shared_ptr<backends::local::LocalBackend> local,
                          std::string libraryId, std::string name) {
  // Kept so that listeners hear only of a real change: renaming "Music" to "Music", or an id that
  // is not listed, announces nothing.
  std::string before;
  for (const auto& library : local->libraries())
    if (library.id == libraryId) before = library.name;
  try {
    co_await local->renameFolder(libraryId, std::move(name));
  } catch (const std::exception& failure) {
    base::log("the folder could not be renamed: {}", failure.what());
    co_return;
  }
  for (const auto& library : local->libraries())
    if (library.id == libraryId && library.name != before) self->libraryChanged();
}

}  // namespace

base::Task<std::shared_ptr<backends::local::LocalBackend>> LocalFolders::openLocal() {
  const auto& services = host_.services();
  if (!localOpening_) {
    const std::filesystem::path folder = services.dataFolder;
    localOpening_ = backends::local::LocalBackend::open((folder / "art").string(), (folder / "library.db").string());
  }
  auto opened = co_await *localOpening_;
  // The first caller to get here does the wiring below; another that waited for the same opening
  // finds the source set and skips it.
  if (localSource_ == opened) co_return opened;
  localSource_ = opened;
  opened->setSignIn([weak = host_.weakState()](std::string path) { return signInThrough(weak, std::move(path)); });
  if (services.player) {
    opened->setLetGo([player = std::weak_ptr(services.player)](std::string key, std::function<base::Task<>()> write) {
      return letGoThrough(player, std::move(key), std::move(write));
    });
  }
  localContent_ = opened->contentVersion();
  localRevision_ = opened->revision();
  localListening_ = opened->listen([weak = host_.weakState()] {
    auto state = weak.lock();
    if (!state) return;
    auto& self = state->folders();
    if (!self.localSource_) return;
    const auto content = self.localSource_->contentVersion();
    const auto revision = self.localSource_->revision();
    // With content 4 and revision 9 stored, 5 and 10 call `libraryChanged`, 4 and 10 only
    // `changed`, and 4 and 9 neither.
    if (content != self.localContent_) {
      self.localContent_ = content;
      self.localRevision_ = revision;
      state->libraryChanged();
    } else if (revision != self.localRevision_) {
      self.localRevision_ = revision;
      self.host_.changed();
    }
  });
  base::spawn(opened->resume());
  co_return opened;
}

base::Task<> LocalFolders::addFolder(std::string path) {
  host_.setError(std::nullopt);
  try {
    auto local = co_await openLocal();
    auto library = co_await local->addFolder(path);
    host_.sourcesChanged();
    // The scan runs in the background, so the new folder is announced without waiting for its
    // tracks.
    base::spawn(local->rescanFolder(library.id));
  } catch (const std::exception&) {
    host_.setError("Could not add " + path + ": " + backends::remote::userMessage(std::current_exception()));
  }
  host_.changed();
}

base::Task<> LocalFolders::removeFolder(std::string libraryId) {
  auto local = localSource_;
  if (!local) co_return;
  // Read before the removal, while the library is still listed; the share check below needs it.
  const auto path = local->pathForLibrary(libraryId);
  try {
    co_await local->removeFolder(libraryId);
  } catch (const std::exception& failure) {
    base::log("the folder could not be removed: {}", failure.what());
    co_return;
  }
  if (host_.disposed()) co_return;
  const auto& services = host_.services();
  const auto bookKey = "f~" + libraryId;
  if (services.settings->bookLibraries().contains(bookKey)) co_await services.settings->setBookLibrary(bookKey, false);
  if (path) {
    if (auto root = kz::local::shareRoot(*path)) {
      const auto share = lowered(*root);
      // The share's sign-in is dropped only when no remaining folder lies on the same share, since
      // they all read the one secret.
      bool stillUsed = false;
      for (const auto& library : local->libraries()) {
        auto other = local->pathForLibrary(library.id);
        auto otherRoot = other ? kz::local::shareRoot(*other) : std::nullopt;
        if (otherRoot && lowered(*otherRoot) == share) stillUsed = true;
      }
      if (!stillUsed) co_await services.secrets->remove("share." + share);
    }
  }
  host_.sourcesChanged();
}

void LocalFolders::renameFolder(std::string libraryId, std::string name) {
  if (!localSource_) return;
  base::spawn(renameLogged(host_.weakState().lock(), localSource_, std::move(libraryId), std::move(name)));
}

base::Task<> LocalFolders::signInToShare(std::string path) {
  auto root = kz::local::shareRoot(path);
  if (!root) co_return;
  // Must be built as in `removeFolder`, or the kept sign-in would not be found here or removed
  // there.
  auto text = co_await host_.services().secrets->read("share." + lowered(*root));
  if (!text) co_return;
  auto kept = base::json::tryParse(*text);
  if (!kept || !kept->is_object() || !(*kept)["user"].is_string() || !(*kept)["password"].is_string())
    throw std::runtime_error("The sign-in kept for " + *root + " can't be read");
  co_await kz::local::connectShare(*root, (*kept)["password"].get<std::string>(), (*kept)["user"].get<std::string>());
}

base::Task<> LocalFolders::rescanFolder(std::string libraryId) {
  if (localSource_) co_await localSource_->rescanFolder(std::move(libraryId));
}

base::Task<> LocalFolders::rescanFolders() {
  if (localSource_) co_await localSource_->rescanAll();
}

}  // namespace app
