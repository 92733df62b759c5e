/*
 * Turns the preference values into a list of servers and back, and merges one copy's edits into a
 * list that may have changed since that copy read it. The merge is three-way: the list the copy
 * started from, the list it wants and the stored list, tied together by tag. Data goes through
 * read, applyChange and writeTo in that order. Both read and applyChange copy the tags and made
 * ids of the listed servers into the maps, where the entries of removed servers stay behind.
 */
#include "state/server_list.hpp"

#include <algorithm>
#include <iterator>

#include "base/json.hpp"
#include "base/log.hpp"
#include "state/stored_values.hpp"

namespace state {

namespace {

std::optional<std::string> textOf(const base::PrefValues& values, const std::string& key) {
  auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  // A value of another type is treated like a missing key.
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

/// A field this copy changed takes its new value; one it left alone keeps what is stored.
template <class T>
void takeChanged(const T& before, const T& wanted, T& stored) {
  // The test is against what this copy started from, not against what is stored: with "A" before,
  // "A" wanted and "B" stored, "B" stays; with "C" wanted, "C" replaces it.
  if (wanted != before) stored = wanted;
}

/// The same, entry by entry, for a map or a set: another copy's entries stay beside this one's.
template <class K, class V>
void takeEntries(const std::map<K, V>& before, const std::map<K, V>& wanted, std::map<K, V>& stored) {
  // A key goes only when this copy had it and dropped it: {a, b} before, {b} wanted and {a, b, c}
  // stored leave {b, c}.
  for (const auto& [key, value] : before)
    if (!wanted.contains(key)) stored.erase(key);
  // An entry this copy left alone is not written, so one that was erased from the stored map
  // meanwhile does not come back.
  for (const auto& [key, value] : wanted)
    if (auto was = before.find(key); was == before.end() || was->second != value) stored[key] = value;
}

template <class K>
void takeEntries(const std::set<K>& before, const std::set<K>& wanted, std::set<K>& stored) {
  for (const auto& key : before)
    if (!wanted.contains(key)) stored.erase(key);
  for (const auto& key : wanted)
    if (!before.contains(key)) stored.insert(key);
}

}  // namespace

// The tag is left out because the records were matched by it. A field added to SavedServer needs
// its line here, or a change to it is lost in the merge.
void takeChanges(const SavedServer& before, const SavedServer& wanted, SavedServer& stored) {
  takeChanged(before.id, wanted.id, stored.id);
  takeChanged(before.kind, wanted.kind, stored.kind);
  takeChanged(before.name, wanted.name, stored.name);
  takeChanged(before.label, wanted.label, stored.label);
  takeChanged(before.url, wanted.url, stored.url);
  takeChanged(before.user, wanted.user, stored.user);
  takeChanged(before.userId, wanted.userId, stored.userId);
  takeChanged(before.sourceId, wanted.sourceId, stored.sourceId);
  takeChanged(before.serverId, wanted.serverId, stored.serverId);
  takeChanged(before.readFileTags, wanted.readFileTags, stored.readFileTags);
  takeEntries(before.libraryNames, wanted.libraryNames, stored.libraryNames);
  takeEntries(before.librariesOff, wanted.librariesOff, stored.librariesOff);
}

namespace {

// The pointer leads into the given vector and holds only while that vector is unchanged;
// applyChange uses it on the lists of the change, which are const.
const SavedServer* withTag(const std::vector<SavedServer>& servers, const std::string& tag) {
  for (const auto& server : servers)
    if (server.tag == tag) return &server;
  return nullptr;
}

// An insert or erase makes the iterator invalid, so applyChange looks the tag up again for each
// step.
std::vector<SavedServer>::iterator findTag(std::vector<SavedServer>& servers, const std::string& tag) {
  return std::find_if(servers.begin(), servers.end(), [&](const SavedServer& s) { return s.tag == tag; });
}

}  // namespace

const std::vector<std::string>& serverKeys() {
  static const std::vector<std::string> keys = {"servers", "servers.added", "servers.tags", "servers.madeIds",
                                                "servers.bad"};
  return keys;
}

StoredServers StoredServers::read(const base::PrefValues& values) {
  StoredServers out;
  // This records that the key is there, not that it could be read, so writeTo also replaces a
  // damaged list.
  out.saved = values.contains("servers");
  if (out.saved) {
    const auto text = textOf(values, "servers");
    auto parsed = text ? base::json::tryParse(*text) : std::nullopt;
    if (parsed && parsed->is_array()) {
      // One damaged element costs only itself, never the other servers.
      for (const auto& element : *parsed) {
        if (auto server = SavedServer::fromJson(element)) {
          out.servers.push_back(std::move(*server));
        } else {
          base::log("a saved server could not be read and is left out: {}", base::json::dump(element));
        }
      }
    } else {
      out.unread = text.value_or("");
      base::log("the saved servers could not be read; they are kept aside when the list is next saved");
    }
  }
  auto added = values.find("servers.added");
  const auto* count = added != values.end() ? std::get_if<std::int64_t>(&added->second) : nullptr;
  // Without a usable count the number of servers read stands in: three servers give 3.
  out.added = count ? *count : static_cast<std::int64_t>(out.servers.size());
  out.tags = textMapOf(textOf(values, "servers.tags"));
  out.madeIds = textMapOf(textOf(values, "servers.madeIds"));
  // For a listed server its own record wins over the remembered maps.
  for (const auto& server : out.servers) {
    out.tags[server.id] = server.tag;
    if (server.serverId) out.madeIds[server.id] = *server.serverId;
  }
  return out;
}

void StoredServers::writeTo(base::PrefValues& values) const {
  // A list is written only once there is one (the move of old settings waits until it is).
  if (saved) {
    if (unread) values.insert_or_assign("servers.bad", *unread);
    base::Json list = base::Json::array();
    for (const auto& server : servers) list.push_back(server.toJson());
    values.insert_or_assign("servers", base::json::dump(list));
  }
  values.insert_or_assign("servers.added", added);
  values.insert_or_assign("servers.tags", mapText(tags));
  // An empty map writes nothing and leaves a "servers.madeIds" already in `values` as it is.
  if (!madeIds.empty()) values.insert_or_assign("servers.madeIds", mapText(madeIds));
}

StoredServers applyChange(StoredServers stored, const ServerListChange& change) {
  auto& list = stored.servers;
  // A stored server that is in neither list of the change is not touched here.
  for (const auto& server : change.before)
    if (!withTag(change.wanted, server.tag))
      if (auto gone = findTag(list, server.tag); gone != list.end()) list.erase(gone);
  // Going in order lets a server just inserted be the anchor of the next: [s] before, [s, s2, s3]
  // wanted and [s, s9] stored give [s, s2, s3, s9]. Servers already stored keep their stored
  // order.
  for (auto wanted = change.wanted.begin(); wanted != change.wanted.end(); ++wanted) {
    if (const auto* before = withTag(change.before, wanted->tag)) {
      if (auto kept = findTag(list, wanted->tag); kept != list.end() && !(*before == *wanted))
        takeChanges(*before, *wanted, *kept);
    } else if (auto same = findTag(list, wanted->tag); same != list.end()) {
      *same = *wanted;
    } else if (wanted != change.wanted.begin()) {
      // After the server it follows here (at the end when that one is gone).
      auto after = findTag(list, std::prev(wanted)->tag);
      list.insert(after == list.end() ? list.end() : after + 1, *wanted);
    } else {
      // First here: before the first of the servers after it that is stored, else at the end.
      auto at = list.end();
      // With [s] before, [s2, s] wanted and [s9, s] stored, s2 lands before s: [s9, s2, s].
      for (auto next = std::next(wanted); next != change.wanted.end() && at == list.end(); ++next)
        at = findTag(list, next->tag);
      list.insert(at, *wanted);
    }
  }
  // Set even when the list ends up empty, so that writeTo stores the empty list.
  stored.saved = true;
  // A copy with an older count cannot lower it: 5 stored and 3 in the change stay 5.
  stored.added = std::max(stored.added, change.added.value_or(0));
  for (const auto& server : list) {
    stored.tags[server.id] = server.tag;
    if (server.serverId) stored.madeIds[server.id] = *server.serverId;
  }
  return stored;
}

}  // namespace state
