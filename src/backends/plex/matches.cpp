/*
 * Finds the server's candidate matches for an album, applies a chosen one and merges albums.
 * albumMatches turns raw candidates into AlbumMatch records, and fixAlbumMatch sends the guid,
 * name, year and part guids of such a record back to the server. The album may move to another
 * artist only after the server has answered, so fixAlbumMatch reads it again until the change
 * shows or the readings run out. mergeAlbums writes missing track artists first and merges last,
 * while the old album artists can still be read.
 */
#include <charconv>

#include <fmt/format.h>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

constexpr remote::ItemContext kMatch{.item = "match", .server = kServerInMessages};
/// How often, and how far apart, the album is read again while the server moves it to the match's artist.
constexpr int kMoveReadings = 25;
// With 25 readings the waits add up to 20 seconds, and the readings themselves come on top.
constexpr std::chrono::milliseconds kMoveWait{800};

/// A whole decimal number, from a number's text or a text.
std::optional<int> wholeOf(const Json& value) {
  std::string text;
  if (value.is_number_integer()) {
    text = std::to_string(value.get<std::int64_t>());
  } else if (value.is_number()) {
    // A fraction such as 87.5 keeps its point in the text, so it ends as none below instead of
    // being cut to 87.
    text = base::json::dump(value);
  } else if (value.is_string()) {
    text = value.get<std::string>();
  } else {
    return std::nullopt;
  }
  int out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used up: "1999" gives 1999, while "1999-05", an empty text or a number
  // too large for int gives none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Needs a text guid in the candidate, which albumMatches checks before it calls this.
kz::AlbumMatch matchOf(const Json& candidate) {
  kz::AlbumMatch out;
  out.guid = candidate["guid"].get<std::string>();
  out.name = remote::text(candidate, "name", kMatch).value_or("");
  // The title stands in only when the name is not a text at all; a name sent as an empty text
  // stays empty.
  if (out.name.empty() && !member(candidate, "name").is_string())
    out.name = remote::text(candidate, "title", kMatch).value_or("");
  // The first non-empty text in this order wins. If there is none, artistName stays empty and
  // fixAlbumMatch won't wait for a move.
  for (const auto* key : {"parentTitle", "parentName", "artist", "artistName", "grandparentTitle", "subtitle"}) {
    const auto text = base::json::str(candidate, key);
    if (text && !text->empty()) {
      out.artistName = *text;
      break;
    }
  }
  out.year = wholeOf(member(candidate, "year"));
  out.score = wholeOf(member(candidate, "score"));
  const auto& parts = member(candidate, "SearchResult");
  if (parts.is_array()) {
    for (const auto& part : parts) {
      const auto id = remote::idText(member(part, "id"));
      const auto guid = base::json::str(part, "guid");
      if (!id || !guid) continue;
      // An id that comes twice keeps its first place but takes the later guid, so fixAlbumMatch
      // sends one guid[id] parameter per id.
      auto same = std::find_if(out.parts.begin(), out.parts.end(), [&](const auto& p) { return p.first == *id; });
      if (same != out.parts.end()) {
        same->second = *guid;
      } else {
        out.parts.emplace_back(*id, *guid);
      }
    }
  }
  return out;
}

}  // namespace

base::Task<std::vector<kz::AlbumMatch>> PlexBackend::albumMatches(std::string albumId, std::optional<std::string> title,
                                                                  std::optional<std::string> artist) {
  base::QueryParams query{{"manual", "1"}};
  if (title) query.emplace_back("title", *title);
  if (artist) query.emplace_back("parentTitle", *artist);
  const auto answer = co_await getJson("/library/metadata/" + base::uri::escape(albumId) + "/matches", query);
  std::vector<kz::AlbumMatch> out;
  const auto& candidates = member(member(answer, "MediaContainer"), "SearchResult");
  if (!candidates.is_array()) co_return out;
  for (const auto& candidate : candidates) {
    if (!member(candidate, "guid").is_string()) continue;
    out.push_back(matchOf(candidate));
  }
  co_return out;
}

base::Task<bool> PlexBackend::fixAlbumMatch(std::string albumId, kz::AlbumMatch match) {
  // Read before the match is sent, because the later readings are compared with the old artist.
  const auto before = co_await album(albumId);
  base::QueryParams query{{"guid", match.guid}, {"name", match.name}};
  if (match.year) query.emplace_back("year", std::to_string(*match.year));
  for (const auto& [id, guid] : match.parts) query.emplace_back("guid[" + id + "]", guid);
  co_await send("PUT", "/library/metadata/" + base::uri::escape(albumId) + "/match", query);
  dropTraits();
  // Nothing to wait for if the album was not found before, the match names no artist, or it names
  // the present one, whatever the letter case.
  if (!before || match.artistName.empty() || base::text::equalsIgnoringCase(match.artistName, (*before)->artistName))
    co_return true;
  const auto oldId = (*before)->artistId;
  const auto oldName = (*before)->artistName;
  for (int reading = 0; reading < kMoveReadings; ++reading) {
    co_await base::sleepFor(kMoveWait);
    const auto now = co_await album(albumId);
    // An album no longer found under its old id counts as moved too.
    if (!now || (*now)->artistId != oldId || (*now)->artistName != oldName) {
      dropTraits();
      co_return true;
    }
  }
  dropTraits();
  // False means the match was sent, but no artist change was seen in time.
  co_return false;
}

base::Task<kz::AlbumMerge> PlexBackend::mergeAlbums(std::string albumId, std::vector<std::string> otherIds) {
  if (otherIds.empty()) co_return kz::AlbumMerge{.albumId = albumId};
  for (const auto& id : otherIds) {
    const auto answer = co_await getJson("/library/metadata/" + base::uri::escape(id) + "/children");
    struct Group {
      std::string name;
      std::vector<std::string> ids;
      std::string libraryId;
    };
    std::vector<Group> groups;
    for (const auto& item : metadataOf(answer)) {
      if (!isType(item, "track")) continue;
      const auto own = base::json::str(item, "originalTitle");
      const auto albumArtist = base::json::str(item, "grandparentTitle");
      // Only tracks that lean on the album's artist need an edit; one with its own originalTitle
      // keeps it, and one without an album artist has nothing to write.
      if ((own && !base::text::trim(*own).empty()) || !albumArtist || albumArtist->empty()) continue;
      auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == *albumArtist; });
      if (group == groups.end())
        group = groups.insert(groups.end(), Group{*albumArtist, {}, libraryFor(item, libraries_).id});
      group->ids.push_back(remote::idText(member(item, "ratingKey")).value_or(""));
    }
    for (const auto& group : groups) {
      kz::MetadataEdit edit{.kind = kz::ItemKind::track, .ids = group.ids, .libraryId = group.libraryId};
      edit.changes[kz::MetadataField::artist] = std::vector<std::string>{group.name};
      co_await updateMetadata(std::move(edit));
    }
  }
  // Comes after the edits, so an edit that throws leaves the albums unmerged, though earlier edits
  // stay.
  co_await merge(albumId, otherIds);
  co_return kz::AlbumMerge{.albumId = albumId};
}

}  // namespace backends::plex
