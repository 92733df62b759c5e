/*
 * Keeps user-edited tag values in an SQLite table and in a mirror that the UI thread reads without
 * waiting. Opening loads the rows on the worker, and the constructor then fills the mirror from
 * them. An edit is planned against the mirror as SQL steps paired with matching memory changes;
 * the steps run first and the memory changes follow once they are committed, so the mirror does
 * not run ahead of the table. Writers queue on `writes_`, because a plan is good just as long as
 * the mirror stands still. Changed items are stamped with the new version, from which
 * `changedSince` answers.
 */
#include "core/kept_tags/kept_tag_store.hpp"

#include <exception>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"
#include "kz_core/enum_names.hpp"

namespace core {
namespace {

// The primary key allows one row per field of an item, which is what lets `kUpsert` replace an
// earlier value instead of adding a second. `file` and `match_key` belong to the item rather than
// the field, so they are repeated on each of its rows and have to change together.
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS item_tags(source_id TEXT NOT NULL, kind TEXT NOT NULL, item_id TEXT NOT NULL, "
    "field TEXT NOT NULL, value TEXT, file TEXT, match_key TEXT, set_at INTEGER NOT NULL, "
    "PRIMARY KEY(source_id, kind, item_id, field))";
constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO item_tags(source_id, kind, item_id, field, value, file, match_key, set_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

/// Creates the table and reads every row, in the database's own order. Worker thread.
std::vector<KeptRow> loadRows(base::Database& db) {
  db.exec(kCreateTable);
  std::vector<KeptRow> rows;
  auto select = db.prepare("SELECT source_id, kind, item_id, field, value, file, match_key, set_at FROM item_tags");
  while (select.step())
    rows.push_back({select.columnText(0), select.columnText(1), select.columnText(2), select.columnText(3),
                    select.columnOptionalText(4), select.columnOptionalText(5), select.columnOptionalText(6),
                    select.columnInt(7)});
  return rows;
}

struct Opened {
  std::shared_ptr<base::Database> db;
  std::vector<KeptRow> rows;
};

/// Opens the file and loads it; a damaged file moves aside once and a fresh one takes its place. Worker thread.
Opened openFile(const std::filesystem::path& path) {
  // When loading throws, the attempt's connection is released as the lambda unwinds, so it no
  // longer holds the file when that is moved aside below.
  auto attempt = [&] {
    auto db = std::make_shared<base::Database>(base::Database::open(path));
    auto rows = loadRows(*db);
    return Opened{std::move(db), std::move(rows)};
  };
  try {
    return attempt();
  } catch (const base::SqliteError& error) {
    // Only damage is answered by starting afresh; any other error goes to the caller and the file
    // stays where it is.
    if (!error.isCorrupt()) throw;
  }
  base::moveDatabaseAside(path, ".bad");
  return attempt();
}

/// The SQL of one update, worked out on the UI thread and run in one transaction on the worker.
struct Step {
  // `drop` deletes the row of one field, `keep` writes one, and `identity` sets file and match key
  // on all rows the item has, so it leaves `field` and `value` empty.
  enum Kind { drop, keep, identity } kind;
  std::string itemId;
  std::string field;
  std::optional<std::string> value, file, key;
};

// Steps run in the order given, so a field that is both dropped and kept is deleted first and then
// written. All rows written in one run share the same `setAt`.
void runSteps(base::Database& db, const std::string& sourceId, const std::string& kind, const std::vector<Step>& steps,
              std::int64_t setAt) {
  base::Transaction transaction(db);
  auto remove = db.prepare("DELETE FROM item_tags WHERE source_id = ? AND kind = ? AND item_id = ? AND field = ?");
  auto upsert = db.prepare(kUpsert);
  auto identity =
      db.prepare("UPDATE item_tags SET file = ?, match_key = ? WHERE source_id = ? AND kind = ? AND item_id = ?");
  for (const auto& step : steps) {
    switch (step.kind) {
      case Step::drop:
        remove.bindAll(sourceId, kind, step.itemId, step.field).run();
        break;
      case Step::keep:
        upsert.bindAll(sourceId, kind, step.itemId, step.field, step.value, step.file, step.key, setAt).run();
        break;
      case Step::identity:
        identity.bindAll(step.file, step.key, sourceId, kind, step.itemId).run();
        break;
    }
  }
  transaction.commit();
}

// Reads the items as they stand before an edit, for `writeBack` to restore. An item without rows
// adds nothing here; its id in the slice is then what makes `writeBack` clear it.
std::vector<KeptRow> rowsOf(base::Database& db, const std::string& sourceId, const std::string& kind,
                            const std::vector<std::string>& ids) {
  std::vector<KeptRow> rows;
  auto select = db.prepare(
      "SELECT source_id, kind, item_id, field, value, file, match_key, set_at FROM item_tags "
      "WHERE source_id = ? AND kind = ? AND item_id = ?");
  for (const auto& id : ids) {
    // SQLite takes new bindings only on a statement that was reset after its last step.
    select.reset();
    select.bindAll(sourceId, kind, id);
    while (select.step())
      rows.push_back({select.columnText(0), select.columnText(1), select.columnText(2), select.columnText(3),
                      select.columnOptionalText(4), select.columnOptionalText(5), select.columnOptionalText(6),
                      select.columnInt(7)});
  }
  return rows;
}

using Slice = std::pair<std::vector<std::string>, std::vector<KeptRow>>;

// Undoes slices newest first, which matters when an id occurs in two of them. If x is in the first
// and third slice, the rows read before the third already hold the first one's edit; they go in
// first and are then replaced by the rows read before the first. Each row keeps its old `setAt`.
void writeBack(base::Database& db, const std::string& sourceId, const std::string& kind,
               const std::vector<Slice>& slices) {
  base::Transaction transaction(db);
  auto remove = db.prepare("DELETE FROM item_tags WHERE source_id = ? AND kind = ? AND item_id = ?");
  auto insert = db.prepare(kUpsert);
  for (auto slice = slices.rbegin(); slice != slices.rend(); ++slice) {
    // Deleting comes first because the edit may have added fields that the old rows do not name
    // and so would not overwrite.
    for (const auto& id : slice->first) remove.bindAll(sourceId, kind, id).run();
    for (const auto& row : slice->second)
      insert.bindAll(row.sourceId, row.kind, row.itemId, row.field, row.value, row.file, row.matchKey, row.setAt).run();
  }
  transaction.commit();
}

}  // namespace

// JSON keeps the type along with the value: the text 12 is stored with quotes and the number 12
// without. A value that is none becomes SQL NULL.
std::optional<std::string> keptValueText(const KeptValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return std::nullopt;
        } else {
          return base::json::dump(base::Json(v));
        }
      },
      value);
}

