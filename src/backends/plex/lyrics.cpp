/*
 * Fetches a track's lyrics in two steps: the track's metadata names a lyrics stream, and the
 * stream's key leads to the text. Each missing piece on the way means "no lyrics", not an error.
 */
#include <fmt/format.h>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/plex/plex_lyrics.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"

namespace backends::plex {

using base::Json;
using remote::member;

base::Task<std::optional<kz::Lyrics>> PlexBackend::lyrics(kz::Track track) {
  const auto answer = co_await getJson("/library/metadata/" + base::uri::escape(track->id));
  const auto items = metadataOf(answer);
  if (items.empty()) co_return std::nullopt;
  const auto media = remote::firstObject(member(items.front(), "Media"));
  if (!media) co_return std::nullopt;
  const auto parts = remote::objects(member(*media, "Part"));
  if (parts.empty()) co_return std::nullopt;
  const Json* part = &parts.front();
  // Looks for the part that is played, by its media key; without a match the first part stays
  // chosen.
  for (const auto& candidate : parts)
    if (member(candidate, "key") == Json(track->mediaKey)) {
      part = &candidate;
      break;
    }
  const auto& streams = member(*part, "Stream");
  std::vector<Json> list;
  if (streams.is_array()) list.assign(streams.begin(), streams.end());
  const auto stream = plexLyricsStream(list);
  if (!stream) co_return std::nullopt;
  const auto key = serverPath(member(*stream, "key"));
  if (!key) co_return std::nullopt;
  const auto path = key->substr(0, key->find('?'));
  const auto queryAt = key->find('?');
  // Only path and query are replaced, so the request goes to the host of baseUri_. The key is
  // split at the first "?" because the two are set separately.
  base::Uri address = baseUri_;
  address.path = path;
  address.fragment.reset();
  if (queryAt == std::string::npos) {
    address.query.reset();
  } else {
    address.query = key->substr(queryAt + 1);
  }
  net::Request request{.url = address.toString(), .headers = headers()};
  request.headers.set("Accept", "application/xml");
  const auto response = co_await http_->send(std::move(request));
  // A refused or vanished stream counts as no lyrics; other statuses than 200 are reported.
  if (response.status == 403 || response.status == 404) co_return std::nullopt;
  if (response.status != 200) throw base::UserError(fmt::format("GET {} failed ({})", *key, response.status));
  co_return plexLyrics(kz::decodeLyricsBytes(response.body), *stream);
}

}  // namespace backends::plex
