// The local folders, the servers' libraries and the choice of reading servers' files for their own tags.
#include <algorithm>

#include "app/app_state.hpp"
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/local/local_backend.hpp"
#include "backends/remote/message.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "kz_core/lan_host.hpp"
#include "kz_core/local/shares.hpp"

namespace app {

namespace {

// Strips spaces, tabs, carriage returns and newlines from both ends and leaves those inside alone,
// so "  My Music\n" becomes "My Music". Text made of nothing else comes back empty, which
// renameLibrary takes as a wish to drop the custom name.
std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string lowered(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

base::Task<> renameLogged(std::shared_ptr<AppState> self, std::shared_ptr<backends::local::LocalBackend> local,
                          std::string libraryId, std::string name) {
  // The old name is read before the rename so the loop at the end can compare. libraryChanged runs
  // only if the folder is still listed and its name really differs.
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

// The rescan is spawned, not awaited, so this task can end while the new folder is still being
// read. A failure ends up in error_ instead of being thrown, and listeners are told on both paths.
base::Task<> AppState::addFolder(std::string path) {
  error_.reset();
  try {
    auto local = co_await openLocal();
    auto library = co_await local->addFolder(path);
    sourcesChanged();
    base::spawn(local->rescanFolder(library.id));
  } catch (const std::exception&) {
    error_ = "Could not add " + path + ": " + backends::remote::userMessage(std::current_exception());
  }
  notifyListeners();
}

base::Task<> AppState::removeFolder(std::string libraryId) {
  auto local = localSource_;
  if (!local) co_return;
  // Looked up before the removal, while the id still belongs to a listed folder; the share check
  // further down needs the path.
  const auto path = local->pathForLibrary(libraryId);
  try {
    co_await local->removeFolder(libraryId);
  } catch (const std::exception& failure) {
    base::log("the folder could not be removed: {}", failure.what());
    co_return;
  }
  if (disposed_) co_return;
  const auto bookKey = "f~" + libraryId;
  if (services_.settings->bookLibraries().contains(bookKey))
    co_await services_.settings->setBookLibrary(bookKey, false);
  if (path) {
    if (auto root = kz::local::shareRoot(*path)) {
      const auto share = lowered(*root);
      // Folders on one share use the same kept sign-in, so it may go only with the last of them.
      // Roots are compared in lower case: \\NAS\Music and \\nas\music count as one share and share
      // one key.
      bool stillUsed = false;
      for (const auto& library : local->libraries()) {
        auto other = local->pathForLibrary(library.id);
        auto otherRoot = other ? kz::local::shareRoot(*other) : std::nullopt;
        if (otherRoot && lowered(*otherRoot) == share) stillUsed = true;
      }
      if (!stillUsed) co_await services_.secrets->remove("share." + share);
    }
  }
  sourcesChanged();
}

void AppState::renameFolder(std::string libraryId, std::string name) {
  if (!localSource_) return;
  base::spawn(renameLogged(std::static_pointer_cast<AppState>(shared_from_this()), localSource_, std::move(libraryId),
                           std::move(name)));
}

// Does nothing for a path that is not on a share or a share without a kept sign-in. A kept entry
// that is not an object with text for both user and password throws.
base::Task<> AppState::signInToShare(std::string path) {
  auto root = kz::local::shareRoot(path);
  if (!root) co_return;
  auto text = co_await services_.secrets->read("share." + lowered(*root));
  if (!text) co_return;
  auto kept = base::json::tryParse(*text);
  if (!kept || !kept->is_object() || !(*kept)["user"].is_string() || !(*kept)["password"].is_string())
    throw std::runtime_error("the sign-in kept for " + *root + " cannot be read");
  co_await kz::local::connectShare(*root, (*kept)["password"].get<std::string>(), (*kept)["user"].get<std::string>());
}

base::Task<> AppState::rescanFolder(std::string libraryId) {
  if (localSource_) co_await localSource_->rescanFolder(std::move(libraryId));
}

base::Task<> AppState::rescanFolders() {
  if (localSource_) co_await localSource_->rescanAll();
}

// A library that is already off passes at once. Otherwise the combined list must hold more than
// one, so that turning one off does not empty it.
bool AppState::canTurnOffLibrary(const ServerSource& source, const kz::Library& library) const {
  return source.saved.librariesOff.contains(library.id) || combined_->libraries().size() > 1;
}

base::Task<> AppState::setLibraryOn(std::shared_ptr<ServerSource> source, kz::Library library, bool on) {
  if (!on && !canTurnOffLibrary(*source, library)) co_return;
  auto& off = source->saved.librariesOff;
  // erase and insert report whether the set really changed, so repeating the current choice
  // neither recomposes nor saves.
  const bool changed = on ? off.erase(library.id) > 0 : off.insert(library.id).second;
  if (!changed) co_return;
  compose();
  libraryChanged();
  co_await saveServers();
}

base::Task<> AppState::renameLibrary(std::shared_ptr<ServerSource> source, kz::Library library, std::string name) {
  name = trimmedText(name);
  auto& names = source->saved.libraryNames;
  // A name that is empty or equal to the library's own removes the stored one; without a stored
  // one there is nothing to do.
  if (!name.empty() && name != library.name) {
    if (auto kept = names.find(library.id); kept != names.end() && kept->second == name) co_return;
    names[library.id] = name;
  } else if (names.erase(library.id) == 0) {
    co_return;
  }
  compose();
  libraryChanged();
  co_await saveServers();
}

// An offline source has a null backend and gives false, whatever was saved. With a fitting backend
// a saved choice wins, and without one the answer is whether the server is on the local network.
bool AppState::readsFileTags(const ServerSource& source) const {
  const auto* backend = source.backend().get();
  const auto* jellyfin = dynamic_cast<const backends::jellyfin::JellyfinBackend*>(backend);
  const bool byRanges = jellyfin || (backend && source.saved.kind == "plex");
  if (!byRanges) return false;
  if (source.saved.readFileTags) return *source.saved.readFileTags;
  if (jellyfin) return kz::isOnHomeNetwork(jellyfin->baseUri().toString());
  return backend->isLocalConnection();
}

base::Task<> AppState::setReadsFileTags(std::shared_ptr<ServerSource> source, bool choice) {
  // An unset choice equals neither true nor false, so picking what is already the default still
  // stores it explicitly.
  if (source->saved.readFileTags == choice && readsFileTags(*source) == choice) co_return;
  source->saved.readFileTags = choice;
  // The set is built anew from all servers because it is handed over whole, not as a change for
  // one source.
  std::set<std::string> reading;
  for (const auto& other : servers_)
    if (readsFileTags(*other)) reading.insert(other->saved.tag);
  combined_->setFileTagSources(std::move(reading), true);
  notifyListeners();
  co_await saveServers();
}

}  // namespace app