// Tells two kinds of nothing apart. An empty `KeptValue` is a field kept as having no value, from
// SQL NULL or a JSON null; `nullopt` means that the text does not parse or is an object, and
// `enter` then leaves the field out.
std::optional<KeptValue> keptValueOf(const std::optional<std::string>& text) {
  if (!text) return KeptValue{};
  auto json = base::json::tryParse(*text);
  if (!json) return std::nullopt;
  if (json->is_null()) return KeptValue{};
  if (json->is_string()) return KeptValue{json->get<std::string>()};
  if (json->is_boolean()) return KeptValue{json->get<bool>()};
  // Integers also pass the general number test below, so they are tried first: 1999 comes back as
  // an integer, 0.5 as a double.
  if (json->is_number_integer()) return KeptValue{json->get<std::int64_t>()};
  if (json->is_number()) return KeptValue{json->get<double>()};
  if (json->is_array()) {
    // A mixed list keeps its texts: the other elements have no use as names.
    std::vector<std::string> texts;
    for (const auto& each : *json)
      if (each.is_string()) texts.push_back(each.get<std::string>());
    return KeptValue{std::move(texts)};
  }
  return std::nullopt;
}

KeptTagStore::KeptTagStore(std::unique_ptr<base::Worker> worker, std::shared_ptr<base::Database> db,
                           std::vector<KeptRow> rows)
    : worker_(std::move(worker)), db_(std::move(db)) {
  // Loaded rows get no mark and the version stays 0, so `changedSince(0)` lists just what changed
  // after opening.
  for (const auto& row : rows) enter(row);
}

// Jobs hold their own reference to the connection, so it closes after the last of them.
KeptTagStore::~KeptTagStore() = default;

// Adds the source on first use, with an empty list for each kind. The kind's number is the index
// into an array of three, so a further kind needs a larger array.
KeptTagStore::Items& KeptTagStore::itemsFor(const std::string& sourceId, kz::ItemKind kind) {
  return mirror_[sourceId][static_cast<std::size_t>(kind)];
}

// Looks up without adding the source. The pointer leads into the mirror, so it must not be used
// after an await or a change to the items.
const Kept* KeptTagStore::find(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId) const {
  auto source = mirror_.find(sourceId);
  if (source == mirror_.end()) return nullptr;
  return source->second[static_cast<std::size_t>(kind)].get(itemId);
}

