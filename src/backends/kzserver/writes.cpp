// What the user changes on the server: tag edits written by the server into its files, deleting and restoring files,
// synced lyrics stored beside a track, rescans and the person's own name; and the writes this server does not take.
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/local/local_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/message.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "kz_core/names.hpp"
#include "kz_core/unsupported.hpp"

namespace backends::kzserver {
namespace {

using base::Json;
using kz::MetadataField;
using kz::local::TagChanges;
using Changes = kz::MetadataChanges;

// The pointer leads into the map itself and is good only while that map lives unchanged. Null
// means that the edit does not mention the field, which the readers below pass on as nullopt.
const kz::MetadataValue* valueOf(const Changes& changes, MetadataField field) {
  const auto found = changes.find(field);
  return found == changes.end() ? nullptr : &found->second;
}

// A value of another type reads like a missing one: a number under a text field gives nullopt, not
// its digits.
std::optional<std::string> textIn(const Changes& changes, MetadataField field) {
  const auto* value = valueOf(changes, field);
  if (const auto* text = value ? std::get_if<std::string>(value) : nullptr) return *text;
  return std::nullopt;
}

// Takes a whole number or a real one and cuts the fraction off, so a year of 1999.7 becomes 1999.
// Text is not parsed as a number.
std::optional<int> wholeIn(const Changes& changes, MetadataField field) {
  const auto* value = valueOf(changes, field);
  if (const auto* whole = value ? std::get_if<std::int64_t>(value) : nullptr) return static_cast<int>(*whole);
  if (const auto* real = value ? std::get_if<double>(value) : nullptr) return static_cast<int>(*real);
  return std::nullopt;
}

// Three answers matter here: true, false, and nullopt for an edit that says nothing about the
// flag. Callers must not treat the last two alike.
std::optional<bool> flagIn(const Changes& changes, MetadataField field) {
  const auto* value = valueOf(changes, field);
  if (const auto* flag = value ? std::get_if<bool>(value) : nullptr) return *flag;
  return std::nullopt;
}

/// A list field's names: a list, or one text as a list of one; none when the change does not hold the field.
std::optional<std::vector<std::string>> namesIn(const Changes& changes, MetadataField field) {
  const auto* value = valueOf(changes, field);
  if (value == nullptr) return std::nullopt;
  if (const auto* list = std::get_if<std::vector<std::string>>(value)) return *list;
  if (const auto* text = std::get_if<std::string>(value)) return std::vector<std::string>{*text};
  // The edit names the field but holds neither a list nor a text. That gives an empty list, which
  // stays distinct from the nullopt of a field that was not mentioned.
  return std::vector<std::string>{};
}

// Judges by the extension alone, in any letter case, so "A.M4A" gives false as ".m4a" does. A
// track without a file path is judged by its media key. The result tells artistLine in lineOf
// which form of line to make.
bool takesListTags(const kz::Track& track) {
  const std::string path = track->file ? *track->file : track->mediaKey;
  const auto extension = base::text::asciiLower(std::filesystem::path(path).extension().string());
  return extension != ".m4a" && extension != ".m4b" && extension != ".mp4";
}

/// The display line to write for a list of names, keeping the track's own line where it names them already.
std::optional<std::string> lineOf(const std::optional<std::vector<std::string>>& names, const kz::Track& track,
                                  const std::string& current) {
  if (!names) return std::nullopt;
  // The current line is offered for keeping only when there are two or more names. Changing "A
  // feat. B" to the single name "A" therefore passes no line to keep.
  const auto keep = names->size() >= 2 ? std::optional<std::string_view>(current) : std::nullopt;
  return kz::artistLine(*names, keep, takesListTags(track));
}

/// What the change map says, read once for every entry of an edit.
struct Read {
  // The parts that are the same for every track are worked out here once; what depends on a
  // track's own line or file type waits for ofTrack and ofAlbumTrack.
  explicit Read(const Changes& changes)
      : changes(changes),
        composers(local::LocalBackend::composersIn(changes)),
        book(local::LocalBackend::bookTagsOf(changes)),
        artists(namesIn(changes, MetadataField::artist)),
        albumArtists(namesIn(changes, MetadataField::albumArtist)),
        compilation(flagIn(changes, MetadataField::compilation)),
        more(local::LocalBackend::moreTagsOf(changes)) {}

