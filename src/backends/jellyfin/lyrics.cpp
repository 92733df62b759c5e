/*
 * Fetches a track's lyrics and brings the differing answers of the two products into one form.
 * `lyrics` chooses the route by flavour: Jellyfin needs one request, Emby reads the item first to
 * find a text stream and then fetches that stream. Both routes reduce the answer to timed entries,
 * and `lyricsFrom` decides whether these become synced or plain lyrics.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glib.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/remote/lines.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::linesOf;
using remote::member;
using remote::textForm;

// Null, booleans, arrays and objects count as no start time; numbers and strings go on to `num`.
std::optional<double> startOf(const Json& value) {
  if (!value.is_number() && !value.is_string()) return std::nullopt;
  return num(value);
}

std::vector<TimedEntry> entriesOf(const Json& list, std::string_view startKey) {
  std::vector<TimedEntry> out;
  for (const auto& entry : objectsOf(list))
    out.push_back({textForm(member(entry, "Text")), startOf(member(entry, startKey))});
  return out;
}

/// The language the user reads: the source's own, else the system locale's language code.
std::string wantedLanguage(const std::optional<std::string>& language) {
  if (language) return *language;
  const auto* const* names = g_get_language_names();
  std::string first = names != nullptr && names[0] != nullptr ? names[0] : "";
  // The cut comes before the test for "C", so "de_AT.UTF-8" gives "de", and both "C" and "C.UTF-8"
  // give "en".
  const auto cut = first.find_first_of("_.@");
  if (cut != std::string::npos) first.resize(cut);
  return first == "C" ? "en" : first;
}

}  // namespace

std::optional<kz::Lyrics> lyricsFrom(const std::vector<TimedEntry>& entries, double offsetTicks) {
  // `all_of` is true for an empty list, so no entries at all also means no lyrics.
  if (std::all_of(entries.begin(), entries.end(), [](const TimedEntry& e) { return base::text::trim(e.text).empty(); }))
    return std::nullopt;
  std::set<double> starts;
  for (const auto& entry : entries)
    if (entry.ticks) starts.insert(*entry.ticks);
  kz::LyricsData data;
  data.source = kz::LyricsSource::server;
  // Two different start times are needed to count as synced. Plain text whose entries all start at
  // 0 has one distinct start and stays unsynced.
  data.synced = starts.size() > 1;
  if (data.synced) {
    for (const auto& entry : entries) {
      // Once the lyrics are synced, an entry without a start has no place on the timeline and its
      // text is left out.
      if (!entry.ticks) continue;
      // 10,000 ticks make a millisecond: 125,000,000 ticks with an offset of 5,000,000 give 12,000
      // ms. A start that the offset moves before the beginning becomes 0.
      const double ms = std::round((*entry.ticks - offsetTicks) / 10'000);
      const auto start = std::chrono::milliseconds(static_cast<std::int64_t>(std::max(ms, 0.0)));
      for (const auto& line : linesOf(entry.text)) data.lines.push_back({std::string(base::text::trim(line)), start});
    }
    // Every line here was given a start above, so the comparison may dereference it. The sort must
    // be stable because the lines of one entry share a start and have to keep their order.
    data.lines = remote::stableSorted(
        std::move(data.lines), [](const kz::LyricLine& a, const kz::LyricLine& b) { return *a.start < *b.start; });
  } else {
    for (const auto& entry : entries)
      for (auto& line : linesOf(entry.text)) data.lines.push_back({std::move(line), std::nullopt});
    // Blank lines are removed at both ends but kept in between, where they separate verses.
    auto blank = [](const kz::LyricLine& line) { return base::text::trim(line.text).empty(); };
    while (!data.lines.empty() && blank(data.lines.front())) data.lines.erase(data.lines.begin());
    while (!data.lines.empty() && blank(data.lines.back())) data.lines.pop_back();
  }
  return kz::Lyrics(std::move(data));
}

base::Task<std::optional<kz::Lyrics>> JellyfinBackend::lyrics(kz::Track track) {
  if (emby()) co_return co_await embyLyrics(std::move(track));
  co_return co_await jellyfinLyrics(std::move(track));
}

base::Task<std::optional<kz::Lyrics>> JellyfinBackend::jellyfinLyrics(kz::Track track) {
  Json answer;
  try {
    answer = co_await get(fmt::format("Audio/{}/Lyrics", base::uri::escape(track->id)));
  } catch (const JellyfinHttpException& error) {
    // 404 is the answer for a track without lyrics, which is no failure; any other status goes on
    // to the caller.
    if (error.statusCode() == 404) co_return std::nullopt;
    throw;
  }
  if (!answer.is_object()) co_return std::nullopt;
  const auto offset = num(member(member(answer, "Metadata"), "Offset")).value_or(0);
  co_return lyricsFrom(entriesOf(member(answer, "Lyrics"), "Start"), offset);
}

base::Task<std::optional<kz::Lyrics>> JellyfinBackend::embyLyrics(kz::Track track) {
  const auto object = co_await item(track->id);
  const auto sources = objectsOf(member(object, "MediaSources"));
  if (sources.empty()) co_return std::nullopt;
  const auto& source = sources.front();
  auto streams = objectsOf(member(source, "MediaStreams"));
  // The streams of the first media source are preferred; the item's own list stands in when that
  // source names none.
  if (streams.empty()) streams = objectsOf(member(object, "MediaStreams"));
  std::vector<Json> lyricStreams;
  for (auto& stream : streams) {
    const auto type = base::json::str(stream, "Type");
    if (type == "Subtitle" || type == "Lyric") lyricStreams.push_back(std::move(stream));
  }
  if (lyricStreams.empty()) co_return std::nullopt;
  const auto wanted = wantedLanguage(language_);
  // The first stream is the fallback when none has the wanted language. The pointer aims into
  // `lyricStreams`, which must not change from here on.
  const Json* chosen = &lyricStreams.front();
  for (const auto& stream : lyricStreams) {
    const auto language = base::json::str(stream, "Language");
    if (language && kz::sameLanguage(*language, wanted)) {
      chosen = &stream;
      break;
    }
  }
  const auto answer = co_await get(fmt::format("Items/{}/{}/Subtitles/{}/Stream.js", base::uri::escape(track->id),
                                               base::uri::escape(textForm(member(source, "Id"))),
                                               base::uri::escape(textForm(member(*chosen, "Index")))));
  if (!answer.is_object()) co_return std::nullopt;
  auto lyrics = lyricsFrom(entriesOf(member(answer, "TrackEvents"), "StartPositionTicks"));
  if (!lyrics) co_return std::nullopt;
  // The result carries the chosen stream's language, which differs from the wanted one when the
  // fallback was taken.
  if (const auto language = base::json::str(*chosen, "Language"))
    co_return lyrics->copyWith([&](kz::LyricsData& d) { d.language = *language; });
  co_return lyrics;
}

}  // namespace backends::jellyfin