// Gathers the rows of one item into one `Kept`, counting the item at its first row. A row of an
// unknown kind is passed over in memory but stays in the table.
void KeptTagStore::enter(const KeptRow& row) {
  auto kind = kz::enumNamed<kz::ItemKind>(row.kind);
  if (!kind) return;
  auto& items = itemsFor(row.sourceId, *kind);
  auto [at, made] = items.try_emplace(row.itemId);
  if (made) ++count_;
  auto& kept = at->second;
  auto field = kz::enumNamed<kz::MetadataField>(row.field);
  auto value = keptValueOf(row.value);
  if (!field || !value) return;
  kept.values.insert_or_assign(*field, std::move(*value));
  // A row without file or match key does not clear one that an earlier row of the item gave.
  if (row.file) kept.filePath = row.file;
  if (row.matchKey) kept.matchKey = row.matchKey;
}

// `markOrder_` takes an item at its first mark only; later marks just raise its version, so an
// item is listed once however often it changes. Removed items keep their mark, which is how a
// removal gets reported.
void KeptTagStore::mark(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId, std::int64_t at) {
  Mark key{sourceId, kind, itemId};
  auto [found, made] = marks_.insert_or_assign(key, at);
  if (made) markOrder_.push_back(std::move(key));
}

// `count_` falls only when something was erased, so ids without kept values may be passed.
void KeptTagStore::removeItem(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId) {
  if (itemsFor(sourceId, kind).erase(itemId)) --count_;
}

std::optional<Kept> KeptTagStore::kept(const std::string& sourceId, kz::ItemKind kind,
                                       const std::string& itemId) const {
  if (count_ == 0) return std::nullopt;
  if (const auto* found = find(sourceId, kind, itemId)) return *found;
  return std::nullopt;
}

std::vector<std::pair<std::string, Kept>> KeptTagStore::itemsOf(const std::string& sourceId, kz::ItemKind kind) const {
  std::vector<std::pair<std::string, Kept>> out;
  auto source = mirror_.find(sourceId);
  if (source == mirror_.end()) return out;
  for (const auto& [id, kept] : source->second[static_cast<std::size_t>(kind)]) out.emplace_back(id, kept);
  return out;
}

// The comparison is strict: an item marked 5 is listed for a caller who last saw version 4, but
// not for one who saw 5. The order is that of first marks, not of latest changes.
std::vector<KeptItem> KeptTagStore::changedSince(std::int64_t version) const {
  std::vector<KeptItem> out;
  for (const auto& key : markOrder_)
    if (marks_.at(key) > version) out.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
  return out;
}

base::Task<bool> KeptTagStore::update(std::string sourceId, kz::ItemKind kind, std::vector<std::string> itemIds,
                                      std::set<kz::MetadataField> drop, kz::MetadataChanges keep,
                                      std::map<std::string, Identity> identities, bool notify) {
  // `turn` lives until the coroutine ends, so the lock covers the planning, the transaction and
  // the mirror change.
  auto turn = co_await writes_.lock();
  co_return co_await updateLocked(std::move(sourceId), kind, std::move(itemIds), std::move(drop), std::move(keep),
                                  std::move(identities), notify);
}