  // A reference, not a copy: the map must outlive this object. In editEntries it belongs to the
  // coroutine's own parameter, which lives across every co_await there.
  const Changes& changes;
  std::optional<std::vector<std::string>> composers;
  // Only the series and the series part are taken from it below.
  TagChanges book;
  std::optional<std::vector<std::string>> artists;
  std::optional<std::vector<std::string>> albumArtists;
  std::optional<bool> compilation;
  TagChanges more;

  // Separates an edit without genres (nullopt) from one that sets an empty list.
  std::optional<std::vector<std::string>> genres() const {
    const auto* value = valueOf(changes, MetadataField::genres);
    if (value == nullptr) return std::nullopt;
    if (const auto* list = std::get_if<std::vector<std::string>>(value)) return *list;
    return std::vector<std::string>{};
  }

  // For an edit of single tracks, where the title field is the track's own title. It is built per
  // track because lineOf needs that track's current line and file type. A track without an album
  // artist uses its artist name as the current album artist line.
  TagChanges ofTrack(const kz::Track& track) const {
    TagChanges out{.title = textIn(changes, MetadataField::title),
                   .album = textIn(changes, MetadataField::album),
                   .artist = lineOf(artists, track, track->artistName),
                   .artists = artists,
                   .albumArtist = lineOf(albumArtists, track, track->albumArtist.value_or(track->artistName)),
                   .albumArtists = albumArtists,
                   .compilation = compilation,
                   .trackNumber = wholeIn(changes, MetadataField::trackNumber),
                   .discNumber = wholeIn(changes, MetadataField::discNumber),
                   .year = wholeIn(changes, MetadataField::year),
                   .genres = genres(),
                   .composers = composers,
                   .series = book.series,
                   .seriesPart = book.seriesPart};
    return out.then(more);
  }

