/*
 * Reads and edits playlists, giving each entry a shown id that callers can keep using while the
 * server's own entry ids change. Reading, adding, removing and moving take turns per playlist
 * through serially and share playlistEntries_, the last list known for each playlist. A remove or
 * move goes through change: read the list, plan the result, send one request, then let settle read
 * until the server shows that result. Where one request can't do it, or the list came out wrong,
 * rewrite puts the wanted tracks in place, by replaceEntries or clearAndAdd depending on the kind
 * of entry ids.
 */
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/jellyfin/pager.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using Entry = JellyfinBackend::Entry;

// Adds and deletes carry their ids in the query, so this bounds its length.
constexpr std::size_t kIdsPerRequest = 100;
// Ten reads with nine pauses between them, so settle sleeps at most 1.35 seconds on top of the
// requests themselves.
constexpr int kSettleReads = 10;
constexpr auto kSettlePause = std::chrono::milliseconds(150);
constexpr auto kRetryPause = std::chrono::milliseconds(500);
// Rounds of deleting. One more read follows the last round in both replaceEntries and clearAndAdd,
// so its effect is still seen.
constexpr int kClearRounds = 3;

// Falls back to the track's id when the server gives no entry id, in which case two entries of one
// track share the same id. Empty when the item has neither.
std::string entryIdOf(const Json& item) {
  if (auto id = remote::idText(remote::member(item, "PlaylistItemId"))) return *id;
  return remote::idText(remote::member(item, "Id")).value_or("");
}

std::string trackIdOf(const Json& item) { return remote::idText(remote::member(item, "Id")).value_or(""); }

std::string itemsPath(const std::string& playlistId) {
  return fmt::format("Playlists/{}/Items", base::uri::escape(playlistId));
}

// Compares track ids by position and ignores entry ids, so a list still matches after the server
// has given its entries new ids.
bool sameTracks(const std::vector<Entry>& entries, const std::vector<Json>& items) {
  if (entries.size() != items.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].trackId != trackIdOf(items[i])) return false;
  return true;
}

// Makes shown ids unique within the list: an entry id that occurs once is shown as it is, a
// repeated one gets its position appended. Entry ids a, b, a are shown as a~0, b, a~2.
std::vector<Entry> entriesFrom(const std::vector<Json>& items) {
  std::map<std::string, int> counts;
  for (const auto& item : items) ++counts[entryIdOf(item)];
  std::vector<Entry> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto entryId = entryIdOf(items[i]);
    const auto shown = counts[entryId] == 1 ? entryId : fmt::format("{}~{}", entryId, i);
    out.push_back({shown, entryId, trackIdOf(items[i])});
  }
  return out;
}

/// Whether the server's list looks like a reordering, or a removal of one entry, of the earlier list.
bool astray(const std::vector<Entry>& before, const std::vector<Json>& now) {
  // Adding one to now avoids subtracting from before, whose unsigned size would wrap around when
  // it is empty.
  if (now.size() != before.size() && now.size() + 1 != before.size()) return false;
  // Counts how often each track may still appear. With A, A, B before, the list A, B, A uses up
  // the counts exactly, while A, B, B takes B to -1 and fails, as does a track that wasn't there.
  std::map<std::string, int> left;
  for (const auto& entry : before) ++left[entry.trackId];
  for (const auto& item : now)
    if (--left[trackIdOf(item)] < 0) return false;
  return true;
}

// Position of the entry a caller means, or -1. The exact shown id wins; failing that, the part
// before the first ~ is tried as an entry id.
int find(const std::vector<Entry>& entries, const std::string& itemId) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].shownId == itemId) return static_cast<int>(i);
  const auto plain = itemId.substr(0, itemId.find('~'));
  int found = -1;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].entryId == plain) {
      // Two entries with this id leave it open which one is meant, so neither is picked.
      if (found >= 0) return -1;
      found = static_cast<int>(i);
    }
  return found;
}

std::vector<std::string> trackIdsOf(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) out.push_back(entry.trackId);
  return out;
}

/// Whether the items are the first tracks of `trackIds`, in order.
bool startsWith(const std::vector<std::string>& trackIds, const std::vector<Json>& items) {
  // An empty list passes as a start of any list. The retries below rely on that: when nothing was
  // added, all of the wanted tracks are sent.
  if (items.size() > trackIds.size()) return false;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (trackIdOf(items[i]) != trackIds[i]) return false;
  return true;
}

