#include "base/preferences.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/preferences_file.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace base {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFileName = "preferences.db";

// Texts are stored as UTF-8; bad bytes are replaced before they reach memory, so memory and disk agree.
PrefValue repaired(PrefValue value) {
  if (auto* text = std::get_if<std::string>(&value)) *text = text::repairUtf8(*text);
  if (auto* list = std::get_if<std::vector<std::string>>(&value))
    for (auto& text : *list) text = text::repairUtf8(text);
  return value;
}

template <class T>
std::optional<T> getAs(const PrefValues& values, std::string_view key) {
  auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  if (const T* value = std::get_if<T>(&found->second)) return *value;
  return std::nullopt;
}

// The changes of a failed write followed by those made since, with only the last change of each key kept.
std::vector<PrefChange> retried(std::vector<PrefChange> failed, std::vector<PrefChange> since) {
  failed.insert(failed.end(), std::make_move_iterator(since.begin()), std::make_move_iterator(since.end()));
  std::vector<PrefChange> kept;
  std::set<std::string, std::less<>> seen;
  for (auto change = failed.rbegin(); change != failed.rend(); ++change)
    if (seen.insert(change->key).second) kept.push_back(std::move(*change));
  std::reverse(kept.begin(), kept.end());
  return kept;
}

// What the worker answers after opening the file.
struct Loaded {
  PrefValues values;
  bool persistent = false;
};

}  // namespace

struct Preferences::Store {
  explicit Store(fs::path path) : file(std::move(path)) {}

  PreferencesFile file;  // the worker's (or the UI thread's, once the worker has ended)

  std::mutex mutex;
  std::vector<PrefChange> pending;  // guarded by mutex
  bool batchOpen = false;           // guarded by mutex: a queued write has not yet taken `pending`

  Loaded load() {
    PrefValues values = file.load();
    return {std::move(values), file.persistent()};
  }

  // Writes every change waiting so far, in one transaction. When that fails the changes wait again, ahead of
  // those made meanwhile, so that the next write takes them along.
  void writePending() {
    std::vector<PrefChange> changes;
    {
      std::lock_guard lock(mutex);
      changes.swap(pending);
      batchOpen = false;
    }
    try {
      file.write(changes);
    } catch (...) {
      std::lock_guard lock(mutex);
      pending = retried(std::move(changes), std::move(pending));
      throw;
    }
  }
};

fs::path Preferences::defaultPath() { return configDir() / kFileName; }

Preferences::Preferences(fs::path path, std::shared_ptr<Store> store)
    : path_(std::move(path)), store_(std::move(store)), worker_(std::make_unique<Worker>("preferences")) {}

Task<std::shared_ptr<Preferences>> Preferences::open(fs::path path) {
  auto store = std::make_shared<Store>(path);
  auto prefs = make<Preferences>(path, store);
  Loaded loaded = co_await prefs->worker_->run([store] { return store->load(); });
  prefs->values_ = std::move(loaded.values);
  prefs->persistent_ = loaded.persistent;
  co_return prefs;
}

std::shared_ptr<Preferences> Preferences::inMemory() {
  return make<Preferences>(fs::path(), std::make_shared<Store>(fs::path()));
}

Preferences::~Preferences() {
  // The worker drops the writes it has not started; with its thread gone they are written here instead.
  worker_.reset();
  try {
    store_->writePending();
  } catch (const std::exception& error) {
    log("preferences: could not save the last changes to {}: {}", displayPath(path_), error.what());
  }
}

std::optional<bool> Preferences::getBool(std::string_view key) const { return getAs<bool>(values_, key); }
std::optional<std::int64_t> Preferences::getInt(std::string_view key) const {
  return getAs<std::int64_t>(values_, key);
}
std::optional<double> Preferences::getReal(std::string_view key) const { return getAs<double>(values_, key); }
std::optional<std::string> Preferences::getText(std::string_view key) const { return getAs<std::string>(values_, key); }
std::optional<std::vector<std::string>> Preferences::getTextList(std::string_view key) const {
  return getAs<std::vector<std::string>>(values_, key);
}

