#include "app/secret_store.hpp"

#include <filesystem>

#include "base/async.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"

namespace app {

namespace {

constexpr const char* kUnreadableSuffix = ".unreadable";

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
  for (const auto& [key, value] : map) json[key] = value ? base::Json(*value) : base::Json(nullptr);
  return base::json::dump(json);
}

/// Writes the file through a private temporary: made 0600 before its first byte, flushed, then renamed over.
void writePrivately(const std::filesystem::path& file, const std::string& text) {
  base::writeFileAtomic(file, text, {.mode = 0600, .exactMode = true});
}

}  // namespace

std::filesystem::path SecretStore::defaultFallbackFile() { return base::dataDir() / "secrets.json"; }

SecretStore::SecretStore(std::shared_ptr<Keychain> keychain, std::filesystem::path fallbackFile,
                         base::Duration patience)
    : keychain_(std::move(keychain)), file_(std::move(fallbackFile)), patience_(patience) {}

const SecretStore::FallbackMap& SecretStore::fallback() {
  if (map_) return *map_;
  // The file is a few hundred bytes, read once per run.
  FallbackMap map;
  try {
    if (auto text = base::readFileIfExists(file_)) map = decode(*text);
  } catch (const std::exception& error) {
    base::log("Could not read the secrets file: {}", error.what());
    std::error_code ignored;
    if (std::filesystem::exists(file_, ignored))
      std::filesystem::rename(file_, std::filesystem::path(file_.string() + kUnreadableSuffix), ignored);
    map.clear();
  }
  map_ = std::move(map);
  return *map_;
}

void SecretStore::noteRefusal(const std::exception& error) {
  if (!refused_) {
    base::log("Keychain unavailable, keeping secrets in a private file instead: {}", error.what());
    missing_ = dynamic_cast<const KeychainMissing*>(&error) != nullptr;
  }
  refused_ = true;
}

base::Task<std::optional<std::string>> SecretStore::read(std::string key) {
  co_return (co_await lookup(std::move(key))).value;
}

base::Task<SecretLookup> SecretStore::lookup(std::string key) {
  if (auto found = late_.find(key); found != late_.end()) co_return SecretLookup{.value = found->second};
  const auto& map = fallback();
  if (auto found = map.find(key); found != map.end()) {
    const auto value = found->second;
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
    co_return SecretLookup{.value = co_await keychain_->read(key)};
  } catch (const KeychainRefused& error) {
    noteRefusal(error);
  }
  co_return SecretLookup{.unavailable = !missing_};
}

base::Task<> SecretStore::set(std::string key, std::optional<std::string> value) {
  if (!refused_ && stalled_) {
    late_[key] = value;
    co_return;
  }
  if (!refused_) {
    auto call = keychainSet(key, value);
    try {
      co_await base::withTimeout(call, patience_);
      taken(key);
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
  keepInFile(key, value);
}

base::Task<> SecretStore::keychainSet(std::string key, std::optional<std::string> value) {
  if (value) {
    co_await keychain_->write(std::move(key), std::move(*value));
  } else {
    co_await keychain_->remove(std::move(key));
  }
}

void SecretStore::taken(const std::string& key) {
  fallback();
  if (map_->erase(key) > 0) save();
}

void SecretStore::keepInFile(const std::string& key, const std::optional<std::string>& value) {
  fallback();
  if (auto found = map_->find(key); found != map_->end() && found->second == value) return;
  (*map_)[key] = value;
  save();
}

base::Task<> SecretStore::waitForService(base::Task<> call, std::string key, std::optional<std::string> value) {
  // One write at a time, so that the service puts up one prompt and not one per secret.
  while (true) {
    try {
      co_await call;
      taken(key);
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
    for (const auto& [waiting, text] : late_) keepInFile(waiting, text);
    late_.clear();
  }
}

void SecretStore::save() { writes_ = writeFile(std::move(writes_), file_, encode(*map_)); }

base::Task<> SecretStore::writeFile(base::Task<> before, std::filesystem::path file, std::string text) {
  try {
    co_await before;
  } catch (...) {
    // An earlier write's failure was logged there; this one goes ahead.
  }
  try {
    co_await base::runInWorker([file, text] { writePrivately(file, text); });
  } catch (const std::exception& error) {
    base::log("Could not write the secrets file, keeping them for this session only: {}", error.what());
  }
}

}  // namespace app