  // For an edit of a whole album, where the title field is the album's name: it goes into each
  // track's album tag, and the track's own title is not part of the changes. Artist, track number
  // and disc number are left out for the same reason, as one value for the album would overwrite
  // what differs from track to track.
  TagChanges ofAlbumTrack(const kz::Track& track) const {
    auto albumArtist = lineOf(albumArtists, track, track->albumArtist.value_or(track->artistName));
    // A compilation keeps each track's album artist written, so that the album stays together.
    if (!albumArtists && compilation == true) albumArtist = track->albumArtist.value_or(track->artistName);
    TagChanges out{.album = textIn(changes, MetadataField::title),
                   .albumArtist = albumArtist,
                   .albumArtists = albumArtists,
                   .compilation = compilation,
                   .year = wholeIn(changes, MetadataField::year),
                   .genres = genres(),
                   .composers = composers,
                   .series = book.series,
                   .seriesPart = book.seriesPart};
    // Of the further tags only these three describe an album, so others in the map are not sent
    // on, even if the caller put them there.
    return out.then(
        TagChanges{.originalYear = more.originalYear, .releaseType = more.releaseType, .label = more.label});
  }
};

// One element of the "edits" array that updateMetadata sends: the track's id and its changes as
// JSON.
Json entryOf(const kz::Track& track, const TagChanges& changes) {
  return Json{{"track", track->id}, {"changes", changes.toJson()}};
}

std::string reasonOf(const std::set<std::string>& codes) {
  // The codes come as a set, so three files that failed with "file.missing" count as one cause and
  // get its text. Two different causes, or a code not listed here, fall through to the general
  // text.
  if (codes.size() == 1) {
    const auto& code = *codes.begin();
    if (code == "file.in-use") return "another program has them open; try again in a moment";
    if (code == "library.read-only") return "their folder can't be written to";
    if (code == "file.unsupported") return "that kind of file takes no tags";
    if (code == "file.missing") return "they are gone from the server";
  }
  return "they couldn't be written";
}

/// A failure in the user's words, never a runtime's text or an address with its token.
std::string failureText() { return remote::userMessage(std::current_exception()); }

}  // namespace

// The list keeps repeated codes because its length is the number of files that failed. With 2
// codes and a total of 5 the message begins "2 of 5 files weren't changed"; with 5 of 5 it says
// that the change wasn't saved.
std::string failedMessage(const std::vector<std::string>& codes, std::size_t total) {
  const auto reason = reasonOf(std::set<std::string>(codes.begin(), codes.end()));
  if (codes.size() >= total) return "The change wasn't saved: " + reason + ".";
  return fmt::format("{} of {} files weren't changed: {}.", codes.size(), total, reason);
}

std::set<kz::MetadataField> KzServerBackend::editableFields(kz::ItemKind kind) const {
  using F = MetadataField;
  // An account that may not edit gets an empty set, matching updateMetadata, which refuses such an
  // account.
  if (!editsTags()) return {};
  switch (kind) {
    case kz::ItemKind::track:
      // These must be fields that Read::ofTrack passes on; a field added here but not there would
      // be offered to the user and then not sent.
      return {F::title,      F::artist,   F::album,     F::albumArtist, F::year,     F::genres,       F::trackNumber,
              F::discNumber, F::composer, F::conductor, F::lyricist,    F::grouping, F::discSubtitle, F::originalYear,
              F::moods,      F::comment,  F::bpm,       F::narrator,    F::series,   F::seriesPart};
    case kz::ItemKind::album:
      // The album's counterpart, tied to Read::ofAlbumTrack in the same way. Fields that belong to
      // one track, such as its number, are absent.
      return {F::title,        F::albumArtist, F::compilation, F::year,   F::genres,    F::releaseType,
              F::originalYear, F::label,       F::narrator,    F::series, F::seriesPart};
    case kz::ItemKind::artist:
      // Artists have no fields to edit, and updateMetadata throws for them.
      return {};
  }
  return {};
}

// Turns an edit into one entry per track, in the order of the ids. The edit is taken by value so
// that the map Read refers to stays alive while tracks are being fetched. Whatever is not a track
// is handled as an album id; updateMetadata has already turned artists away.
base::Task<std::vector<Json>> KzServerBackend::editEntries(kz::MetadataEdit edit) {
  const Read read(edit.changes);
  std::vector<Json> entries;
  if (edit.kind == kz::ItemKind::track) {
    for (const auto& track : co_await tracksById(edit.ids)) entries.push_back(entryOf(track, read.ofTrack(track)));
  } else {
    for (const auto& albumId : edit.ids)
      for (const auto& track : co_await tracksForAlbum(albumId))
        entries.push_back(entryOf(track, read.ofAlbumTrack(track)));
  }
  co_return entries;
}

base::Task<> KzServerBackend::updateMetadata(kz::MetadataEdit edit) {
  // Both refusals come before the first request, so a refused edit has changed nothing on the
  // server.
  if (!editsTags()) throw kz::UnsupportedError("This KZ Server takes no edits from this account");
  if (edit.kind == kz::ItemKind::artist) throw kz::UnsupportedError("KZ Server takes edits to tracks and albums");
  const auto entries = co_await editEntries(std::move(edit));
  std::vector<std::string> failed;
  // Sends the entries in runs of at most kKzEditsPerRequest, one after another. Were the limit
  // 100, 250 entries would go as 100, 100 and 50. If a request throws, the runs before it have
  // already been sent and are not taken back. No entries means no request.
  for (std::size_t start = 0; start < entries.size(); start += kKzEditsPerRequest) {
    const auto end = std::min(entries.size(), start + kKzEditsPerRequest);
    Json run = Json::array();
    for (auto at = start; at < end; ++at) run.push_back(entries[at]);
    const auto answer = co_await requests_->send("POST", "tags", Json{{"edits", std::move(run)}});
    const auto* refused = answer ? base::json::array(*answer, "failed") : nullptr;
    // An answer without a "failed" list counts as a run with no refusals.
    if (refused == nullptr) continue;
    // A refusal without a code is kept as an empty string, because failedMessage counts files by
    // the length of this list.
    for (const auto& entry : *refused) failed.push_back(base::json::str(entry, "code").value_or(""));
  }
  // Thrown after the last run, so one refused file does not keep the others from being sent. The
  // total is that of all runs, not of the last one.
  if (!failed.empty()) throw KzServerException(std::nullopt, "edit.failed", failedMessage(failed, entries.size()));
}

base::Task<kz::FilesDeleted> KzServerBackend::deleteFiles(std::vector<std::string> trackIds,
                                                          std::chrono::milliseconds) {
  // The server deletes at once: nothing is held back for an undo.
  kz::FilesDeleted out;
  for (const auto& id : trackIds) {
    try {
      co_await requests_->send("DELETE", "tracks/" + base::uri::escape(id) + "/file");
      // Lists the ids whose request went through; an id that was asked for but is missing here
      // failed.
      out.held.push_back(id);
    } catch (const base::Cancelled&) {
      // A cancel leaves the whole loop; it is not recorded as this file's failure, and the
      // remaining files are not tried.
      throw;
    } catch (const std::exception&) {
      // The loop goes on after a failure and keeps the text of the first one only. failureText
      // reads the exception in flight, so it has to be called inside the handler.
      if (!out.firstFailure) out.firstFailure = failureText();
    }
  }
  co_return out;
}

// The counterpart of deleteFiles, which counts failures instead of listing successes. With three
// ids of which the second fails, notRestored is 1 and the third is still tried.
base::Task<kz::FilesRestored> KzServerBackend::restoreFiles(std::vector<std::string> trackIds) {
  kz::FilesRestored out;
  for (const auto& id : trackIds) {
    try {
      co_await requests_->send("POST", "tracks/" + base::uri::escape(id) + "/file/restore");
    } catch (const base::Cancelled&) {
      throw;
    } catch (const std::exception&) {
      ++out.notRestored;
      if (!out.firstFailure) out.firstFailure = failureText();
    }
  }
  co_return out;
}

base::Task<std::optional<std::string>> KzServerBackend::sendSrt(std::string trackId, std::string srt) {
  // A server that does not announce this feature is not asked at all.
  if (!features_.contains("srt-sidecars")) co_return std::nullopt;
  // Until the account is known, full access is assumed and the server has the last word.
  const auto access = me_ ? me_->access : KzAccess::full();
  if (access.write == KzWrite::none) co_return std::nullopt;
  try {
    co_return co_await storeSrt(std::move(trackId), std::move(srt));
  } catch (const base::Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    // Apart from a cancel, a failed request is logged and ends as nullopt, so the caller sees no
    // exception and cannot tell it from a server without the feature.
    base::log("kz server: synced lyrics not stored: {}", error.what());
  }
  co_return std::nullopt;
}

// Builds its request by hand because the body is plain subtitle text, not JSON, and because a 409
// answer has to be read here. It therefore sets the accept and authorization headers itself.
base::Task<std::optional<std::string>> KzServerBackend::storeSrt(std::string trackId, std::string srt) {
  net::Request request{.method = "PUT", .url = requests_->uri("tracks/" + base::uri::escape(trackId) + "/srt")};
  request.headers.set("accept", "application/json");
  request.headers.set("authorization", "Bearer " + token());
  request.contentType = "application/x-subrip; charset=utf-8";
  request.body = std::move(srt);
  const auto answer = co_await requests_->client()->send(std::move(request));
  // 201 is a newly stored file and 409 a conflict, whose body may still say something useful. Any
  // other status gives nullopt.
  if (answer.status != 201 && answer.status != 409) co_return std::nullopt;
  // Checked before parsing, so that bytes which are not UTF-8 never reach the JSON parser.
  if (!base::text::isValidUtf8(answer.body)) co_return std::nullopt;
  const auto body = base::json::tryParse(answer.body);
  if (!body || !body->is_object()) co_return std::nullopt;
  if (const auto name = base::json::str(*body, "name")) co_return name;
  // When the server already has such a file, the text under "detail" is returned in place of a
  // name. A conflict for another cause gives nullopt.
  if (base::json::str(*body, "code") == "srt.exists") co_return base::json::str(*body, "detail");
  co_return std::nullopt;
}

base::Task<> KzServerBackend::scanNow() {
  // A copy, because libraries_ may be replaced while a request is awaited, which would invalidate
  // the loop's iterators. The first request that throws ends the loop, and later libraries are not
  // scanned.
  const auto libraries = libraries_;
  for (const auto& library : libraries)
    co_await requests_->send("POST", "libraries/" + base::uri::escape(library.id) + "/scan");
}

// The server's answer, not the typed name, becomes the new account record, so me_ holds what the
// server accepted. If the request fails or the answer is empty, me_ stays as it was.
base::Task<> KzServerBackend::rename(std::string name) {
  const auto answer = co_await requests_->send("PATCH", "me", Json{{"name", base::text::trimmed(name)}});
  if (!answer) throw remote::FormatError(kKzUnreadable);
  me_ = KzMe::fromJson(*answer);
}

// ---- what this server does not take ----

base::Task<double> KzServerBackend::setRating(std::string, double) {
  throw kz::UnsupportedError("KZ Server keeps no ratings yet");
  // Never reached, but the co_return makes this function a coroutine: the error then arrives
  // through the task, as it does from the methods that do real work. The other refusals below end
  // the same way.
  co_return 0;
}

// Reading gives an empty list and no error, so a caller that merely shows playlists needs no
// special case. The methods that change playlists throw.
base::Task<kz::PlaylistList> KzServerBackend::playlists() { co_return kz::PlaylistList(); }

base::Task<kz::PlaylistItemList> KzServerBackend::playlistItems(std::string) { co_return kz::PlaylistItemList(); }

namespace {
// One text for every method that would change a playlist.
[[noreturn]] void noPlaylists() { throw kz::UnsupportedError("KZ Server keeps no playlists yet"); }
}  // namespace

base::Task<kz::Playlist> KzServerBackend::createPlaylist(std::string, std::vector<std::string>,
                                                         std::optional<std::string>) {
  // Throws inside the coroutine; the co_return after it only makes the function one.
  noPlaylists();
  co_return kz::Playlist();
}

base::Task<> KzServerBackend::renamePlaylist(std::string, std::string, std::optional<std::string>) {
  noPlaylists();
  co_return;
}

base::Task<> KzServerBackend::deletePlaylist(std::string) {
  noPlaylists();
  co_return;
}

base::Task<> KzServerBackend::addToPlaylist(std::string, std::vector<std::string>) {
  noPlaylists();
  co_return;
}

base::Task<> KzServerBackend::removeFromPlaylist(std::string, std::string) {
  noPlaylists();
  co_return;
}

base::Task<> KzServerBackend::movePlaylistItem(std::string, std::string, std::optional<std::string>) {
  noPlaylists();
  co_return;
}

base::Task<> KzServerBackend::setPlaylistCover(std::string, kz::Bytes) {
  noPlaylists();
  co_return;
}

base::Task<> KzServerBackend::updateArtwork(kz::ArtworkEdit) {
  throw kz::UnsupportedError("KZ Server takes no artwork yet");
  co_return;
}

base::Task<> KzServerBackend::updateBackground(kz::ArtworkEdit) {
  throw kz::UnsupportedError("KZ Server takes no backgrounds yet");
  co_return;
}

base::Task<kz::AlbumMerge> KzServerBackend::mergeAlbums(std::string, std::vector<std::string>) {
  throw kz::UnsupportedError("KZ Server merges no albums yet");
  co_return kz::AlbumMerge();
}

base::Task<std::vector<kz::AlbumMatch>> KzServerBackend::albumMatches(std::string, std::optional<std::string>,
                                                                      std::optional<std::string>) {
  throw kz::UnsupportedError("KZ Server has no album matching");
  co_return std::vector<kz::AlbumMatch>();
}

}  // namespace backends::kzserver
