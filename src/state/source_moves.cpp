/*
 * Moves data kept under old source ids to new ones, in two phases. settleSubsonicIds and
 * settleKzServerIds work out old-to-new pairs from the saved servers; moveSources then applies
 * such pairs to the files on a worker, to the preferences, and last to the saved servers. The
 * server list goes last because the pairs are derived from the ids still saved there, so an
 * interrupted run finds the same work again. movedText and movedKey rewrite single values and
 * keys, and answer none when there is nothing to move.
 */
#include "state/source_moves.hpp"

#include <algorithm>
#include <set>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/sqlite.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "base/worker.hpp"
#include "core/artists_index_store.hpp"
#include "state/app_settings.hpp"

namespace state {

namespace fs = std::filesystem;

namespace {

const std::string* newIdOf(const SourceMoves& moves, const std::string& oldId) {
  for (const auto& [from, to] : moves)
    if (from == oldId) return &to;
  return nullptr;
}

// The first move recorded for an old id wins, so two servers sharing an old id cannot give it two
// targets.
void addMove(SourceMoves& moves, std::string from, std::string to) {
  if (!newIdOf(moves, from)) moves.emplace_back(std::move(from), std::move(to));
}

bool isKey(const std::string& text) {
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// Walks a decoded value, replacing strings by their moves; true when anything changed.
bool moveWithin(base::Json& value, const SourceMoves& moves) {
  // Strings go back through movedText, which calls this function in turn, so JSON held as text
  // inside JSON is rewritten too.
  if (value.is_string()) {
    if (auto moved = movedText(value.get<std::string>(), moves)) {
      value = *moved;
      return true;
    }
    return false;
  }
  bool changed = false;
  if (value.is_array()) {
    // The call stands before the ||; the other way round, the elements after the first changed one
    // would be skipped.
    for (auto& element : value) changed = moveWithin(element, moves) || changed;
  } else if (value.is_object()) {
    // Keys can be old ids too and cannot be renamed in place, so the object is built anew and
    // replaces the value only if something changed.
    base::Json rebuilt = base::Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      auto newKey = movedText(key, moves);
      changed = changed || newKey.has_value();
      auto copy = it.value();
      changed = moveWithin(copy, moves) || changed;
      rebuilt[newKey.value_or(key)] = std::move(copy);
    }
    if (changed) value = std::move(rebuilt);
  }
  return changed;
}

void moveDatabase(const fs::path& file, const SourceMoves& moves) {
  if (!fs::exists(file)) return;
  auto db = base::Database::open(file, {.create = false});
  db.exec("PRAGMA busy_timeout=5000");
  // The names are gathered first and the statement ends with its scope, so no read of the schema
  // is open during the updates.
  std::vector<std::string> tables;
  {
    auto list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (list.step()) tables.push_back(list.columnText(0));
  }
  for (const auto& table : tables) {
    // Table names come from the database itself; quoting keeps any name a name.
    const auto quoted = "\"" + base::text::replaceAll(table, "\"", "\"\"") + "\"";
    bool hasSourceId = false;
    {
      // Column 1 of a table_info row is the column's name.
      auto columns = db.prepare("PRAGMA table_info(" + quoted + ")");
      while (columns.step()) hasSourceId = hasSourceId || columns.columnText(1) == "source_id";
    }
    if (!hasSourceId) continue;
    for (const auto& [from, to] : moves) {
      // With OR IGNORE, a row whose new id would break a uniqueness rule stays under its old id
      // instead of failing the statement.
      auto update = db.prepare("UPDATE OR IGNORE " + quoted + " SET source_id = ? WHERE source_id = ?");
      update.bind(1, to).bind(2, from);
      update.run();
    }
  }
}

void moveJsonFile(const fs::path& file, const SourceMoves& moves) {
  const auto text = base::readFileIfExists(file);
  if (!text) return;
  if (auto moved = movedText(*text, moves)) base::writeFileAtomic(file, *moved);
}

void moveFolder(const fs::path& from, const fs::path& to) {
  // symlink_status does not follow links, so a link to a folder is left alone, as is a missing
  // folder.
  if (!fs::is_directory(fs::symlink_status(from))) return;
  if (!fs::exists(to)) {
    fs::create_directories(to.parent_path());
    fs::rename(from, to);
    return;
  }
  // Both folders exist: regular files are moved one by one, and a file already in the target wins
  // over its namesake, which stays in the old folder.
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    const auto target = to / entry.path().filename();
    if (!fs::exists(fs::symlink_status(target))) fs::rename(entry.path(), target);
  }
}

/// An artists index names its source in its first line, and is read only under that name: the moved file names the
/// new id. It is written whole before the old one goes, so a move cut short is finished by the next.
void moveIndexFile(const fs::path& from, const fs::path& to, const std::string& newId) {
  if (!fs::exists(from)) return;
  if (!fs::exists(to)) {
    auto text = base::readFile(from);
    // Without a line break find gives npos, and the minimum makes the whole text the header.
    // Otherwise the break stays with the rest and is written back after the new header.
    const auto end = std::min(text.find('\n'), text.size());
    auto header = base::json::tryParse(std::string_view(text).substr(0, end));
    // An unreadable header leaves the old file where it is, and the other moves go on.
    if (!header || !header->is_object()) {
      base::log("an artists index could not be moved to {}: its header does not read", newId);
      return;
    }
    (*header)["sourceId"] = newId;
    base::writeFileAtomic(to, base::json::dump(*header) + text.substr(end));
  }
  fs::remove(from);
}

void moveFiles(const SourceMoves& moves, const fs::path& support) {
  moveDatabase(support / "tags.db", moves);
  moveDatabase(support / "file_tags.db", moves);
  moveJsonFile(support / "lyrics" / "user.json", moves);
  moveJsonFile(support / "lyrics" / "online.json", moves);
  for (const auto& [from, to] : moves) {
    for (const char* kind : {"artist-photos", "backgrounds"})
      moveFolder(support / "artwork" / kind / safeSourceName(from), support / "artwork" / kind / safeSourceName(to));
    const auto index = support / "artists-index";
    moveIndexFile(index / core::ArtistsIndexStore::fileName(from), index / core::ArtistsIndexStore::fileName(to), to);
  }
}

}  // namespace