/// Whether every entry carries an id of its own, apart from its track's: only then can old entries be deleted by id
/// while new entries of the same tracks stay.
bool ownEntryIds(const std::vector<Json>& items) {
  // An empty playlist passes too, so rewrite fills it through replaceEntries with no old entries
  // to delete.
  std::set<std::string> seen;
  for (const auto& item : items) {
    const auto id = remote::idText(remote::member(item, "PlaylistItemId"));
    if (!id || *id == trackIdOf(item) || !seen.insert(*id).second) return false;
  }
  return true;
}

/// The items whose entry ids are among `ids` (`among`), or not.
std::vector<Json> entriesAmong(const std::set<std::string>& ids, const std::vector<Json>& items, bool among = true) {
  std::vector<Json> out;
  for (const auto& item : items)
    if (ids.contains(entryIdOf(item)) == among) out.push_back(item);
  return out;
}

/// The entry ids of the items, each once, in order of first appearance.
std::vector<std::string> distinctEntryIds(const std::vector<Json>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    const auto id = entryIdOf(item);
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

// One batch as a comma-separated text, starting at index from: with 250 ids and from at 200 it
// holds the last 50.
std::string joined(const std::vector<std::string>& ids, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < std::min(ids.size(), from + kIdsPerRequest); ++i)
    out += (out.empty() ? "" : ",") + ids[i];
  return out;
}

}  // namespace

/// What one remove or move wants: the list afterwards, and the one request that makes it.
struct JellyfinBackend::Plan {
  // Also what settle waits for and what a rewrite is made from, so it must be the complete list.
  std::vector<Entry> wanted;
  // The server's id of the entry concerned, not the shown one. change counts how many entries
  // carry it before using the request.
  std::string entryId;
  std::string method;
  std::string path;
  base::QueryParams query;
};

// Keeps the shown ids handed out earlier as long as the tracks are the same in the same order, but
// takes the entry ids fresh from the server. Once the tracks differ, old names can't be matched to
// positions and entriesFrom names everything anew.
std::vector<Entry> JellyfinBackend::pair(const std::string& playlistId, const std::vector<Json>& items) const {
  const auto cached = playlistEntries_.find(playlistId);
  if (cached == playlistEntries_.end() || !sameTracks(cached->second, items)) return entriesFrom(items);
  std::vector<Entry> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto entryId = entryIdOf(items[i]);
    const auto& old = cached->second[i];
    out.push_back({old.shownId ? old.shownId : fmt::format("+{}~{}", entryId, i), entryId, old.trackId});
  }
  return out;
}

std::shared_ptr<base::FifoLock> JellyfinBackend::chainOf(const std::string& playlistId) {
  auto& chain = chains_[playlistId];
  if (!chain) chain = std::make_shared<base::FifoLock>();
  return chain;
}

// The turn is held until this coroutine ends, also when the operation throws. The members run
// under it, such as change, settle and rewrite, count on that turn and take none themselves.
base::Task<> JellyfinBackend::serially(std::string playlistId, std::function<base::Task<>()> operation) {
  const auto chain = chainOf(playlistId);
  auto turn = co_await chain->lock();
  co_await operation();
}

base::Task<std::vector<Json>> JellyfinBackend::playlistEntries(std::string playlistId) {
  co_return co_await items(itemsPath(playlistId), bare());
}

base::Task<kz::PlaylistList> JellyfinBackend::playlists() {
  const auto found = co_await items("Items", {{"UserId", userId_},
                                              {"IncludeItemTypes", "Playlist"},
                                              {"Recursive", "true"},
                                              {"SortBy", "SortName"},
                                              {"Fields", "ChildCount,Overview"}});
  std::vector<kz::Playlist> out;
  // An item without a MediaType is kept; only those marked as Video are left out.
  for (const auto& item : found)
    if (base::json::str(item, "MediaType") != "Video") out.push_back(playlistFrom(item));
  co_return out;
}

base::Task<kz::PlaylistItemList> JellyfinBackend::playlistItems(std::string playlistId) {
  // The operation returns nothing, so the list comes back through this shared object, which the
  // lambda holds as well.
  auto out = std::make_shared<kz::PlaylistItemList>();
  // The operation holds only a weak reference, and if the source is gone when its turn comes, it
  // ends as cancelled. The other serial operations do the same.
  std::weak_ptr<JellyfinBackend> weak = std::static_pointer_cast<JellyfinBackend>(shared_from_this());
  co_await serially(playlistId, [weak, playlistId, out]() -> base::Task<> {
    const auto self = weak.lock();
    if (!self) throw base::Cancelled();
    return self->fillItems(playlistId, out);
  });
  co_return *out;
}

