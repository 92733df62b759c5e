#include "base/preferences_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

namespace base {
namespace {

// The kind column, one name per alternative of PrefValue, in its order.
constexpr std::array<std::string_view, 5> kKindNames = {"flag", "int", "real", "text", "list"};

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

}  // namespace

PrefValues PreferencesFile::load() {
  if (path_.empty()) return {};
  try {
    return readAll();
  } catch (const SqliteError& error) {
    if (!error.isCorrupt()) return inMemoryAfter(error);
    db_.reset();
    const auto aside = moveDatabaseAside(path_);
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

void PreferencesFile::openFile() {
  db_.reset();
  ensureFolder(path_.parent_path());
  Database db = Database::open(path_);
  db.exec("PRAGMA synchronous = NORMAL");
  db.exec("CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind TEXT NOT NULL, value)");
  db_.emplace(std::move(db));
}

PrefValues PreferencesFile::readAll() {
  openFile();
  PrefValues values;
  Statement rows = db_->prepare("SELECT key, kind, value FROM prefs");
  while (rows.step()) {
    std::string key = rows.columnText(0);
    if (auto value = decode(rows))
      values.insert_or_assign(std::move(key), std::move(*value));
    else
      log("preferences: skipping the unreadable value of \"{}\" (kind \"{}\")", key, rows.columnText(1));
  }
  return values;
}

PrefValues PreferencesFile::inMemoryAfter(const std::exception& error) {
  db_.reset();
  log("preferences: keeping preferences in memory until the file can be opened ({})", error.what());
  return {};
}

void PreferencesFile::write(const std::vector<PrefChange>& changes) {
  if (path_.empty() || changes.empty()) return;
  try {
    if (!db_) openFile();
    writeChanges(changes);
  } catch (...) {
    // The next write opens the file afresh: a connection that could only open the file read-only stays so.
    db_.reset();
    throw;
  }
}

PrefValues PreferencesFile::update(const std::vector<std::string>& keys,
                                   const std::function<void(PrefValues&)>& change) {
  if (path_.empty()) throw std::runtime_error("the preferences are kept in memory only");
  try {
    if (!db_) openFile();
    Transaction transaction(*db_, Transaction::Kind::immediate);
    PrefValues before;
    Statement row = db_->prepare("SELECT key, kind, value FROM prefs WHERE key = ?");
    for (const std::string& key : keys) {
      row.reset();
      row.bind(1, key);
      if (row.step())
        if (auto value = decode(row)) before.insert_or_assign(key, std::move(*value));
    }
    PrefValues after = before;
    change(after);
    std::vector<PrefChange> changes;
    for (const std::string& key : keys) {
      auto now = after.find(key);
      auto was = before.find(key);
      if (now != after.end() && (was == before.end() || was->second != now->second))
        changes.push_back({key, now->second});
      else if (now == after.end() && was != before.end())
        changes.push_back({key, std::nullopt});
    }
    applyChanges(changes);
    transaction.commit();
    std::erase_if(after,
                  [&](const auto& entry) { return std::find(keys.begin(), keys.end(), entry.first) == keys.end(); });
    return after;
  } catch (...) {
    db_.reset();
    throw;
  }
}

void PreferencesFile::writeChanges(const std::vector<PrefChange>& changes) {
  Transaction transaction(*db_, Transaction::Kind::immediate);
  applyChanges(changes);
  transaction.commit();
}

void PreferencesFile::applyChanges(const std::vector<PrefChange>& changes) {
  Statement upsert = db_->prepare(
      "INSERT INTO prefs(key, kind, value) VALUES (?, ?, ?) "
      "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
  Statement erase = db_->prepare("DELETE FROM prefs WHERE key = ?");
  for (const PrefChange& change : changes) {
    Statement& statement = change.value ? upsert : erase;
    statement.bind(1, change.key);
    if (change.value) bindValue(statement, *change.value);
    statement.run();
  }
}

}  // namespace base
