/*
 * Keeps secrets in the keychain and falls back to a JSON file while the keychain refuses. set()
 * and lookup() first let a due retry through, then use the keychain or the file. File work is
 * chained by fileStep() and done in a worker, and its result becomes map_. A write that outlasts
 * patience_ sets stalled_; waitForService() then brings it and the writes gathered in late_ to an
 * answer. These flags and maps have no lock of their own, so the methods must be called from one
 * thread.
 */
#include "app/secret_store.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "base/async.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnreadableSuffix = ".unreadable";
constexpr const char* kLockSuffix = ".lock";

using FallbackMap = std::map<std::string, std::optional<std::string>>;

/// The file's map; throws when the file holds anything but an object of texts and nulls.
FallbackMap decode(const std::string& text) {
  const auto json = base::json::parse(text);
  if (!json.is_object()) throw std::runtime_error("the secrets file holds no object");
  FallbackMap map;
  for (const auto& [key, value] : json.items()) {
    if (value.is_null()) {
      map[key] = std::nullopt;
    } else if (value.is_string()) {
      map[key] = value.get<std::string>();
    } else {
      throw std::runtime_error("the secrets file holds a value that is no text");
    }
  }
  return map;
}

std::string encode(const FallbackMap& map) {
  base::Json json = base::Json::object();
  // A deletion is stored as null and not left out, because it still has to be carried out in the
  // keychain later.
  for (const auto& [key, value] : map) json[key] = value ? base::Json(*value) : base::Json(nullptr);
  return base::json::dump(json);
}

/// An exclusive advisory lock on the file beside the secrets file, held while the secrets file is read and
/// replaced, so that running copies of the program change it one after the other.
class FileLock {
 public:
  explicit FileLock(const fs::path& file) {
    const std::string path = file.string() + kLockSuffix;
    // The close-on-exec flag matters for the lock: a child process that inherited the descriptor
    // would keep the lock held after this one closes it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "the lock of the secrets file");
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // close() can change errno, so the code is copied first. The destructor does not run when a
      // constructor throws, so the descriptor is closed here.
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "the lock of the secrets file");
    }
  }
  ~FileLock() { ::close(fd_); }  // closing lets the lock go
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

/// What the file holds; an unreadable file is moved aside and reads as empty.
FallbackMap readMap(const fs::path& file) {
  try {
    if (auto text = base::readFileIfExists(file)) return decode(*text);
  } catch (const std::exception& error) {
    base::log("Could not read the secrets file: {}", error.what());
    std::error_code ignored;
    // With the file moved aside, the next write starts from an empty map without destroying the
    // old content. An earlier file of that name is replaced.
    if (fs::exists(file, ignored)) fs::rename(file, fs::path(file.string() + kUnreadableSuffix), ignored);
  }
  return {};
}

}  // namespace

fs::path SecretStore::defaultFallbackFile() { return base::dataDir() / "secrets.json"; }

SecretStore::SecretStore(std::shared_ptr<Keychain> keychain, fs::path fallbackFile, base::Duration patience,
                         base::Duration retry)
    : keychain_(std::move(keychain)), file_(std::move(fallbackFile)), patience_(patience), retry_(retry) {}

void SecretStore::noteRefusal(const std::exception& error) {
  if (!toldRefusal_) base::log("Keychain unavailable, keeping secrets in a private file instead: {}", error.what());
  toldRefusal_ = true;
  // The kind of refusal decides what lookup() answers: with no service at all a secret is absent,
  // with a refusing one it is unavailable.
  missing_ = dynamic_cast<const KeychainMissing*>(&error) != nullptr;
  refused_ = true;
  retrying_ = false;
  refusedAt_ = base::now();
}

// Asks nothing itself: it clears refused_ so that the caller's own keychain call goes through, and
// sets retrying_ so that a success counts as a recovery. With a retry time of 60 seconds, a use
// after 59 seconds still goes to the file and one after 60 asks again.
void SecretStore::retryWhenDue() {
  if (!refused_ || base::now() - refusedAt_ < retry_) return;
  refused_ = false;
  retrying_ = true;
}

void SecretStore::answered() {
  if (!retrying_) return;
  retrying_ = false;
  base::log("the keychain answers again; the secrets of the private file move into it");
  base::spawn(moveFileIntoService());
}

base::Task<> SecretStore::moveFileIntoService() {
  if (movingBack_) co_return;
  movingBack_ = true;
  co_await fileStep(std::nullopt);
  // A copy, since each set() that succeeds replaces map_ while this loop is still running.
  const auto held = map_;
  for (const auto& [key, value] : held) {
    // From here set() would only put the values back into the file or into late_.
    if (refused_ || stalled_) break;
    if (late_.contains(key)) continue;
    try {
      co_await set(key, value);
    } catch (const std::exception& error) {
      base::log("a secret could not move into the keychain: {}", error.what());
      break;
    }
  }
  movingBack_ = false;
}

base::Task<std::optional<std::string>> SecretStore::read(std::string key) {
  co_return (co_await lookup(std::move(key))).value;
}