base::Task<> JellyfinBackend::fillItems(std::string playlistId, std::shared_ptr<kz::PlaylistItemList> out) {
  const auto found =
      co_await items(itemsPath(playlistId), {{"UserId", userId_}, {"Fields", trackFields(emby()) + ",People"}});
  auto entries = pair(playlistId, found);
  // Stored before the list is returned, so that a later remove or move can resolve the shown ids
  // given out here.
  playlistEntries_[playlistId] = entries;
  std::vector<std::string> albumIds;
  for (const auto& item : found)
    if (const auto id = base::json::str(item, "AlbumId")) albumIds.push_back(*id);
  // Must come before the tracks are built, since libraryFor looks up each track's library by its
  // album id.
  co_await learnLibraries(albumIds);
  std::vector<kz::PlaylistItem> list;
  list.reserve(found.size());
  // pair returns one entry per item in the same order, so both lists share the index.
  for (std::size_t i = 0; i < found.size(); ++i)
    list.push_back({entries[i].shownId.value_or(entries[i].entryId),
                    track(found[i], libraryFor(base::json::str(found[i], "AlbumId").value_or("")))});
  *out = kz::PlaylistItemList(std::move(list));
}

base::Task<kz::Playlist> JellyfinBackend::createPlaylist(std::string title, std::vector<std::string> trackIds,
                                                         std::optional<std::string>) {
  Json answer;
  // On Emby the playlist is made empty, with its values in the query, and the tracks follow in
  // batches below. Otherwise they are all part of the one request.
  if (emby()) {
    answer = co_await send("POST", "Playlists", std::nullopt,
                           {{"Name", title}, {"UserId", userId_}, {"MediaType", "Audio"}});
  } else {
    answer = co_await send("POST", "Playlists",
                           Json{{"Name", title}, {"Ids", trackIds}, {"UserId", userId_}, {"MediaType", "Audio"}});
  }
  const auto id = answer.is_object() ? remote::idText(remote::member(answer, "Id")) : std::nullopt;
  if (!id) throw remote::FormatError("The server made no playlist");
  if (emby()) {
    // A handler can't contain co_await, so the failure is stored and the cleanup runs after the
    // catch block. The same pattern returns in rewrite, replaceEntries and clearAndAdd.
    std::exception_ptr failure;
    try {
      co_await addEntries(*id, trackIds);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Removes the half-filled playlist. If that fails too, its error is dropped so that the
      // caller gets the failure of the add.
      try {
        co_await send("DELETE", "Items/" + base::uri::escape(*id));
      } catch (...) {
      }
      std::rethrow_exception(failure);
    }
  }
  co_return kz::Playlist({.id = *id, .title = title, .trackCount = static_cast<int>(trackIds.size())});
}

base::Task<> JellyfinBackend::renamePlaylist(std::string playlistId, std::string title,
                                             std::optional<std::string> summary) {
  if (emby()) {
    co_await editItem(playlistId, [title, summary](Json& item) {
      item["Name"] = title;
      if (summary) item["Overview"] = *summary;
    });
    co_return;
  }
  // This request carries the name only. A summary needs the item edit below, which is tried for an
  // administrator alone.
  co_await send("POST", "Playlists/" + base::uri::escape(playlistId), Json{{"Name", title}});
  if (summary && isAdmin_)
    co_await editItem(playlistId, [title, summary](Json& item) {
      item["Name"] = title;
      item["Overview"] = *summary;
    });
}

base::Task<> JellyfinBackend::deletePlaylist(std::string playlistId) {
  // Forgotten before the request, so even after a failed delete the next read names the entries
  // anew.
  playlistEntries_.erase(playlistId);
  co_await send("DELETE", "Items/" + base::uri::escape(playlistId));
}

// Batches are sent one after another, which keeps the tracks in order. A failure leaves the
// earlier batches in the playlist, and callers have to deal with that partial add. An empty list
// sends nothing.
base::Task<> JellyfinBackend::addEntries(std::string playlistId, std::vector<std::string> trackIds) {
  for (std::size_t from = 0; from < trackIds.size(); from += kIdsPerRequest)
    co_await send("POST", itemsPath(playlistId), std::nullopt, {{"UserId", userId_}, {"Ids", joined(trackIds, from)}});
}