// The caller must hold `writes_`. `current` serves the planning alone; the memory changes look the
// item up again, since an earlier one in the list may have added or removed it.
base::Task<bool> KeptTagStore::updateLocked(std::string sourceId, kz::ItemKind kind, std::vector<std::string> itemIds,
                                            std::set<kz::MetadataField> drop, kz::MetadataChanges keep,
                                            std::map<std::string, Identity> identities, bool notify) {
  std::vector<Step> steps;
  std::vector<std::function<void()>> memory;
  std::vector<std::string> touched;
  for (const auto& id : itemIds) {
    const Kept* current = find(sourceId, kind, id);
    bool touches = false;
    for (auto field : drop) {
      // Dropping a value that is not kept makes no step. An edit made up of such drops returns
      // false, with the database and the version untouched.
      if (!current || !current->has(field)) continue;
      steps.push_back({Step::drop, id, std::string(kz::nameOf(field)), {}, {}, {}});
      memory.push_back([this, sourceId, kind, id, field] {
        if (auto* kept = itemsFor(sourceId, kind).get(id)) kept->values.erase(field);
      });
      touches = true;
    }
    if (!keep.empty()) {
      touches = true;
      auto given = identities.find(id);
      // A path given with the edit wins, then the one already kept, then none; the match key below
      // follows the same rule.
      auto file = given != identities.end() && given->second.filePath ? given->second.filePath
                  : current                                           ? current->filePath
                                                                      : std::nullopt;
      auto key = given != identities.end() && given->second.matchKey ? given->second.matchKey
                 : current                                           ? current->matchKey
                                                                     : std::nullopt;
      std::vector<std::pair<kz::MetadataField, KeptValue>> stored;
      for (const auto& [field, value] : keep) {
        auto text = keptValueText(value);
        steps.push_back({Step::keep, id, std::string(kz::nameOf(field)), text, file, key});
        // The value goes through its stored text and back, so the mirror holds what a reload would
        // give.
        stored.emplace_back(field, keptValueOf(text).value_or(KeptValue{}));
      }
      // The keep steps carry file and key only to the rows they write. If title and year are kept
      // and a new title arrives with a new path, the year's row would still hold the old path, and
      // the row order at the next load would decide which one counts.
      if (current && (file != current->filePath || key != current->matchKey))
        steps.push_back({Step::identity, id, {}, {}, file, key});
      memory.push_back([this, sourceId, kind, id, stored, file, key] {
        auto [at, made] = itemsFor(sourceId, kind).try_emplace(id);
        if (made) ++count_;
        for (const auto& [field, value] : stored) at->second.values.insert_or_assign(field, value);
        at->second.filePath = file;
        at->second.matchKey = key;
      });
    }
    if (touches) {
      touched.push_back(id);
      // Runs after the drops and keeps of this item. If its one kept value was dropped, the item
      // itself goes and `count_` falls, so `isEmpty` stays right.
      memory.push_back([this, sourceId, kind, id] {
        if (auto* kept = itemsFor(sourceId, kind).get(id); kept && kept->values.empty()) removeItem(sourceId, kind, id);
      });
    }
  }
  if (steps.empty() && touched.empty()) co_return false;
  // A throw here skips everything below, so the mirror, the marks and the version stay as they
  // were.
  co_await worker_->run([db = db_, sourceId, kindName = std::string(kz::nameOf(kind)), steps, setAt = base::wallMs()] {
    runSteps(*db, sourceId, kindName, steps, setAt);
  });
  for (const auto& step : memory) step();
  // Marks carry the version that is about to begin. There is no await from the memory changes to
  // the signal, so UI thread readers do not meet a half-applied edit, and listeners of `changed`
  // already see the new version.
  for (const auto& id : touched) mark(sourceId, kind, id, version_ + 1);
  ++version_;
  if (notify) changed.emit();
  co_return true;
}

base::Task<bool> KeptTagStore::updateInSlices(std::string sourceId, kz::ItemKind kind, std::set<kz::MetadataField> drop,
                                              std::map<std::string, Identity> identities,
                                              std::vector<std::string> itemIds, kz::MetadataChanges keep) {
  // A short edit fits one transaction and needs no putting back.
  if (itemIds.size() <= kSlice)
    co_return co_await update(sourceId, kind, std::move(itemIds), std::move(drop), std::move(keep),
                              std::move(identities));
  const std::string kindName(kz::nameOf(kind));
  std::vector<Slice> written;
  std::exception_ptr failure;
  bool anyChanged = false;
  // 600 items go as 250, 250 and 100. The lock is taken anew for each slice, so other writes can
  // come in between.
  for (std::size_t from = 0; from < itemIds.size() && !failure; from += kSlice) {
    std::vector<std::string> ids(
        itemIds.begin() + static_cast<std::ptrdiff_t>(from),
        itemIds.begin() + static_cast<std::ptrdiff_t>(std::min(from + kSlice, itemIds.size())));
    try {
      // The old rows are read in the same turn as the update, so no other write falls between
      // them. A slice joins `written` only after its update succeeded.
      auto turn = co_await writes_.lock();
      auto before =
          co_await worker_->run([db = db_, sourceId, kindName, ids] { return rowsOf(*db, sourceId, kindName, ids); });
      // The call stands left of `||` so that it runs even when an earlier slice changed something.
      // Listeners are told once, after the last slice.
      anyChanged = co_await updateLocked(sourceId, kind, ids, drop, keep, identities, false) || anyChanged;
      written.emplace_back(std::move(ids), std::move(before));
    } catch (...) {
      failure = std::current_exception();
    }
    // The lock is already released here; the pause lets waiting writers and other UI work run
    // before the next slice.
    if (!failure) co_await base::sleepFor(base::Duration(0));
  }
  if (!failure) {
    if (anyChanged) changed.emit();
    co_return anyChanged;
  }
  // This stands outside the handler because a coroutine cannot await inside a `catch`. With the
  // first slice failed, the list is empty and nothing needs undoing.
  if (!written.empty()) {
    auto turn = co_await writes_.lock();
    std::exception_ptr putBack;
    try {
      co_await worker_->run([db = db_, sourceId, kindName, written] { writeBack(*db, sourceId, kindName, written); });
    } catch (...) {
      putBack = std::current_exception();
    }
    // If putting back fails too, the written slices stand in the table and the mirror alike, and
    // the caller still gets the first error.
    if (putBack) {
      base::log("kept tags could not be put back after a failed edit: {}", base::describe(putBack));
    } else {
      for (const auto& [ids, rows] : written) {
        for (const auto& id : ids) {
          removeItem(sourceId, kind, id);
          // The slices have already raised the version, so a reader may have taken in the edited
          // values; a fresh mark makes it ask again.
          mark(sourceId, kind, id, version_ + 1);
        }
        for (const auto& row : rows) enter(row);
      }
      ++version_;
      changed.emit();
    }
  }
  std::rethrow_exception(failure);
}

