/*
 * Answers a Plex server's media requests from JSON items held in memory. The add methods fill the
 * shared state, parents before children, because an album or track copies names and ids from its
 * parent. One handler then checks the token, the client headers and the planned faults before it
 * goes by path, and its edits change the same state, so later requests see them. Items are looked
 * up by id in one container while a second keeps the order they were added in, so adding or
 * deleting one has to touch both.
 */
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/text.hpp"
#include "support/plex_stand_in.hpp"

namespace support {
namespace {

using base::Json;
using State = PlexStandIn::State;

std::string lower(std::string_view text) { return base::text::toLower(text); }

// Takes the text only if all of it is a number: "12" gives 12 and "-1" gives −1, but "", "12a" and
// "7.5" give nothing.
std::optional<std::int64_t> numberOf(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

net::ServerResponse container(Json fields) {
  return net::ServerResponse::json(200, base::json::dump(Json{{"MediaContainer", std::move(fields)}}));
}

net::ServerResponse listing(std::vector<Json> items, std::optional<std::int64_t> total = std::nullopt) {
  // "size" counts the items in this answer, "totalSize" those of the whole listing. The braces are
  // evaluated left to right, so the count is read before the items are moved away.
  Json fields = {{"size", items.size()}, {"Metadata", Json(std::move(items))}};
  if (total) fields["totalSize"] = *total;
  return container(std::move(fields));
}

// Empty pieces are dropped: "4,,7," gives 4 and 7, and an empty text gives no ids.
std::vector<std::string> splitIds(const std::string& text) {
  std::vector<std::string> out;
  for (auto piece : base::text::split(text, ","))
    if (!piece.empty()) out.emplace_back(piece);
  return out;
}

// Another number gives an empty name, which no added item has as its type, so a listing of it
// comes out empty.
std::string typeName(const std::string& number) {
  if (number == "8") return "artist";
  if (number == "9") return "album";
  if (number == "10") return "track";
  return "";
}

// A missing key or one that holds no array counts as no tags.
std::vector<std::string> tagsOf(const Json& item, const char* key) {
  std::vector<std::string> out;
  if (const auto* list = base::json::find(item, key); list != nullptr && list->is_array())
    for (const auto& tag : *list) out.push_back(tag.value("tag", ""));
  return out;
}

/// The key of a tag title of one kind: stable for the run, the same for every section.
std::string tagKey(const std::string& kind, const std::string& title) {
  // The title is lowered before hashing, so "Rock" and "rock" share a key. The kind in front keeps
  // a genre and a style of the same title apart.
  return fmt::format("{}-{}", kind, std::hash<std::string>()(lower(title)) % 100000);
}

// Replaces the whole list; with no tags an empty array stays under the key.
void setTags(Json& item, const char* key, const std::vector<std::string>& tags) {
  Json list = Json::array();
  for (const auto& tag : tags) list.push_back({{"tag", tag}});
  item[key] = std::move(list);
}

/// Applies an edit's parameters ("title.value", "genre[0].tag.tag", "genre[].tag.tag-" ...) to an item.
void applyEdit(Json& item, const net::ServerRequest& request) {
  // Tag changes are gathered first and applied after the loop, so the order of the parameters in
  // the query does not matter.
  std::map<std::string, std::vector<std::string>> added;
  std::map<std::string, std::vector<std::string>> removed;
  for (const auto& [key, value] : request.query) {
    if (key.ends_with(".value")) {
      // Six is the length of ".value", so "title.value" names the field "title".
      const auto field = key.substr(0, key.size() - 6);
      const bool number = field == "year" || field == "index" || field == "parentIndex";
      // An empty value takes the field off the item, so readers fall back to their defaults.
      if (value.empty()) {
        item.erase(field);
      } else if (number && numberOf(value)) {
        // Number fields are stored as JSON numbers: "year.value" with "1999" becomes 1999, not the
        // text.
        item[field] = *numberOf(value);
      } else {
        item[field] = value;
      }
    }
    for (const char* tag : {"genre", "style"}) {
      const std::string prefix = std::string(tag) + "[";
      // Each added tag has a parameter of its own. A removal's key ends in "-" and so does not
      // match here; its value is one list, "Rock,Pop" removing both.
      if (key.starts_with(prefix) && key.ends_with("].tag.tag")) added[tag].push_back(value);
      if (key == prefix + "].tag.tag-")
        for (auto& name : splitIds(value)) removed[tag].push_back(name);
    }
  }
  for (const auto& [tag, key] : {std::pair{"genre", "Genre"}, std::pair{"style", "Style"}}) {
    // A tag kind the edit does not mention keeps its list untouched.
    if (!added.contains(tag) && !removed.contains(tag)) continue;
    auto tags = tagsOf(item, key);
    // Removals run before additions, so a name that is both removed and added ends up on the item.
    // With Rock and Pop, removing Rock and adding Jazz leaves Pop, Jazz. Names are compared
    // exactly, case included.
    std::erase_if(tags, [&](const auto& name) {
      const auto& gone = removed[tag];
      return std::find(gone.begin(), gone.end(), name) != gone.end();
    });
    for (const auto& name : added[tag])
      if (std::find(tags.begin(), tags.end(), name) == tags.end()) tags.push_back(name);
    setTags(item, key, tags);
  }
}

/// Whether a listing's filter parameter keeps the item.
bool passes(const Json& item, const std::string& key, const std::string& value, const State& state) {
  // An unrated item counts as 0 and the comparison is strict: a bound of 0 drops unrated items, a
  // bound of −1 keeps them.
  if (key == "userRating>>") return item.value("userRating", 0.0) > std::stod(value);
  // Only whether the item has been played counts; the value is not compared.
  if (key == "lastViewedAt>>") return item.contains("lastViewedAt");
  if (key == "artist.id") return item.value("parentRatingKey", "") == value;
  if (key == "title") return lower(item.value("title", "")) == lower(value);
  for (const auto& [field, list] : {std::pair{"genre", "Genre"}, std::pair{"style", "Style"},
                                    std::pair{"format", "Format"}, std::pair{"subformat", "Subformat"}})
    if (key == field) {
      // The value is a key made by tagKey, as the tag directories hand it out, not a title.
      for (const auto& tag : tagsOf(item, list))
        if (tagKey(field, tag) == value) return true;
      return false;
    }
  // Keeps an album if at least one of its tracks carries the genre, whatever the album's own tags
  // say.
  if (key == "track.genre") {
    for (const auto& [id, track] : state.items)
      if (track.value("type", "") == "track" && track.value("parentRatingKey", "") == item.value("ratingKey", ""))
        for (const auto& tag : tagsOf(track, "Genre"))
          if (tagKey("genre", tag) == value) return true;
    return false;
  }
  // A parameter that is no known filter keeps the item instead of emptying the listing.
  return true;
}

}  // namespace

std::string PlexStandIn::addSection(const std::string& title, const std::string& type) {
  // Keys count up from "1", and stay unique as long as no section is taken out.
  const auto key = std::to_string(state_->sections.size() + 1);
  state_->sections.push_back({{"key", key}, {"title", title}, {"type", type}, {"updatedAt", 1700000000}});
  return key;
}

std::string PlexStandIn::addArtist(const std::string& section, const std::string& name, Json fields) {
  // Artists, albums, tracks, playlists and playlist entries draw from the same counter, so an id
  // made here names one thing only.
  const auto id = std::to_string(state_->nextId++);
  fields["ratingKey"] = id;
  fields["type"] = "artist";
  fields["title"] = name;
  // Kept as a number, so the section must be the text of one. The fields set here win over the
  // same fields from the caller.
  fields["librarySectionID"] = std::stoi(section);
  state_->items[id] = std::move(fields);
  state_->order.push_back(id);
  return id;
}

std::string PlexStandIn::addAlbum(const std::string& artistId, const std::string& title, Json fields) {
  // The artist must have been added before; an unknown id throws.
  const auto& artist = state_->items.at(artistId);
  const auto id = std::to_string(state_->nextId++);
  fields["ratingKey"] = id;
  fields["type"] = "album";
  fields["title"] = title;
  fields["parentRatingKey"] = artistId;
  // A copy of the title as it is now: an edit that renames the artist later does not reach its
  // albums.
  fields["parentTitle"] = artist["title"];
  fields["librarySectionID"] = artist["librarySectionID"];
  state_->items[id] = std::move(fields);
  state_->order.push_back(id);
  return id;
}

std::string PlexStandIn::addTrack(const std::string& albumId, const std::string& title, Json fields) {
  const auto& album = state_->items.at(albumId);
  const auto id = std::to_string(state_->nextId++);
  fields["ratingKey"] = id;
  fields["type"] = "track";
  fields["title"] = title;
  fields["parentRatingKey"] = albumId;
  fields["parentTitle"] = album["title"];
  // The artist is taken from the album's own parent fields, so the track needs only the album's
  // id.
  fields["grandparentRatingKey"] = album["parentRatingKey"];
  fields["grandparentTitle"] = album["parentTitle"];
  fields["librarySectionID"] = album["librarySectionID"];
  // The duration and the media are filled in only if the caller gave none, so a test can set its
  // own.
  if (!fields.contains("duration")) fields["duration"] = 180000;
  if (!fields.contains("Media"))
    fields["Media"] = Json::array({{{"audioCodec", "flac"},
                                    {"container", "flac"},
                                    {"Part", Json::array({{{"key", "/library/parts/" + id + "/file.flac"},
                                                           {"file", "/music/" + id + ".flac"}}})}}});
  state_->items[id] = std::move(fields);
  state_->order.push_back(id);
  return id;
}

std::string PlexStandIn::addPlaylist(const std::string& title, const std::vector<std::string>& trackIds) {
  const auto id = std::to_string(state_->nextId++);
  State::Playlist playlist{
      .meta = {{"ratingKey", id}, {"type", "playlist"}, {"title", title}, {"playlistType", "audio"}}, .entries = {}};
  // Each entry has an id of its own beside the track's, so that a track can stand in the list
  // twice and each place be moved or removed alone. If the next id is 10, two tracks make playlist
  // 10 with entries 11 and 12.
  for (const auto& track : trackIds) playlist.entries.emplace_back(std::to_string(state_->nextId++), track);
  state_->playlists[id] = std::move(playlist);
  return id;
}

// Gives track ids, not entry ids, in playing order and with repeats. An unknown playlist throws.
std::vector<std::string> PlexStandIn::playlistTracks(const std::string& id) const {
  std::vector<std::string> out;
  for (const auto& [entry, track] : state_->playlists.at(id).entries) out.push_back(track);
  return out;
}

std::vector<net::ServerRequest> PlexStandIn::requestsTo(const std::string& method, const std::string& path) const {
  std::vector<net::ServerRequest> out;
  // Method and path must match exactly; a longer path below the given one is not counted.
  for (const auto& request : server_.requests())
    if (request.method == method && request.path == path) out.push_back(request);
  return out;
}

void PlexStandIn::routeMedia() {
  // The handler holds its own share of the state, so it sees whatever a test adds or changes after
  // the route is set up.
  server_.answer("/", [state = state_](const net::ServerRequest& request) -> net::ServerResponse {
    // Without a server token of its own, the server takes the account's token.
    const auto& wanted = state->serverToken.empty() ? state->accountToken : state->serverToken;
    // The header is looked at first, then the query, so a plain media URL can carry the token.
    const auto token = request.headers.get("X-Plex-Token").value_or(request.queryValue("X-Plex-Token").value_or(""));
    if (token != wanted) return net::ServerResponse::text(401, "Unauthorized");
    // Player requests may lack the client identifier, but they have passed the token check above
    // like the rest.
    const bool fromPlayer = request.path.starts_with("/library/parts/") || request.path.starts_with("/photo/") ||
                            request.path.starts_with("/music/");
    if (!fromPlayer && !request.headers.get("X-Plex-Client-Identifier"))
      return net::ServerResponse::text(400, "missing client headers");
    // Faults come after the token and header checks, so a wrong token still gets 401, and before
    // the routes, so a faulted request changes nothing. The first prefix that fits decides.
    for (const auto& [prefix, status] : state->faults)
      if (request.path.starts_with(prefix)) return net::ServerResponse::text(status, "<html><h1>Refused</h1></html>");

    const auto& path = request.path;
    const auto segments = request.pathSegments();
    const auto& method = request.method;
    auto& items = state->items;

    if (path == "/" && method == "GET")
      return container({{"machineIdentifier", state->machineId}, {"allowMediaDeletion", state->allowDeletion}});
    if (path == "/library/sections" && method == "GET") return container({{"Directory", Json(state->sections)}});
    // The body names the path, so a test can tell which part was fetched. The track itself is not
    // looked up.
    if (path.starts_with("/library/parts/")) return net::ServerResponse::text(200, "audio of " + path, "audio/flac");
    if (state->lyrics.contains(path)) return net::ServerResponse::text(200, state->lyrics.at(path), "text/xml");

    if (segments.size() >= 4 && segments[0] == "library" && segments[1] == "sections") {
      const auto& section = segments[2];
      const auto type = request.queryValue("type");
      // Needed for edits and tag directories as well as for listings.
      if (!type) return net::ServerResponse::text(400, "type missing");
      if (segments[3] == "all" && method == "PUT") {
        // The same edit goes to each id in the list; ids that do not exist are skipped and the
        // answer is still 200.
        for (const auto& id : splitIds(request.queryValue("id").value_or("")))
          if (items.contains(id)) applyEdit(items[id], request);
        return net::ServerResponse::text(200, "");
      }
      std::vector<Json> kept;
      // Walks the order the items were added in. An id left here after its item was erased would
      // make the lookup throw, which is why deleting and merging clear both.
      for (const auto& id : state->order) {
        const auto& item = items.at(id);
        if (std::to_string(item.value("librarySectionID", 0)) != section) continue;
        if (item.value("type", "") != typeName(*type)) continue;
        bool pass = true;
        // All filters must pass. "sort" is left out of them and not applied either, so the listing
        // keeps the order of adding.
        for (const auto& [key, value] : request.query)
          if (key != "type" && key != "sort" && key != "includeElements")
            pass = pass && passes(item, key, value, *state);
        if (pass) kept.push_back(item);
      }
      if (segments[3] == "all") {
        // A missing or unreadable start means 0, and a missing size means everything.
        const auto start = numberOf(request.headers.get("X-Plex-Container-Start").value_or("0")).value_or(0);
        auto size = numberOf(request.headers.get("X-Plex-Container-Size").value_or("-1")).value_or(-1);
        if (size < 0) size = std::int64_t(kept.size());
        // The server's own page limit caps what the client asks for. With 250 items kept, a limit
        // of 100 and a start of 200, the page runs from 200 to 250 and the total still says 250,
        // so a client must page on by what it received.
        size = std::min<std::int64_t>(size, std::int64_t(state->maxPage));
        const auto total = std::int64_t(kept.size());
        // A start past the end gives an empty page with the right total.
        const auto from = std::min(start, total);
        const auto to = std::min(total, from + size);
        return listing(std::vector<Json>(kept.begin() + from, kept.begin() + to), total);
      }
      // Other than "all", the last segment asks for the tags found on the kept items, so the
      // filters narrow the directory too.
      const std::map<std::string, const char*> lists = {
          {"genre", "Genre"}, {"style", "Style"}, {"format", "Format"}, {"subformat", "Subformat"}};
      const auto list = lists.find(segments[3]);
      if (list == lists.end()) return net::ServerResponse::text(404, "Not found");
      std::vector<std::string> titles;
      // Each spelling is listed once, in the order first met. "Rock" and "rock" are two entries,
      // though with the same key.
      for (const auto& item : kept)
        for (auto& tag : tagsOf(item, list->second))
          if (std::find(titles.begin(), titles.end(), tag) == titles.end()) titles.push_back(tag);
      Json directory = Json::array();
      for (const auto& title : titles) directory.push_back({{"title", title}, {"key", tagKey(segments[3], title)}});
      return container({{"Directory", directory}});
    }

    if (segments.size() >= 3 && segments[0] == "library" && segments[1] == "metadata") {
      // Several ids can be read at once, as "5,7"; one unknown id turns the whole answer into a
      // 404.
      const auto ids = splitIds(segments[2]);
      const std::string tail = segments.size() > 3 ? segments[3] : "";
      if (tail.empty() && method == "GET") {
        std::vector<Json> found;
        for (const auto& id : ids) {
          if (!items.contains(id)) return net::ServerResponse::json(404, "{}");
          found.push_back(items[id]);
        }
        return listing(found);
      }
      // Everything below works on exactly one existing item.
      if (ids.size() != 1 || !items.contains(ids.front())) return net::ServerResponse::json(404, "{}");
      const auto& id = ids.front();
      if (tail.empty() && method == "PUT") {
        applyEdit(items[id], request);
        return net::ServerResponse::text(200, "");
      }
      if (tail.empty() && method == "DELETE") {
        if (!state->allowDeletion) return net::ServerResponse::text(403, "Forbidden");
        // Playlist entries that name the item stay in their playlists; listing a playlist passes
        // over them.
        items.erase(id);
        std::erase(state->order, id);
        return net::ServerResponse::text(200, "");
      }
      if ((tail == "children" || tail == "allLeaves") && method == "GET") {
        // For an artist, "children" gives its albums by their parent and "allLeaves" its tracks by
        // their grandparent.
        const char* parent = tail == "children" ? "parentRatingKey" : "grandparentRatingKey";
        std::vector<Json> found;
        for (const auto& child : state->order)
          if (items[child].value(parent, "") == id) found.push_back(items[child]);
        return listing(found);
      }
      if (tail == "merge" && method == "PUT") {
        for (const auto& other : splitIds(request.queryValue("ids").value_or(""))) {
          // What belonged to the other item moves under this one before the other is erased:
          // merging artist 2 into artist 1 gives the albums of 2 the parent 1 and its title.
          for (auto& [key, item] : items)
            if (item.value("parentRatingKey", "") == other) {
              item["parentRatingKey"] = id;
              item["parentTitle"] = items[id]["title"];
            }
          items.erase(other);
          std::erase(state->order, other);
        }
        return net::ServerResponse::text(200, "");
      }
      if (tail == "matches" && method == "GET") {
        if (request.queryValue("manual") != "1") return net::ServerResponse::text(400, "manual only");
        // An item with no planned matches gets an empty result, not an error.
        return container({{"SearchResult", state->matches.contains(id) ? state->matches[id] : Json::array()}});
      }
      if (tail == "match" && method == "PUT") {
        const auto guid = request.queryValue("guid");
        if (!guid) return net::ServerResponse::text(400, "guid missing");
        if (auto name = request.queryValue("name"); name && !name->empty()) items[id]["title"] = *name;
        // A guid that a test has tied to an artist also moves the item there; that artist must
        // exist, or the lookup throws. Other guids leave the parent alone.
        if (const auto moved = state->matchArtists.find(*guid); moved != state->matchArtists.end()) {
          items[id]["parentRatingKey"] = moved->second;
          items[id]["parentTitle"] = items.at(moved->second)["title"];
        }
        return net::ServerResponse::text(200, "");
      }
      if (tail == "nearest" && method == "GET") {
        std::vector<Json> found;
        // Planned ids that no longer exist are left out, so a deleted track does not fail the
        // answer.
        for (const auto& near : state->nearest[id])
          if (items.contains(near)) found.push_back(items[near]);
        return listing(found);
      }
      if ((tail == "posters" || tail == "arts") && method == "POST") {
        if (request.body.empty()) return net::ServerResponse::text(400, "no picture");
        // Only the number of uploads is kept, by full path, so posters and arts of one item count
        // apart.
        ++state->uploads[path];
        return net::ServerResponse::text(200, "");
      }
      return net::ServerResponse::text(404, "Not found");
    }

    if (path == "/:/rate" && method == "PUT") {
      const auto key = request.queryValue("key").value_or("");
      const auto rating = numberOf(request.queryValue("rating").value_or(""));
      // The rating must be a whole number, so "7.5" is refused like a missing one.
      if (!items.contains(key) || !rating || request.queryValue("identifier") != "com.plexapp.plugins.library")
        return net::ServerResponse::text(400, "bad rating");
      // A negative rating clears the field, after which the item counts as unrated; 0 is stored as
      // a rating.
      if (*rating < 0) {
        items[key].erase("userRating");
      } else {
        items[key]["userRating"] = double(*rating);
      }
      return net::ServerResponse::text(200, "");
    }
    if ((path == "/:/timeline" || path == "/:/progress") && method == "GET") {
      // The two reports name the item by different parameters, "ratingKey" for the timeline and
      // "key" for progress.
      const auto key = request.queryValue(path == "/:/timeline" ? "ratingKey" : "key").value_or("");
      const auto time = numberOf(request.queryValue("time").value_or(""));
      if (!items.contains(key) || !time) return net::ServerResponse::text(400, "bad report");
      items[key]["viewOffset"] = *time;
      // A fixed time, so results do not depend on the clock. Any accepted report, even at time 0,
      // marks the item as played.
      items[key]["lastViewedAt"] = 1700000500;
      return net::ServerResponse::text(200, "");
    }

    if (path == "/hubs/search" && method == "GET") {
      const auto query = lower(request.queryValue("query").value_or(""));
      Json hubs = Json::array();
      // Each type gets its hub even when nothing is found. An empty query is found in every title
      // and so returns everything.
      for (const char* type : {"artist", "album", "track"}) {
        Json found = Json::array();
        for (const auto& id : state->order)
          if (items[id].value("type", "") == type &&
              lower(items[id].value("title", "")).find(query) != std::string::npos)
            found.push_back(items[id]);
        hubs.push_back({{"type", type}, {"Metadata", found}});
      }
      // Playlists live apart from the items, so they need a search of their own.
      Json lists = Json::array();
      for (const auto& [id, playlist] : state->playlists)
        if (lower(playlist.meta.value("title", "")).find(query) != std::string::npos) lists.push_back(playlist.meta);
      hubs.push_back({{"type", "playlist"}, {"Metadata", lists}});
      return container({{"Hub", hubs}});
    }

    if (segments.size() >= 1 && segments[0] == "playlists") {
      if (segments.size() == 1 && method == "GET") {
        std::vector<Json> out;
        for (const auto& [id, playlist] : state->playlists) {
          auto meta = playlist.meta;
          // Counted from the entries on a copy each time, so the stored fields hold no count that
          // could go stale.
          meta["leafCount"] = playlist.entries.size();
          out.push_back(meta);
        }
        return listing(out);
      }
      if (segments.size() == 1 && method == "POST") {
        const auto uri = request.queryValue("uri").value_or("");
        // The uri must name this server's machine id; what follows the prefix is the id list, such
        // as "5,7".
        const auto prefix = "server://" + state->machineId + "/com.plexapp.plugins.library/library/metadata/";
        if (!uri.starts_with(prefix) || request.queryValue("type") != "audio")
          return net::ServerResponse::text(400, "bad");
        const auto id = state->nextId;
        const auto made = std::to_string(id);
        state->nextId++;
        State::Playlist playlist{.meta = {{"ratingKey", made},
                                          {"type", "playlist"},
                                          {"title", request.queryValue("title").value_or("")},
                                          {"playlistType", "audio"}},
                                 .entries = {}};
        // The playlist has taken its id already, so with 20 as the next id it becomes 20 and its
        // entries 21 and 22.
        for (const auto& track : splitIds(uri.substr(prefix.size())))
          playlist.entries.emplace_back(std::to_string(state->nextId++), track);
        state->playlists[made] = playlist;
        return listing({playlist.meta});
      }
      // Everything below needs an existing playlist; an unknown id ends here.
      const auto found = state->playlists.find(segments[1]);
      if (found == state->playlists.end()) return net::ServerResponse::text(404, "Not found");
      auto& playlist = found->second;
      if (segments.size() == 2 && method == "PUT") {
        if (auto title = request.queryValue("title")) playlist.meta["title"] = *title;
        if (auto summary = request.queryValue("summary")) playlist.meta["summary"] = *summary;
        return net::ServerResponse::text(200, "");
      }
      if (segments.size() == 2 && method == "DELETE") {
        state->playlists.erase(found);
        return net::ServerResponse::text(200, "");
      }
      if (segments.size() == 3 && segments[2] == "posters" && method == "POST") {
        ++state->uploads[path];
        return net::ServerResponse::text(200, "");
      }
      if (segments.size() == 3 && segments[2] == "items" && method == "GET") {
        std::vector<Json> out;
        for (const auto& [entry, track] : playlist.entries) {
          if (!items.contains(track)) continue;
          // A copy, so the entry's id goes into this answer only and not into the shared track,
          // which other playlists may hold too.
          auto item = items[track];
          item["playlistItemID"] = std::stoll(entry);
          out.push_back(item);
        }
        return listing(out);
      }
      if (segments.size() == 3 && segments[2] == "items" && method == "PUT") {
        const auto uri = request.queryValue("uri").value_or("");
        // The ids follow the last slash. Without a slash the search gives npos, which plus one is
        // 0, so the whole text is read as ids. New entries go to the end.
        const auto at = uri.rfind('/');
        for (const auto& track : splitIds(uri.substr(at + 1)))
          playlist.entries.emplace_back(std::to_string(state->nextId++), track);
        return net::ServerResponse::text(200, "");
      }
      // Looks for the entry's id, not the track's. With only three segments nothing matches, which
      // gives 404.
      auto entry = std::find_if(playlist.entries.begin(), playlist.entries.end(),
                                [&](const auto& e) { return segments.size() > 3 && e.first == segments[3]; });
      if (entry == playlist.entries.end()) return net::ServerResponse::text(404, "Not found");
      if (segments.size() == 4 && method == "DELETE") {
        playlist.entries.erase(entry);
        return net::ServerResponse::text(200, "");
      }
      if (segments.size() == 5 && segments[4] == "move" && method == "PUT") {
        // The entry is taken out before its new place is looked for, because erasing can
        // invalidate iterators. Moving A after C in A, B, C leaves B, C, and the step past C gives
        // B, C, A.
        auto moved = std::move(*entry);
        playlist.entries.erase(entry);
        auto after = request.queryValue("after");
        // Without "after" the entry goes to the front.
        auto place = playlist.entries.begin();
        if (after) {
          place = std::find_if(playlist.entries.begin(), playlist.entries.end(),
                               [&](const auto& e) { return e.first == *after; });
          if (place == playlist.entries.end()) return net::ServerResponse::text(400, "bad after");
          ++place;
        }
        playlist.entries.insert(place, std::move(moved));
        return net::ServerResponse::text(200, "");
      }
    }
    // A known path with a method it does not take can end here too, such as a POST to
    // "/library/sections".
    return net::ServerResponse::text(404, "Not found");
  });
}

}  // namespace support
