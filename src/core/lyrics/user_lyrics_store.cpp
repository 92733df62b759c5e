/*
 * Keeps the user's lyrics and the sidecar records in memory and mirrors them to one JSON file. The
 * first call that needs the data loads it on a worker, and calls that arrive meanwhile wait for
 * the same load. Changes go through update, which edits the maps at once, waits for a save and
 * undoes its edits when that save fails. Saves form a chain, each step waiting for the one before,
 * while pending_ marks a save that has not yet taken its text and can still be joined.
 */
#include "core/lyrics/user_lyrics_store.hpp"

#include <functional>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/worker.hpp"

namespace core::lyrics {
namespace {

// storeText writes this number as a literal, so the two must change together: parseStore refuses a
// file with another version, and loadStore then moves it aside.
constexpr int kVersion = 1;

using Data = UserLyricsStore::Data;

// The data of the file's text; throws JsonError for a text that is not a store of this version.
Data parseStore(const std::string& text) {
  const base::Json json = base::json::parse(text);
  if (!json.is_object() || base::json::integer(json, "version") != kVersion)
    throw base::JsonError("not a lyrics store of this version");
  Data data;
  if (const auto* lyrics = base::json::object(json, "lyrics")) {
    for (const auto& [id, value] : lyrics->items()) {
      // A malformed entry, or one with an unknown "from" name, is skipped without failing the
      // rest. Since a save writes only what the maps hold, the next save drops it from the file.
      if (!value.is_object()) continue;
      const auto text = base::json::str(value, "text");
      const auto from = base::json::str(value, "from");
      const auto kind = from ? userLyricsFromName(*from) : std::nullopt;
      if (text && kind) data.lyrics.insert_or_assign(id, StoredLyrics{*kind, *text});
    }
  }
  if (const auto* sidecars = base::json::object(json, "sidecars")) {
    for (const auto& [audio, value] : sidecars->items()) {
      if (!value.is_object()) continue;
      const auto path = base::json::str(value, "path");
      const auto print = base::json::str(value, "print");
      if (path && print) data.sidecars.insert_or_assign(audio, SidecarRecord{*path, *print});
    }
  }
  return data;
}

// The JSON text of the data, members in the maps' order.
std::string storeText(const Data& data) {
  std::string out = "{\"version\":1,\"lyrics\":{";
  bool first = true;
  for (const auto& [id, stored] : data.lyrics) {
    if (!first) out += ',';
    first = false;
    out += base::json::dump(base::Json(id)) + ":{\"text\":" + base::json::dump(base::Json(stored.text)) +
           ",\"from\":" + base::json::dump(base::Json(std::string(nameOf(stored.from)))) + "}";
  }
  out += "},\"sidecars\":{";
  first = true;
  for (const auto& [audio, record] : data.sidecars) {
    if (!first) out += ',';
    first = false;
    out += base::json::dump(base::Json(audio)) + ":{\"path\":" + base::json::dump(base::Json(record.path)) +
           ",\"print\":" + base::json::dump(base::Json(record.print)) + "}";
  }
  out += "}}";
  return out;
}

// A missing file gives an empty store. So does one that cannot be parsed, after it is moved aside
// so that the next save does not replace it. Other exceptions pass through to load, which reports
// the store as unreadable.
Data loadStore(const std::filesystem::path& file) {
  const auto bytes = base::readFileIfExists(file);
  if (!bytes) return {};
  try {
    return parseStore(*bytes);
  } catch (const base::JsonError& error) {
    base::log("the kept lyrics in {} cannot be read ({}); starting afresh", base::displayPath(file), error.what());
    base::moveAside(file);
    return {};
  }
}

// Sets or removes an entry; gives how to undo it, or nothing when the entry already holds the value.
template <class V>
std::function<void()> change(base::OrderedMap<std::string, V>& map, const std::string& key,
                             const std::optional<V>& value) {
  const V* held = map.get(key);
  std::optional<V> old = held ? std::optional(*held) : std::nullopt;
  if (old == value) return {};
  if (value) {
    map.insert_or_assign(key, *value);
  } else {
    map.erase(key);
  }
  // The undo refers to the map itself, so it must run while the store's data is alive; the key and
  // old value are copies. After a change from x to y it puts x back, and a key that was new is
  // erased.
  return [&map, key, old] {
    if (old) {
      map.insert_or_assign(key, *old);
    } else {
      map.erase(key);
    }
  };
}

}  // namespace

std::string_view nameOf(UserLyricsFrom from) { return from == UserLyricsFrom::file ? "file" : "pasted"; }

std::optional<UserLyricsFrom> userLyricsFromName(std::string_view name) {
  if (name == "file") return UserLyricsFrom::file;
  if (name == "pasted") return UserLyricsFrom::pasted;
  return std::nullopt;
}

// The JSON quoting keeps the three texts apart: "ab", "c" and "a", "bc" would be the same string
// if simply joined, but give different ids here.
std::string UserKey::id() const { return base::json::dump(base::Json::array({source, raw, mediaKey})); }

std::string fingerprintOf(std::string_view bytes) {
  return std::to_string(bytes.size()) + ":" + base::digestHex(base::DigestKind::sha256, bytes);
}

std::filesystem::path UserLyricsStore::file() const { return support_ / "lyrics" / "user.json"; }

base::Task<> UserLyricsStore::loaded() {
  if (data_) co_return;
  if (!loading_) loading_ = load();
  // The task is copied because load clears loading_ before it ends, while callers still wait on
  // it.
  const base::Task<> loading = *loading_;
  co_await loading;
}

base::Task<> UserLyricsStore::load() {
  std::optional<Data> data;
  try {
    data = co_await base::runInWorker([file = file()] { return loadStore(file); });
  } catch (const std::exception& error) {
    base::log("the kept lyrics cannot be read: {}", error.what());
  }
  // Cleared on failure too, so that the next call of loaded starts a new attempt instead of
  // meeting the old error.
  loading_.reset();
  loadFailed_ = !data;
  if (!data) throw UserLyricsStoreException(true);
  if (!data_) data_ = std::move(*data);
}

base::Task<std::optional<StoredLyrics>> UserLyricsStore::read(UserKey key) {
  try {
    co_await loaded();
  } catch (const UserLyricsStoreException&) {
    co_return std::nullopt;
  }
  const auto* stored = data_->lyrics.get(key.id());
  co_return stored ? std::optional(*stored) : std::nullopt;
}

base::Task<std::optional<SidecarRecord>> UserLyricsStore::sidecar(std::string audio) {
  try {
    co_await loaded();
  } catch (const UserLyricsStoreException&) {
    co_return std::nullopt;
  }
  const auto* record = data_->sidecars.get(audio);
  co_return record ? std::optional(*record) : std::nullopt;
}

base::Task<std::vector<std::string>> UserLyricsStore::audioFor(std::string path) {
  std::vector<std::string> audio;
  try {
    co_await loaded();
  } catch (const UserLyricsStoreException&) {
    co_return audio;
  }
  for (const auto& [file, record] : data_->sidecars)
    if (record.path == path) audio.push_back(file);
  co_return audio;
}

base::Task<> UserLyricsStore::write(UserKey key, std::string text, UserLyricsFrom from) {
  co_await update({{std::move(key), StoredLyrics{from, std::move(text)}}});
}

base::Task<bool> UserLyricsStore::remove(UserKey key) {
  // A failed load is thrown to the caller here, unlike in read, so false means that no lyrics were
  // stored.
  co_await loaded();
  if (!data_->lyrics.contains(key.id())) co_return false;
  co_await update({{std::move(key), std::nullopt}});
  co_return true;
}

base::Task<> UserLyricsStore::setSidecar(std::string audio) { co_await update({}, {{std::move(audio), std::nullopt}}); }

base::Task<> UserLyricsStore::update(LyricsChanges lyrics, SidecarChanges sidecars) {
  co_await loaded();
  std::vector<std::function<void()>> undo;
  for (const auto& [key, value] : lyrics)
    if (auto back = change(data_->lyrics, key.id(), value)) undo.push_back(std::move(back));
  for (const auto& [audio, value] : sidecars)
    if (auto back = change(data_->sidecars, audio, value)) undo.push_back(std::move(back));
  if (undo.empty()) co_return;
  try {
    co_await saved();
  } catch (const UserLyricsStoreException&) {
    // Newest first, because one call may change a key twice: after x to y to z, the undos restore
    // y and then x, while the other order would end at y.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
    throw;
  }
}

base::Task<> UserLyricsStore::saved() {
  if (pending_) {
    const base::Task<> joined = pending_->task();
    co_await joined;
    co_return;
  }
  const base::Completer<> pending;
  pending_ = pending;
  const base::Task<> done = pending.task();
  chain_ = saveStep(chain_, pending);
  co_await done;
}

base::Task<> UserLyricsStore::saveStep(base::Task<> previous, base::Completer<> done) {
  try {
    // An earlier save that failed must not stop this one; only its end matters, so that two writes
    // never overlap.
    co_await previous;
  } catch (...) {
  }
  // Start on a later turn of the loop, so that changes made in this one share the save.
  const base::Completer<> turn;
  base::post([turn] { turn.complete(); });
  co_await turn.task();
  // There is no wait between this reset and storeText, so a change is either in this text or finds
  // pending_ empty and queues another save.
  pending_.reset();
  const std::string text = storeText(*data_);
  ++saves_;
  try {
    co_await base::runInWorker([file = file(), text] { base::writeFileAtomic(file, text); });
    done.complete();
  } catch (const std::exception& error) {
    base::log("the kept lyrics cannot be saved: {}", error.what());
    done.fail(std::make_exception_ptr(UserLyricsStoreException(false)));
  }
}

}  // namespace core::lyrics
