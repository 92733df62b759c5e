/*
 * Carries the backend's requests to the Plex server and holds the state that the other operations
 * share. Reads go through getJson and changes through send, which report failures with different
 * exceptions. load must run first: it fills machineId_ and libraries_, and learns whether deletion
 * is allowed. formatted is the common last step for track lists and uses gone_ and formats_.
 */
#include <fmt/format.h>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/plex/plex_requests.hpp"
#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/libraries.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/random.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "core/file_tags/plex_part.hpp"
#include "core/json_answer.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

constexpr remote::ItemContext kSection{.item = "music section", .server = kServerInMessages};
constexpr remote::ItemContext kIdentity{.item = "identity", .server = kServerInMessages};

}  // namespace

PlexBackend::PlexBackend(base::Uri address, PlexIdentity identity, bool local, bool owned, std::string name,
                         std::string token, net::HttpClientOptions options)
    : baseUri_(std::move(address)),
      identity_(std::move(identity)),
      token_(std::move(token)),
      name_(std::move(name)),
      local_(local),
      http_(std::make_shared<net::HttpClient>(std::move(options))),
      random_(remote::seededGenerator()),
      owned_(owned) {}

std::string PlexBackend::uri(std::string_view path, const base::QueryParams& query) const {
  return requestUri(baseUri_, path, query);
}

// Only status 200 is accepted. A 404 gets its own exception, checked first, because callers such
// as tracksById and tracksGone treat a missing item differently from a failed read. The extra
// headers are set after the standard ones.
base::Task<Json> PlexBackend::getJson(std::string path, base::QueryParams query, net::Headers extra) {
  net::Request request{.url = uri(path, query), .headers = headers()};
  for (const auto& [name, value] : extra.fields()) request.headers.set(name, value);
  auto response = co_await http_->send(std::move(request));
  if (response.status == 404) throw PlexNotFound(path);
  if (response.status != 200) throw PlexReadError(path, response.status);
  auto body =
      co_await remote::decodeJson(std::move(response), core::json_answer::kReadMinBytes, core::AnswerGate::of(this));
  if (!body.is_object()) throw remote::FormatError("The Plex server sent an answer that is not an object.");
  co_return body;
}

// Never returns normally: it logs, then throws PlexRefusal with the status. For methods other than
// GET it also has a report written. The log and the messages get the summary of the query, not the
// query itself.
void PlexBackend::refused(const std::string& method, const std::string& path, const base::QueryParams& query,
                          const net::Response& response) const {
  const auto summary = querySummary(query);
  base::log("plex {} {} -> {}: {}", method, path, response.status, summary);
  if (method != "GET") {
    // The file is written on a worker, so that a refusal never waits for the disk on the UI thread.
    base::spawn(base::runInWorker(
        [file = refusalReportFile(), method, path, status = response.status, summary,
         body = remote::bodyText(response)] { writeRefusalReport(file, method, path, status, summary, body); }));
  }
  throw PlexRefusal(response.status,
                    refusalMessage(method, path, response.status, remote::bodyText(response), summary));
}

// Path and query are copied into the request rather than moved, because refused needs them
// afterwards. Unlike getJson, a 404 here arrives as PlexRefusal, not as PlexNotFound.
base::Task<net::Response> PlexBackend::send(std::string method, std::string path, base::QueryParams query) {
  auto response = co_await http_->send({.method = method, .url = uri(path, query), .headers = headers()});
  if (!response.ok()) refused(method, path, query, response);
  co_return response;
}

base::Task<Json> PlexBackend::sendJson(std::string method, std::string path, base::QueryParams query) {
  auto response = co_await send(std::move(method), std::move(path), std::move(query));
  auto body =
      co_await remote::decodeJson(std::move(response), core::json_answer::kReadMinBytes, core::AnswerGate::of(this));
  if (!body.is_object()) throw remote::FormatError("The Plex server sent an answer that is not an object.");
  co_return body;
}