// Works byte by byte, so the length stays the same: "subsonic:ab:eve" becomes "subsonic_ab_eve".
std::string safeSourceName(const std::string& sourceId) {
  std::string out = sourceId;
  for (auto& c : out) {
    const bool safe =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!safe) c = '_';
  }
  return out;
}

// A missing server id counts as owed; with one, a missing source id or user means there is nothing
// to compare. The id format must match the one subsonicMoves builds.
bool owesMove(const SavedServer& server) {
  if (!server.serverId) return true;
  return server.sourceId && server.user && *server.sourceId != "subsonic:" + *server.serverId + ":" + *server.user;
}

SourceMoves subsonicMoves(const AppSettings& settings) {
  SourceMoves moves;
  for (const auto& server : settings.servers()) {
    if (server.kind != "subsonic" || !server.serverId || !server.user || !server.sourceId) continue;
    auto next = "subsonic:" + *server.serverId + ":" + *server.user;
    if (next != *server.sourceId) addMove(moves, *server.sourceId, std::move(next));
  }
  return moves;
}

// The made ids are saved before the moves are answered. Otherwise a later start would draw another
// random id, and data already moved would sit under an id that nothing names.
base::Task<SourceMoves> settleSubsonicIds(std::shared_ptr<AppSettings> settings) {
  auto servers = settings->servers();
  bool changed = false;
  for (auto& server : servers) {
    if (server.kind != "subsonic" || server.serverId) continue;
    const auto& remembered = settings->madeServerIds();
    const auto found = remembered.find(server.id);
    server.serverId = found != remembered.end() ? found->second : base::randomUuid();
    changed = true;
  }
  if (changed) co_await settings->setServers(std::move(servers));
  co_return subsonicMoves(*settings);
}

base::Task<SourceMoves> settleKzServerIds(std::shared_ptr<AppSettings> settings, SecretReader readSecret) {
  SourceMoves moves;
  // A copy: the saved list is replaced whole while a secret is read (another copy's write, a sign-in).
  const auto servers = settings->servers();
  for (const auto& server : servers) {
    if (server.kind != "kzserver" || !server.sourceId) continue;
    std::optional<std::string> secret;
    try {
      secret = co_await readSecret("server." + server.tag);
    } catch (const base::Cancelled&) {
      // Cancellation ends the whole task, while another failed read skips just this server.
      throw;
    } catch (const std::exception& error) {
      base::log("own server secret not read for its id: {}", error.what());
      continue;
    }
    if (!secret) continue;
    const auto json = base::json::tryParse(*secret);
    if (!json || !json->is_object()) continue;
    const auto key = base::json::str(*json, "key");
    // Only a key of exactly 64 digits, 0-9 or lower-case a-f, forms an id; with anything else the
    // server keeps its old one.
    if (!key || !isKey(*key)) continue;
    auto next = "kzserver:" + *key;
    if (next != *server.sourceId) addMove(moves, *server.sourceId, std::move(next));
  }
  const auto& preferences = settings->preferences();
  // These entries are dropped rather than moved. Left in place, they would match movedKey and be
  // carried over to the new id by movePreferences.
  for (const auto& key : preferences->keys()) {
    if (!key.starts_with("kzserver.state.given.")) continue;
    for (const auto& [from, to] : moves)
      if (key.ends_with("." + from)) {
        co_await preferences->remove(key);
        break;
      }
  }
  co_return moves;
}