// Moves a track's kept values to its new id. It declines when the old id has none or the new one
// already has some, which the primary key could not hold twice. `changed` is not raised; the
// caller learns of the move from the result.
base::Task<bool> KeptTagStore::rekey(std::string sourceId, std::string oldId, std::string newId) {
  auto turn = co_await writes_.lock();
  constexpr auto track = kz::ItemKind::track;
  if (oldId == newId || !find(sourceId, track, oldId) || find(sourceId, track, newId)) co_return false;
  std::exception_ptr failure;
  try {
    co_await worker_->run([db = db_, sourceId, oldId, newId] {
      db->run("UPDATE item_tags SET item_id = ? WHERE source_id = ? AND kind = 'track' AND item_id = ?", newId,
              sourceId, oldId);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    base::log("kept tags could not follow {} to {}: {}", oldId, newId, base::describe(failure));
    co_return false;
  }
  auto& items = itemsFor(sourceId, track);
  // Copied out before the erase, which destroys the original. The lock held since the check above
  // keeps the old id present across the await.
  Kept moved = *items.get(oldId);
  items.erase(oldId);
  items.insert_or_assign(newId, std::move(moved));
  // Both ids are marked: the old one has lost its values and the new one has gained them.
  mark(sourceId, track, oldId, version_ + 1);
  mark(sourceId, track, newId, version_ + 1);
  ++version_;
  co_return true;
}

// The worker comes first because the database is opened on it and later used there; the store then
// takes over both.
base::Task<std::shared_ptr<KeptTagStore>> openKeptTagFile(std::filesystem::path path) {
  auto worker = std::make_unique<base::Worker>("kept tags");
  auto opened = co_await worker->run([path] { return openFile(path); });
  co_return std::make_shared<KeptTagStore>(std::move(worker), std::move(opened.db), std::move(opened.rows));
}

base::Task<std::shared_ptr<KeptTagStore>> keptTagsInMemory() {
  auto worker = std::make_unique<base::Worker>("kept tags");
  auto opened = co_await worker->run([] {
    auto db = std::make_shared<base::Database>(base::Database::inMemory());
    auto rows = loadRows(*db);
    return Opened{std::move(db), std::move(rows)};
  });
  co_return std::make_shared<KeptTagStore>(std::move(worker), std::move(opened.db), std::move(opened.rows));
}

base::Task<std::shared_ptr<KeptTagStore>> openKeptTagStore(std::filesystem::path folder,
                                                           std::function<void(std::exception_ptr)> onError) {
  std::exception_ptr failure;
  try {
    base::ensureFolder(folder);
    co_return co_await openKeptTagFile(folder / "tags.db");
  } catch (...) {
    failure = std::current_exception();
  }
  base::log("the tags kept on this computer could not be opened, so they are kept for this session only: {}",
            base::describe(failure));
  if (onError) onError(failure);
  co_return co_await keptTagsInMemory();
}

base::Task<std::shared_ptr<KeptTagStore>> openKeptTagStore(std::function<void(std::exception_ptr)> onError) {
  std::filesystem::path folder;
  std::exception_ptr failure;
  try {
    folder = base::dataDir();
  } catch (...) {
    failure = std::current_exception();
  }
  // The overload for a folder reports its own failures, so `onError` is called at most once on
  // either path.
  if (!failure) co_return co_await openKeptTagStore(folder, onError);
  base::log("the tags kept on this computer could not be opened, so they are kept for this session only: {}",
            base::describe(failure));
  if (onError) onError(failure);
  co_return co_await keptTagsInMemory();
}

}  // namespace core