base::Task<> JellyfinBackend::addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) {
  if (trackIds.empty()) co_return;
  std::weak_ptr<JellyfinBackend> weak = std::static_pointer_cast<JellyfinBackend>(shared_from_this());
  co_await serially(playlistId, [weak, playlistId, trackIds]() -> base::Task<> {
    const auto self = weak.lock();
    if (!self) throw base::Cancelled();
    return self->addTracks(playlistId, trackIds);
  });
}

base::Task<> JellyfinBackend::addTracks(std::string playlistId, std::vector<std::string> trackIds) {
  const auto cached = playlistEntries_.find(playlistId);
  std::optional<std::vector<Entry>> wanted;
  // Copied before the request, as the list to expect is the earlier one plus the new tracks. With
  // no earlier list there is nothing to compare with, and the add ends after the request.
  if (cached != playlistEntries_.end()) wanted = cached->second;
  co_await addEntries(playlistId, trackIds);
  if (!wanted) co_return;
  // The new entries have no ids yet; settle fills them in from the server's list.
  for (const auto& id : trackIds) wanted->push_back({std::nullopt, "", id});
  // An add that isn't confirmed raises no error. The earlier list then stays stored, and pair
  // drops its names if the tracks no longer match.
  co_await settle(playlistId, *wanted);
}

base::Task<> JellyfinBackend::removeFromPlaylist(std::string playlistId, std::string itemId) {
  std::weak_ptr<JellyfinBackend> weak = std::static_pointer_cast<JellyfinBackend>(shared_from_this());
  co_await serially(playlistId, [weak, playlistId, itemId]() -> base::Task<> {
    const auto self = weak.lock();
    if (!self) throw base::Cancelled();
    return self->removeEntry(playlistId, itemId);
  });
}

base::Task<> JellyfinBackend::removeEntry(std::string playlistId, std::string itemId) {
  const auto path = itemsPath(playlistId);
  co_await change(playlistId, [itemId, path](const std::vector<Entry>& entries) -> std::optional<Plan> {
    const auto at = find(entries, itemId);
    // No plan makes change return without sending anything, so removing an unknown or ambiguous
    // entry does nothing.
    if (at < 0) return std::nullopt;
    Plan plan;
    plan.wanted = entries;
    plan.entryId = entries[static_cast<std::size_t>(at)].entryId;
    plan.wanted.erase(plan.wanted.begin() + at);
    plan.method = "DELETE";
    plan.path = path;
    plan.query = {{"EntryIds", plan.entryId}};
    return plan;
  });
}

base::Task<> JellyfinBackend::movePlaylistItem(std::string playlistId, std::string itemId,
                                               std::optional<std::string> afterItemId) {
  std::weak_ptr<JellyfinBackend> weak = std::static_pointer_cast<JellyfinBackend>(shared_from_this());
  co_await serially(playlistId, [weak, playlistId, itemId, afterItemId]() -> base::Task<> {
    const auto self = weak.lock();
    if (!self) throw base::Cancelled();
    return self->moveEntry(playlistId, itemId, afterItemId);
  });
}

base::Task<> JellyfinBackend::moveEntry(std::string playlistId, std::string itemId,
                                        std::optional<std::string> afterItemId) {
  const auto path = itemsPath(playlistId);
  co_await change(playlistId, [itemId, afterItemId, path](const std::vector<Entry>& entries) -> std::optional<Plan> {
    const auto at = find(entries, itemId);
    if (at < 0) return std::nullopt;
    Plan plan;
    plan.wanted = entries;
    // A copy, because the erase below destroys the element.
    const auto moved = plan.wanted[static_cast<std::size_t>(at)];
    plan.wanted.erase(plan.wanted.begin() + at);
    int after = -1;
    if (afterItemId) {
      // Searched after the moved entry is taken out, so the index counts without it. Moving A
      // behind C in A, B, C, D leaves B, C, D, finds C at 1 and inserts at 2, giving B, C, A, D.
      // Without afterItemId the index is 0, the front.
      after = find(plan.wanted, *afterItemId);
      if (after < 0) return std::nullopt;
    }
    const int index = after + 1;
    plan.wanted.insert(plan.wanted.begin() + index, moved);
    plan.entryId = moved.entryId;
    plan.method = "POST";
    plan.path = fmt::format("{}/{}/Move/{}", path, base::uri::escape(moved.entryId), index);
    return plan;
  });
}

