#include "base/preferences.hpp"

#include <array>
#include <cmath>
#include <mutex>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace base {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFileName = "preferences.db";

// The kind column, one name per alternative of PrefValue, in its order.
constexpr std::array<std::string_view, 5> kKindNames = {"flag", "int", "real", "text", "list"};

using Values = std::map<std::string, PrefValue, std::less<>>;

struct Loaded {
  Values values;
  bool persistent = false;
};

// One change waiting for the disk; no value means the key was removed.
struct Change {
  std::string key;
  std::optional<PrefValue> value;
};

// A value as it comes from the database, or nothing when the row cannot be read as its kind.
std::optional<PrefValue> decode(const Statement& row) {
  const std::string kind = row.columnText(1);
  const ColumnType type = row.columnType(2);
  if (kind == "flag" && type == ColumnType::integer) return PrefValue(row.columnInt(2) != 0);
  if (kind == "int" && type == ColumnType::integer) return PrefValue(row.columnInt(2));
  if (kind == "real" && (type == ColumnType::real || type == ColumnType::integer)) return PrefValue(row.columnReal(2));
  if (kind == "real" && type == ColumnType::null) return PrefValue(std::nan(""));  // SQLite keeps NaN as NULL
  if (kind == "text" && type == ColumnType::text) return PrefValue(row.columnText(2));
  if (kind == "list" && type == ColumnType::text) {
    const auto parsed = json::tryParse(row.columnText(2));
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const Json& element : *parsed) {
      if (!element.is_string()) return std::nullopt;
      texts.push_back(element.get<std::string>());
    }
    return PrefValue(std::move(texts));
  }
  return std::nullopt;
}

void bindValue(Statement& statement, const PrefValue& value) {
  statement.bind(2, kKindNames[value.index()]);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::vector<std::string>>)
          statement.bind(3, json::dump(Json(v)));
        else
          statement.bind(3, v);
      },
      value);
}

// Texts are stored as UTF-8; bad bytes are replaced before they reach memory, so memory and disk agree.
PrefValue repaired(PrefValue value) {
  if (auto* text = std::get_if<std::string>(&value)) *text = text::repairUtf8(*text);
  if (auto* list = std::get_if<std::vector<std::string>>(&value))
    for (auto& text : *list) text = text::repairUtf8(text);
  return value;
}

// The write-ahead log and shared-memory files of a database go where the database goes, or away.
void moveCompanions(const fs::path& from, const std::optional<fs::path>& to) {
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path companion = from;
    companion += suffix;
    std::error_code ignored;
    if (to) {
      fs::path target = *to;
      target += suffix;
      fs::rename(companion, target, ignored);
    }
    fs::remove(companion, ignored);
  }
}

template <class T>
std::optional<T> getAs(const Values& values, std::string_view key) {
  auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  if (const T* value = std::get_if<T>(&found->second)) return *value;
  return std::nullopt;
}

}  // namespace

struct Preferences::Store {
  fs::path path;
  std::optional<Database> db;  // the worker's; none when values stay in memory

  std::mutex mutex;
  std::vector<Change> pending;  // guarded by mutex
  bool batchOpen = false;       // guarded by mutex: a queued write has not yet taken `pending`

  // Worker thread: opens the file and reads every value; an unreadable file is moved aside once.
  Loaded load() {
    try {
      return readAll();
    } catch (const SqliteError& error) {
      if (!error.isCorrupt()) return inMemoryAfter(error);
      db.reset();
      const auto aside = moveAside(path);
      moveCompanions(path, aside);
      log("preferences: the file is unreadable; {} and starting afresh ({})",
          aside ? "moved it aside to " + displayPath(*aside) : std::string("could not move it aside"), error.what());
    } catch (const std::exception& error) {
      return inMemoryAfter(error);
    }
    try {
      return readAll();
    } catch (const std::exception& error) {
      return inMemoryAfter(error);
    }
  }

  Loaded readAll() {
    ensureFolder(path.parent_path());
    db = Database::open(path);
    db->exec("PRAGMA synchronous = NORMAL");
    db->exec("CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind TEXT NOT NULL, value)");
    Loaded loaded{.persistent = true};
    Statement rows = db->prepare("SELECT key, kind, value FROM prefs");
    while (rows.step()) {
      std::string key = rows.columnText(0);
      if (auto value = decode(rows))
        loaded.values.insert_or_assign(std::move(key), std::move(*value));
      else
        log("preferences: skipping the unreadable value of \"{}\" (kind \"{}\")", key, rows.columnText(1));
    }
    return loaded;
  }

  Loaded inMemoryAfter(const std::exception& error) {
    db.reset();
    log("preferences: keeping preferences in memory for this run ({})", error.what());
    return {};
  }

  // Worker thread (or the UI thread once the worker has ended): writes every waiting change in one transaction.
  // Each change touches only its own key, so keys that another copy of the program wrote stay as they are.
  void writePending() {
    std::vector<Change> changes;
    {
      std::lock_guard lock(mutex);
      changes.swap(pending);
      batchOpen = false;
    }
    if (changes.empty() || !db) return;
    Transaction transaction(*db, Transaction::Kind::immediate);
    Statement upsert = db->prepare(
        "INSERT INTO prefs(key, kind, value) VALUES (?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    Statement erase = db->prepare("DELETE FROM prefs WHERE key = ?");
    for (const Change& change : changes) {
      Statement& statement = change.value ? upsert : erase;
      statement.bind(1, change.key);
      if (change.value) bindValue(statement, *change.value);
      while (statement.step()) {
      }
      statement.reset();
    }
    transaction.commit();
  }
};

fs::path Preferences::defaultPath() { return configDir() / kFileName; }

Preferences::Preferences(fs::path path, std::shared_ptr<Store> store)
    : path_(std::move(path)), store_(std::move(store)), worker_(std::make_unique<Worker>("preferences")) {}

Task<std::shared_ptr<Preferences>> Preferences::open(fs::path path) {
  auto store = std::make_shared<Store>();
  store->path = path;
  auto prefs = make<Preferences>(path, store);
  Loaded loaded = co_await prefs->worker_->run([store] { return store->load(); });
  prefs->values_ = std::move(loaded.values);
  prefs->persistent_ = loaded.persistent;
  co_return prefs;
}

std::shared_ptr<Preferences> Preferences::inMemory() {
  return make<Preferences>(fs::path(), std::make_shared<Store>());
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

Task<> Preferences::write(std::string key, std::optional<PrefValue> value) {
  bool queue = false;
  {
    std::lock_guard lock(store_->mutex);
    store_->pending.push_back(Change{std::move(key), std::move(value)});
    queue = !std::exchange(store_->batchOpen, true);
  }
  // Changes made before the worker takes them share one write (and one transaction).
  if (queue || !batch_) {
    batch_ = worker_->run([store = store_] { store->writePending(); });
    spawn(reportFailure(*batch_, path_));
  }
  return *batch_;
}

Task<> Preferences::reportFailure(Task<> batch, fs::path path) {
  try {
    co_await batch;
  } catch (const Cancelled&) {
  } catch (const std::exception& error) {
    log("preferences: could not save changes to {}: {}", displayPath(path), error.what());
  }
}

}  // namespace base
