/*
 * Finds the lyrics of a track, by song id where hasSongLyrics says so and otherwise by artist and
 * title. The id route turns each entry of the answer into lyrics through structuredLyrics and
 * picks one, timed text before plain and then by the language of the interface. The title route
 * checks that the answer is for the right song before parsing its text.
 */
#include <algorithm>

#include <glib.h>

#include "backends/remote/lines.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::subsonic {
namespace {

using base::Json;
using remote::member;

/// The language of the user interface, from the locale ("de_DE.UTF-8" gives "de").
std::optional<std::string> interfaceLanguage() {
  // GLib lists the names by preference, and only the first is used. A first name of "C" or "POSIX"
  // stands for no particular language and gives none.
  const gchar* const* names = g_get_language_names();
  if (names == nullptr || names[0] == nullptr) return std::nullopt;
  std::string name = names[0];
  name = name.substr(0, name.find_first_of("_.@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  return name;
}

}  // namespace

std::optional<kz::Lyrics> structuredLyrics(const Json& object) {
  const auto lines = remote::objects(member(object, "line"));
  const auto& syncedFlag = member(object, "synced");
  const bool flagged = syncedFlag == Json(true) || (syncedFlag.is_number() && remote::number(syncedFlag) == 1.0) ||
                       syncedFlag == Json("true");
  // The flag alone is not enough: if no line has a start time, the text is read as plain, since
  // the timed branch would drop all its lines.
  const bool synced = flagged && std::any_of(lines.begin(), lines.end(), [](const Json& line) {
                        return remote::number(member(line, "start")).has_value();
                      });
  const auto offset = remote::rounded(remote::number(member(object, "offset")).value_or(0)).value_or(0);
  std::vector<kz::LyricLine> out;
  for (const auto& line : lines) {
    auto parts = remote::linesOf(remote::textForm(member(line, "value")));
    if (!synced) {
      // A line break at the end of a value leaves an empty last part, which would show as an extra
      // blank line.
      if (parts.size() >= 2 && parts.back().empty()) parts.pop_back();
      for (auto& part : parts) out.push_back({std::move(part), std::nullopt});
      continue;
    }
    const auto start = remote::number(member(line, "start"));
    if (!start) continue;
    // A positive offset moves the lines earlier, and no line starts before 0: with an offset of
    // 200, a start of 5000 becomes 4800 and a start of 100 becomes 0.
    const auto at = std::max<std::int64_t>(0, remote::rounded(*start).value_or(0) - offset);
    std::vector<std::string> kept;
    for (const auto& part : parts)
      if (!base::text::isBlank(part)) kept.emplace_back(base::text::trim(part));
    // A timed line without text stays as one empty line, so that a pause keeps its place.
    if (kept.empty()) kept.emplace_back();
    for (auto& part : kept) out.push_back({std::move(part), std::chrono::milliseconds(at)});
  }
  // Also true for an empty list, so an entry without usable lines gives none.
  if (std::all_of(out.begin(), out.end(), [](const auto& line) { return base::text::isBlank(line.text); }))
    return std::nullopt;
  if (synced) {
    // Equal times keep their order in the answer.
    out = remote::stableSorted(std::move(out), [](const auto& a, const auto& b) { return *a.start < *b.start; });
  } else {
    while (!out.empty() && base::text::isBlank(out.front().text)) out.erase(out.begin());
    while (!out.empty() && base::text::isBlank(out.back().text)) out.pop_back();
  }
  kz::LyricsData data;
  data.lines = std::move(out);
  data.synced = synced;
  data.source = kz::LyricsSource::server;
  const auto& lang = member(object, "lang");
  if (lang.is_string()) data.language = lang.get<std::string>();
  return kz::Lyrics(std::move(data));
}

base::Task<std::optional<kz::Lyrics>> SubsonicBackend::lyrics(kz::Track track) {
  try {
    if (co_await hasSongLyrics()) co_return co_await lyricsById(track);
    co_return co_await lyricsByTitle(track);
  } catch (const SubsonicException& error) {
    // Not found means that the track has no lyrics; other errors reach the caller.
    if (error.code() != kNotFound) throw;
  }
  co_return std::nullopt;
}

base::Task<std::optional<kz::Lyrics>> SubsonicBackend::lyricsByTitle(kz::Track track) {
  const auto artist = base::text::lowerTrimmed(track->artistName);
  const auto title = base::text::lowerTrimmed(track->title);
  if (artist.empty() || title.empty() || getLyricsUnsupported_) co_return std::nullopt;
  Json answer;
  try {
    answer = co_await get("getLyrics", {{"artist", track->artistName}, {"title", track->title}});
  } catch (const SubsonicHttpException& error) {
    if (error.status() != 404 && error.status() != 501) throw;
    // Remembered so that later tracks skip the request.
    getLyricsUnsupported_ = true;
    co_return std::nullopt;
  }
  const auto found = remote::firstObject(member(answer, "lyrics"));
  if (!found) co_return std::nullopt;
  const auto textOf = [&](std::string_view key) {
    const auto& value = member(*found, key);
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  // The server may answer with another song, so both names must match, apart from case and outer
  // blanks.
  if (base::text::lowerTrimmed(textOf("artist")) != artist || base::text::lowerTrimmed(textOf("title")) != title)
    co_return std::nullopt;
  co_return kz::parseLyrics(textOf("value"), kz::LyricsSource::server);
}

base::Task<std::optional<kz::Lyrics>> SubsonicBackend::lyricsById(kz::Track track) {
  const auto answer = co_await get("getLyricsBySongId", {{"id", track->id}});
  const auto list = remote::firstObject(member(answer, "lyricsList"));
  std::vector<kz::Lyrics> candidates;
  if (list)
    for (const auto& object : remote::objects(member(*list, "structuredLyrics")))
      if (auto read = structuredLyrics(object)) candidates.push_back(*read);
  // Timed lyrics win over plain ones even when only the plain ones are in the user's language.
  if (std::any_of(candidates.begin(), candidates.end(), [](const auto& l) { return l->synced; }))
    std::erase_if(candidates, [](const auto& l) { return !l->synced; });
  if (candidates.empty()) co_return std::nullopt;
  const auto language = interfaceLanguage();
  for (const auto& candidate : candidates)
    if (kz::sameLanguage(candidate->language, language)) co_return candidate;
  co_return candidates.front();
}

}  // namespace backends::subsonic