base::Task<SecretLookup> SecretStore::lookup(std::string key) {
  // late_ holds the newest value, so it is asked before the file and the keychain. An entry
  // without a value is a deletion and reads as absent, not as unavailable.
  if (auto found = late_.find(key); found != late_.end()) co_return SecretLookup{.value = found->second};
  // Another running copy may have put the secret into the file since it was last read.
  co_await fileStep(std::nullopt);
  retryWhenDue();
  if (auto found = map_.find(key); found != map_.end()) {
    const auto value = found->second;
    // A key in the file is one the keychain has not taken yet, so its use tries to move it. set()
    // deals with refusals and time-outs itself; after another error the value is still returned.
    if (!refused_) {
      try {
        co_await set(key, value);
      } catch (const std::exception& error) {
        base::log("a secret could not move into the keychain: {}", error.what());
      }
    }
    co_return SecretLookup{.value = value};
  }
  // A locked service may hold the secret; with no service at all there is nowhere else it could be.
  if (refused_) co_return SecretLookup{.unavailable = !missing_};
  try {
    auto value = co_await keychain_->read(key);
    answered();
    co_return SecretLookup{.value = std::move(value)};
  } catch (const KeychainRefused& error) {
    noteRefusal(error);
  }
  co_return SecretLookup{.unavailable = !missing_};
}

base::Task<> SecretStore::set(std::string key, std::optional<std::string> value) {
  retryWhenDue();
  // late_ keeps one value per key: writing 1 and then 2 during the wait leaves only 2 to be sent.
  if (!refused_ && stalled_) {
    late_[key] = value;
    co_return;
  }
  if (!refused_) {
    // Held in a variable because a time-out ends the waiting and not the call: the same task is
    // then handed to waitForService().
    auto call = keychainSet(key, value);
    try {
      co_await base::withTimeout(call, patience_);
      answered();
      // lookup() asks the file before the keychain, so a copy left there would hide the value just
      // written.
      co_await taken(key);
      co_return;
    } catch (const KeychainRefused& error) {
      noteRefusal(error);
    } catch (const base::TimeoutError&) {
      base::log("the secret service has not answered yet; its answer is waited for in the background");
      stalled_ = true;
      late_[key] = value;
      base::spawn(waitForService(std::move(call), key, value));
      co_return;
    }
  }
  co_await keepInFile(key, value);
}

base::Task<> SecretStore::keychainSet(std::string key, std::optional<std::string> value) {
  if (value) {
    co_await keychain_->write(std::move(key), std::move(*value));
  } else {
    co_await keychain_->remove(std::move(key));
  }
}

base::Task<> SecretStore::taken(std::string key) {
  co_await fileStep(FileChange{.key = std::move(key), .erase = true});
}

base::Task<> SecretStore::keepInFile(std::string key, std::optional<std::string> value) {
  map_[key] = value;
  co_await fileStep(FileChange{.key = std::move(key), .value = std::move(value)});
}

base::Task<> SecretStore::waitForService(base::Task<> call, std::string key, std::optional<std::string> value) {
  // One write at a time, so that the service puts up one prompt and not one per secret.
  while (true) {
    try {
      co_await call;
      co_await taken(key);
      // The key may have been written again during the wait. Then late_ differs from what was just
      // sent, the entry stays, and the next round sends the newer value.
      if (auto found = late_.find(key); found != late_.end() && found->second == value) late_.erase(found);
    } catch (const KeychainRefused& error) {
      noteRefusal(error);
    } catch (const std::exception& error) {
      // Nobody waits for this write any more: the secret is kept rather than lost.
      noteRefusal(KeychainRefused(error.what()));
    }
    if (refused_ || late_.empty()) break;
    key = late_.begin()->first;
    value = late_.begin()->second;
    call = keychainSet(key, value);
  }
  stalled_ = false;
  if (refused_) {
    // The refusal ends the waiting, so what was gathered goes to the file, with deletions as
    // nulls.
    const auto waiting = std::exchange(late_, {});
    for (const auto& [held, text] : waiting) co_await keepInFile(held, text);
  }
}

base::Task<> SecretStore::fileStep(std::optional<FileChange> change) {
  // The new step gets the last one as its predecessor and takes its place before anything is
  // awaited, so steps queued as A, B, C also run in that order.
  auto step = fileStepAfter(fileSteps_, std::move(change));
  fileSteps_ = step;
  return step;
}

base::Task<> SecretStore::fileStepAfter(base::Task<> before, std::optional<FileChange> change) {
  try {
    co_await before;
  } catch (...) {
    // An earlier step's failure was logged there; this one goes ahead.
  }
  try {
    // The worker gets copies of the path and the change and touches no member; map_ is assigned
    // after the await.
    map_ = co_await base::runInWorker([file = file_, change]() -> FallbackMap {
      std::error_code ignored;
      // A read, or taking out a member, needs no file where there is none.
      if ((!change || change->erase) && !fs::exists(file, ignored)) return {};
      if (change) base::ensureFolder(file.parent_path());
      FileLock lock(file);
      // Read again under the lock, so that keys another running copy has added since are kept when
      // the file is replaced.
      auto map = readMap(file);
      if (!change) return map;
      auto found = map.find(change->key);
      if (change->erase) {
        if (found == map.end()) return map;
        map.erase(found);
      } else {
        if (found != map.end() && found->second == change->value) return map;
        map[change->key] = change->value;
      }
      base::writeFileAtomic(file, encode(map), {.mode = 0600, .exactMode = true});
      return map;
    });
    // The file now has this key's latest change, so one that failed earlier is outdated.
    if (change) unsaved_.erase(change->key);
  } catch (const std::exception& error) {
    if (change) {
      base::log("Could not write the secrets file, keeping them for this session only: {}", error.what());
      unsaved_[change->key] = *change;
    } else {
      base::log("Could not read the secrets file: {}", error.what());
    }
  }
  // map_ may just have been replaced by the file's content, so the failed changes are applied
  // again after each step. A failed erase, for instance, hides the member that the file still
  // holds.
  for (const auto& [key, kept] : unsaved_) {
    if (kept.erase) {
      map_.erase(key);
    } else {
      map_[key] = kept.value;
    }
  }
}

}  // namespace app