std::optional<std::string> movedText(const std::string& text, const SourceMoves& moves) {
  if (const auto* next = newIdOf(moves, text)) return *next;
  // A cheap search first: a text that contains no old id is not parsed at all.
  if (std::ranges::none_of(moves, [&](const auto& move) { return text.find(move.first) != std::string::npos; }))
    return std::nullopt;
  auto json = base::json::tryParse(text);
  if (!json) return std::nullopt;
  // A text that names an old id only inside a longer string ends here as unchanged, so it is not
  // written back in another JSON layout.
  if (!moveWithin(*json, moves)) return std::nullopt;
  return base::json::dump(*json);
}

// Longer ids go first because an id may contain dots: with moves for "a" and "a.b", the key
// "x.a.b" must match "a.b", not stop at ".a". Ids of equal length keep the order of the moves.
std::optional<std::string> movedKey(const std::string& key, const SourceMoves& moves) {
  std::vector<std::size_t> longestFirst(moves.size());
  for (std::size_t i = 0; i < longestFirst.size(); ++i) longestFirst[i] = i;
  std::sort(longestFirst.begin(), longestFirst.end(), [&](std::size_t a, std::size_t b) {
    const auto la = moves[a].first.size(), lb = moves[b].first.size();
    return la != lb ? la > lb : a < b;
  });
  for (const auto place : longestFirst) {
    const auto* move = &moves[place];
    const auto segment = "." + move->first;
    const auto at = key.find(segment);
    if (at == std::string::npos) continue;
    const auto end = at + segment.size();
    // The id must end at a dot or at the key's end. For "s1" to "s2", "smart.rules.s1.7" matches
    // at 11 and ends at 14, giving "smart.rules.s2.7", while "smart.rules.s10" is passed over.
    if (end != key.size() && key[end] != '.') continue;
    return key.substr(0, at + 1) + move->second + key.substr(end);
  }
  return std::nullopt;
}

base::Task<> movePreferences(std::shared_ptr<base::Preferences> preferences, SourceMoves moves) {
  for (const auto& key : preferences->keys()) {
    // The saved servers are left to moveSources, which changes them after everything else.
    if (key == "servers" || key.starts_with("servers.")) continue;
    const auto* value = preferences->get(key);
    if (!value) continue;
    const auto newKey = movedKey(key, moves);
    std::optional<base::PrefValue> newValue;
    if (const auto* text = std::get_if<std::string>(value)) {
      if (auto moved = movedText(*text, moves)) newValue = std::move(*moved);
    } else if (const auto* list = std::get_if<std::vector<std::string>>(value)) {
      auto movedList = *list;
      bool changed = false;
      for (auto& element : movedList)
        if (auto moved = movedText(element, moves)) {
          element = std::move(*moved);
          changed = true;
        }
      if (changed) newValue = std::move(movedList);
    }
    if (!newKey && !newValue) continue;
    // The new key is written before the old one is removed, so a stop in between leaves a
    // duplicate that the next run clears, not a lost value.
    co_await preferences->set(newKey.value_or(key), newValue ? *newValue : *value);
    if (newKey) co_await preferences->remove(key);
  }
}

base::Task<> moveSources(SourceMoves moves, std::shared_ptr<AppSettings> settings, fs::path supportDir) {
  if (moves.empty()) co_return;
  // A failure in the file work is thrown here, before the preferences or servers are touched, so
  // the old ids remain to derive the moves from again.
  co_await base::runInWorker([moves, supportDir] {
    moveFiles(moves, supportDir);
    return true;
  });
  co_await movePreferences(settings->preferences(), moves);
  // Read after the waits above, so changes made to the list meanwhile are not overwritten by an
  // older copy.
  auto servers = settings->servers();
  bool changed = false;
  for (auto& server : servers)
    if (server.sourceId)
      if (const auto* next = newIdOf(moves, *server.sourceId)) {
        server.sourceId = *next;
        changed = true;
      }
  if (changed) co_await settings->setServers(std::move(servers));
}

}  // namespace state