// Carries out one remove or move and checks the outcome. It plans on a list read just now rather
// than on the stored one, and returns quietly when the plan is empty.
base::Task<> JellyfinBackend::change(std::string playlistId,
                                     std::function<std::optional<Plan>(const std::vector<Entry>&)> makePlan) {
  const auto before = pair(playlistId, co_await playlistEntries(playlistId));
  playlistEntries_[playlistId] = before;
  const auto plan = makePlan(before);
  if (!plan) co_return;
  // When entries share an entry id, a request naming it can't single out one of them, so the whole
  // list is rewritten instead.
  const auto sharing =
      std::count_if(before.begin(), before.end(), [&](const Entry& entry) { return entry.entryId == plan->entryId; });
  bool rewrote = sharing >= 2;
  if (rewrote) {
    co_await rewrite(playlistId, trackIdsOf(plan->wanted));
  } else {
    co_await send(plan->method, plan->path, std::nullopt, plan->query);
  }
  if (co_await settle(playlistId, plan->wanted)) co_return;
  const auto now = co_await playlistEntries(playlistId);
  // Rewrites only while the list still consists of the earlier tracks, with at most one gone. If
  // it holds other tracks or lost more, a rewrite would overwrite a change that this request
  // doesn't account for.
  if (astray(before, now)) {
    rewrote = true;
    co_await rewrite(playlistId, trackIdsOf(plan->wanted));
    if (co_await settle(playlistId, plan->wanted)) co_return;
  }
  // The outcome is unknown here, so the stored list must not lend its names to the next read.
  playlistEntries_.erase(playlistId);
  // A rewritten playlist that the server never shows as wanted must not pass for a success.
  if (rewrote) throw base::UserError("The server did not confirm the new order of the playlist.");
}

// Reads the list until its tracks match the wanted ones, then stores it and returns true. Returns
// false after the last read and leaves the stored list untouched.
base::Task<bool> JellyfinBackend::settle(std::string playlistId, std::vector<Entry> wanted) {
  for (int read = 0; read < kSettleReads; ++read) {
    if (read > 0) co_await base::sleepFor(kSettlePause);
    const auto now = co_await playlistEntries(playlistId);
    if (!sameTracks(wanted, now)) continue;
    std::vector<Entry> confirmed;
    for (std::size_t i = 0; i < now.size(); ++i) {
      const auto entryId = entryIdOf(now[i]);
      // Entry ids come from the server, since a rewrite creates new ones, while known entries keep
      // their shown ids. A new entry is named by entry id and position: x added behind two others
      // becomes +x~2.
      confirmed.push_back(
          {wanted[i].shownId ? wanted[i].shownId : fmt::format("+{}~{}", entryId, i), entryId, wanted[i].trackId});
    }
    playlistEntries_[playlistId] = std::move(confirmed);
    co_return true;
  }
  co_return false;
}

base::Task<> JellyfinBackend::deleteEntries(std::string playlistId, std::vector<std::string> entryIds) {
  for (std::size_t from = 0; from < entryIds.size(); from += kIdsPerRequest)
    co_await send("DELETE", itemsPath(playlistId), std::nullopt, {{"EntryIds", joined(entryIds, from)}});
}