const PrefValue* Preferences::get(std::string_view key) const {
  auto found = values_.find(key);
  return found == values_.end() ? nullptr : &found->second;
}

bool Preferences::contains(std::string_view key) const { return values_.find(key) != values_.end(); }

std::vector<std::string> Preferences::keys() const {
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto& [key, value] : values_) keys.push_back(key);
  return keys;
}

Task<> Preferences::set(std::string key, PrefValue value) {
  value = repaired(std::move(value));
  auto [at, inserted] = values_.try_emplace(key, value);
  const bool changed = inserted || at->second != value;
  if (!inserted) at->second = value;
  Task<> written = write(key, std::move(value));
  if (changed) changed_.emit(key);
  return written;
}

Task<> Preferences::remove(std::string key) {
  const bool existed = values_.erase(key) > 0;
  Task<> written = write(key, std::nullopt);
  if (existed) changed_.emit(key);
  return written;
}

Task<> Preferences::flush() {
  return worker_->run([store = store_] { store->writePending(); });
}

Task<> Preferences::update(std::vector<std::string> keys, std::function<void(PrefValues&)> change) {
  if (!path_.empty()) {
    try {
      PrefValues stored = co_await worker_->run([store = store_, keys, change] {
        store->writePending();
        return store->file.update(keys, change);
      });
      take(keys, stored);
      failure_.reset();
      persistent_ = true;
      co_return;
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      log("preferences: could not update {}: {}", displayPath(path_), error.what());
    }
  }
  // Without the file there is no other copy to agree with: memory is the truth, and the writes wait their turn.
  PrefValues values;
  for (const std::string& key : keys)
    if (const PrefValue* value = get(key)) values.insert_or_assign(key, *value);
  change(values);
  std::vector<Task<>> writes;
  for (const std::string& key : keys) {
    auto now = values.find(key);
    if (now != values.end()) {
      writes.push_back(set(key, now->second));
    } else if (contains(key)) {
      writes.push_back(remove(key));
    }
  }
  for (auto& written : writes) co_await written;
}

void Preferences::take(const std::vector<std::string>& keys, const PrefValues& values) {
  for (const std::string& key : keys) {
    auto stored = values.find(key);
    auto held = values_.find(key);
    if (stored == values.end()) {
      if (held == values_.end()) continue;
      values_.erase(held);
    } else if (held == values_.end()) {
      values_.emplace(key, stored->second);
    } else if (held->second != stored->second) {
      held->second = stored->second;
    } else {
      continue;
    }
    changed_.emit(key);
  }
}

Task<> Preferences::write(std::string key, std::optional<PrefValue> value) {
  bool queue = false;
  {
    std::lock_guard lock(store_->mutex);
    store_->pending.push_back(PrefChange{std::move(key), std::move(value)});
    queue = !std::exchange(store_->batchOpen, true);
  }
  // Changes made before the worker takes them share one write (and one transaction).
  if (queue || !batch_) {
    batch_ = worker_->run([store = store_] { store->writePending(); });
    spawn(follow(*batch_, weakFrom(this), path_));
  }
  return *batch_;
}

Task<> Preferences::follow(Task<> batch, std::weak_ptr<Preferences> weak, fs::path path) {
  try {
    co_await batch;
  } catch (const Cancelled&) {
    co_return;
  } catch (const std::exception& error) {
    log("preferences: could not save changes to {}: {}", displayPath(path), error.what());
    if (auto self = weak.lock()) self->writeFailed(error.what());
    co_return;
  }
  if (auto self = weak.lock()) {
    self->failure_.reset();
    self->persistent_ = !self->path_.empty();
  }
}

void Preferences::writeFailed(std::string error) {
  if (failure_) {
    failure_->error = std::move(error);  // the same run of failures: told already, or to be told once
    return;
  }
  failure_ = WriteFailure{.error = std::move(error)};
  failed_.emit();
}

std::optional<std::string> Preferences::takeWriteFailure() {
  if (!failure_ || failure_->taken) return std::nullopt;
  failure_->taken = true;
  return failure_->error;
}

}  // namespace base