// Reads the server's identity, then its sections, keeping only those of type "artist", which are
// the music ones.
base::Task<> PlexBackend::load() {
  const auto identity = co_await getJson("/identity");
  machineId_ = remote::text(member(identity, "MediaContainer"), "machineIdentifier", kIdentity).value_or("");
  const auto sections = co_await getJson("/library/sections");
  std::vector<kz::Library> found;
  const auto& directory = member(member(sections, "MediaContainer"), "Directory");
  if (directory.is_array()) {
    for (const auto& entry : directory) {
      if (member(entry, "type") != Json("artist")) continue;
      found.push_back({remote::requiredText(entry, "key", kSection), remote::requiredText(entry, "title", kSection)});
    }
  }
  // Assigned only after all entries are read, so a section without a key or title throws and
  // leaves the previous list in place.
  libraries_ = std::move(found);
  co_await readDeleting();
}

// Updates allowsDeletion_ from the server's root answer. For a server that isn't owned it sends
// nothing and leaves the flag alone. Any failure counts as not allowed and isn't passed on, so
// load and changeMark carry on without it.
base::Task<> PlexBackend::readDeleting() {
  if (!owned_) co_return;
  bool allows = false;
  try {
    const auto root = co_await getJson("/");
    allows = isOne(member(member(root, "MediaContainer"), "allowMediaDeletion"));
  } catch (...) {
  }
  allowsDeletion_ = allows;
}

std::vector<kz::Library> PlexBackend::select(const kz::LibraryFilter& ids) const {
  return remote::selectLibraries(libraries_, ids);
}

// Creates a section's gate on first use; the map's [] inserts an empty pointer that is filled
// here. Holding it by pointer keeps the returned reference valid when other gates are added.
base::Gate& PlexBackend::gateOf(const std::string& sectionId) {
  auto& gate = gates_[sectionId];
  if (!gate) gate = std::make_unique<base::Gate>(kSectionGatePlaces);
  return *gate;
}

base::Task<Json> PlexBackend::sectionJson(std::string sectionId, std::string path, base::QueryParams query,
                                          net::Headers extra) {
  // The permit lives until the coroutine ends, so the place stays taken for the whole request. At
  // most kSectionGatePlaces of these reads run at once for one section.
  auto permit = co_await gateOf(sectionId).enter();
  co_return co_await getJson(std::move(path), std::move(query), std::move(extra));
}

std::vector<kz::StreamCodec> PlexBackend::transcodeCodecs() const {
  return {kz::StreamCodec::opus, kz::StreamCodec::mp3};
}

// The media key stands for the file's identity. A track without one has no signature, rather than
// an empty one that would equal others.
std::optional<std::string> PlexBackend::fileSignature(const kz::Track& track) const {
  if (track->mediaKey.empty()) return std::nullopt;
  return track->mediaKey;
}

std::string PlexBackend::fileTagUri(const kz::Track& track) const {
  return core::plexPartForReading(streamUri(track, kz::StreamQuality::original, std::nullopt));
}

// Drops tracks whose id is in gone_ and evens out audio formats between answers. A track that
// comes with a sample rate or bit depth has both values remembered; one that comes with neither
// gets the remembered ones. So a track once listed with 96000 and 24 keeps them when a later
// answer omits them.
kz::TrackList PlexBackend::formatted(std::vector<kz::Track> tracks) {
  std::vector<kz::Track> out;
  out.reserve(tracks.size());
  for (auto& track : tracks) {
    if (gone_.contains(track->id)) continue;
    if (!track->sampleRate && !track->bitDepth) {
      const auto known = formats_.find(track->id);
      if (known != formats_.end()) {
        const auto [rate, depth] = known->second;
        track = track.copyWith([&](kz::TrackData& d) {
          // The two values are checked separately because the remembered entry may hold only one
          // of them.
          if (rate) d.sampleRate = rate;
          if (depth) d.bitDepth = depth;
        });
      }
    } else {
      formats_[track->id] = {track->sampleRate, track->bitDepth};
    }
    out.push_back(std::move(track));
  }
  return out;
}

}  // namespace backends::plex