// Rewrites the playlist to hold exactly `trackIds` in order.
base::Task<> JellyfinBackend::rewrite(std::string playlistId, std::vector<std::string> trackIds, bool retry) {
  // Read before anything is changed: it decides the way of rewriting and is the record from which
  // lost tracks are put back.
  auto old = co_await playlistEntries(playlistId);
  if (ownEntryIds(old)) {
    co_await replaceEntries(playlistId, std::move(trackIds), std::move(old), retry);
    co_return;
  }
  std::exception_ptr failure;
  try {
    co_await clearAndAdd(playlistId, std::move(trackIds), retry);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Such a playlist was emptied before it was filled again: put back whichever of its old tracks the failed refill
  // left out, so that a server failing on the way costs the order, never a track. The server has failed once
  // already; if it fails again too, the first failure is the one to tell.
  try {
    // Counts copies, not just presence. If A, A, B were there and one A is left, the first A uses
    // it up, and the second A and B are added again at the end.
    std::map<std::string, int> there;
    for (const auto& item : co_await playlistEntries(playlistId)) ++there[trackIdOf(item)];
    std::vector<std::string> missing;
    for (const auto& item : old)
      if (auto id = trackIdOf(item); there[id]-- <= 0) missing.push_back(std::move(id));
    if (!missing.empty()) co_await addEntries(playlistId, std::move(missing));
  } catch (...) {
  }
  std::rethrow_exception(failure);
}

// The wanted tracks are added behind the old entries, and only then are the old entries deleted, by their own ids,
// so that a request failing on the way leaves every track in the playlist: a failed add takes back what it added,
// and a failed delete leaves some tracks there twice. Either failure goes to the caller.
base::Task<> JellyfinBackend::replaceEntries(std::string playlistId, std::vector<std::string> trackIds,
                                             std::vector<Json> old, bool retry) {
  // Any entry whose id is not in this set counts as added by this rewrite.
  std::set<std::string> oldIds;
  for (const auto& item : old) oldIds.insert(entryIdOf(item));
  std::exception_ptr failure;
  try {
    co_await addEntries(playlistId, trackIds);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && retry) {
    // The server may have taken part of the add: what it added stands when it is the start of the wanted tracks.
    co_await base::sleepFor(kRetryPause);
    const auto added = entriesAmong(oldIds, co_await playlistEntries(playlistId), false);
    // If X, Y, Z are wanted and X, Y arrived, only Z is sent. If what arrived is not the start of
    // the list, the failure stands and the block below takes it back.
    if (startsWith(trackIds, added)) {
      failure = nullptr;
      try {
        co_await addEntries(
            playlistId,
            std::vector<std::string>(trackIds.begin() + static_cast<std::ptrdiff_t>(added.size()), trackIds.end()));
      } catch (...) {
        failure = std::current_exception();
      }
    }
  }
  if (failure) {
    // The old entries are untouched: taking back what was added leaves the playlist as it was.
    try {
      const auto added = entriesAmong(oldIds, co_await playlistEntries(playlistId), false);
      co_await deleteEntries(playlistId, distinctEntryIds(added));
    } catch (...) {
    }
    std::rethrow_exception(failure);
  }
  // Reads again after each delete instead of trusting the answer, and returns only once no old
  // entry is left.
  for (int round = 0;; ++round) {
    const auto left = entriesAmong(oldIds, co_await playlistEntries(playlistId));
    if (left.empty()) co_return;
    // Checked after the read, so the third delete still gets its chance to show before this gives
    // up.
    if (round == kClearRounds)
      throw base::UserError("The server kept old entries of the playlist, so some of its tracks are there twice.");
    co_await deleteEntries(playlistId, distinctEntryIds(left));
  }
}

// Entries without ids of their own are deleted by their tracks' ids, which takes every entry of a track at once:
// such a playlist can only be emptied and filled again. Entries that three rounds of deleting leave behind are kept
// where they already match the start of the wanted list, and only the tracks after them are added, so that a
// stubborn server never ends up with duplicates. When the entries left do not match, the rewrite fails.
base::Task<> JellyfinBackend::clearAndAdd(std::string playlistId, std::vector<std::string> trackIds, bool retry) {
  std::vector<Json> left;
  bool cleared = false;
  for (int round = 0; round < kClearRounds && !cleared; ++round) {
    left = co_await playlistEntries(playlistId);
    if (left.empty()) {
      cleared = true;
      break;
    }
    co_await deleteEntries(playlistId, distinctEntryIds(left));
  }
  std::vector<std::string> missing = trackIds;
  if (!cleared) {
    // Read again because the loop ends without looking at the result of its last delete. If that
    // emptied the playlist, left is empty, passes the check and all tracks stay missing.
    left = co_await playlistEntries(playlistId);
    // The server kept entries: they may already be the start of the wanted list.
    if (!startsWith(trackIds, left))
      throw base::UserError("The server kept entries of the playlist that could not be removed.");
    missing.erase(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(left.size()));
  }
  std::exception_ptr failure;
  try {
    co_await addEntries(playlistId, missing);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // The repeated call below passes false, so there is at most one fresh start.
  if (!retry) std::rethrow_exception(failure);
  co_await base::sleepFor(kRetryPause);
  const auto now = co_await playlistEntries(playlistId);
  // A partial add that fits is completed below. Anything else is cleared again, since adding
  // behind it would give a wrong list.
  if (!startsWith(trackIds, now)) {
    co_await clearAndAdd(playlistId, trackIds, false);
    co_return;
  }
  co_await addEntries(
      playlistId, std::vector<std::string>(trackIds.begin() + static_cast<std::ptrdiff_t>(now.size()), trackIds.end()));
}

base::Task<> JellyfinBackend::setPlaylistCover(std::string playlistId, kz::Bytes image) {
  co_await setImage(playlistId, std::move(image), "Primary");
}

}  // namespace backends::jellyfin
