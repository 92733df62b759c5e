/*
 * Turns what the tag reader found in one audio file into the fields of a track row, trimming
 * single texts and treating blank ones as missing. `fileTagsOf` fills its result from top to
 * bottom, and later fields build on earlier ones: the album artist on the artist, the series on
 * the movement name. Credits take a path of their own through `creditsOf`, which can also be
 * called alone. Both accept a null pointer.
 */
#include "kz_core/tag_mapping/tag_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/names.hpp"
#include "kz_core/release_type.hpp"

namespace kz {
namespace {

constexpr std::string_view kVariousArtists = "Various Artists";
/// Tag bit rates above this are in bit/s, not kbit/s.
constexpr int kBitsPerSecondAbove = 10000;

using base::text::trimmedOrNone;

std::vector<std::string> trimmedList(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts)
    if (auto kept = trimmedOrNone(text)) out.push_back(std::move(*kept));
  return out;
}

/// The names, when at least two of them differ ignoring case.
std::vector<std::string> severalNames(const std::vector<std::string>& names) {
  // The lower-cased, trimmed copies serve only for counting; the result is the input as it stands,
  // repeats included. {"Anna", "ANNA"} counts as one name and gives an empty list, while {"Anna",
  // "Ben", "anna"} counts as two and comes back with its three entries.
  std::set<std::string> distinct;
  for (const auto& name : names) distinct.insert(base::text::lowerTrimmed(name));
  // A blank name must not count as the second one.
  distinct.erase("");
  if (distinct.size() < 2) return {};
  return names;
}

std::optional<int> wholeNumber(std::optional<double> number) {
  // The limit of 1e9 keeps the cast below inside the range of int, since an overflowing conversion
  // would be undefined. 3.0 becomes 3; 2.5, NaN and infinity give none.
  if (!number || !std::isfinite(*number) || *number != std::trunc(*number) || std::abs(*number) > 1e9)
    return std::nullopt;
  return int(*number);
}

std::optional<std::string> chaptersJson(const std::vector<tags::Chapter>& chapters) {
  if (chapters.empty()) return std::nullopt;
  base::Json list = base::Json::array();
  for (const auto& chapter : chapters) list.push_back({{"start", chapter.startMs}, {"title", chapter.title}});
  return base::json::dump(list);
}

}  // namespace

std::vector<Credit> creditsOf(const tags::AudioMetadata* metadata) {
  std::vector<Credit> out;
  if (!metadata) return out;
  auto add = [&](Credit credit) {
    if (credit.name.empty()) return;
    // Compares with the credits already kept, so the first of several equal ones sets the
    // position.
    if (std::find(out.begin(), out.end(), credit) == out.end()) out.push_back(std::move(credit));
  };
  for (const auto& credit : metadata->credits) {
    const auto role = creditRoleNamed(credit.role).value_or(CreditRole::other);
    if (role == CreditRole::performer) {
      // A performer's name is not split, so the instrument stays tied to the name it was given
      // with.
      add({role, std::string(base::text::trim(credit.name)), std::nullopt, trimmedOrNone(credit.instrument)});
      continue;
    }
    for (auto& name : splitNames({credit.name})) add({role, std::move(name)});
  }
  return out;
}

FileTags fileTagsOf(const tags::AudioMetadata* metadata, const FileTagFallbacks& fallbacks) {
  static const tags::AudioMetadata kNone;
  const auto& m = metadata ? *metadata : kNone;
  FileTags t;
  t.title = trimmedOrNone(m.title).value_or(fallbacks.title);
  auto credits = creditsFor(trimmedOrNone(m.artist).value_or(fallbacks.artist), m.artists);
  t.artist = std::move(credits.line);
  t.artists = std::move(credits.names);
  t.compilation = m.compilation;
  if (auto albumArtist = trimmedOrNone(m.albumArtist)) {
    t.albumArtist = std::move(*albumArtist);
    t.albumArtists = severalNames(m.albumArtists);
  } else if (m.compilation) {
    t.albumArtist = std::string(kVariousArtists);
  } else {
    // Reads the artist line and names filled above, so the artist has to be mapped first.
    t.albumArtist = t.artist;
    t.albumArtists = severalNames(t.artists);
  }
  t.album = trimmedOrNone(m.album).value_or(fallbacks.album);
  t.trackNumber = m.trackNumber;
  t.discNumber = m.discNumber;
  t.year = m.year;
  t.genres = trimmedList(m.genres);
  t.durationMs = m.durationMs.value_or(0);
  // Whole division drops the remainder: 320000 becomes 320, 128500 becomes 128, and exactly 10000
  // stays as it is.
  if (m.bitrate) t.bitrate = *m.bitrate > kBitsPerSecondAbove ? *m.bitrate / 1000 : *m.bitrate;
  t.sampleRate = m.sampleRate;
  t.bitDepth = m.bitDepth;
  if (m.replayGain) {
    t.trackGain = m.replayGain->trackGain;
    t.albumGain = m.replayGain->albumGain;
    t.trackPeak = m.replayGain->trackPeak;
    t.albumPeak = m.replayGain->albumPeak;
  }
  t.mediaKind = trimmedOrNone(m.mediaKind);
  t.podcastFeed = trimmedOrNone(m.podcastUrl);
  t.episodeId = trimmedOrNone(m.episodeId);
  t.description = trimmedOrNone(m.description);
  t.chaptersJson = chaptersJson(m.chapters);
  t.credits = creditsOf(metadata);
  t.work = trimmedOrNone(m.work);
  t.movementName = trimmedOrNone(m.movementName);
  // A fractional number is dropped here but can survive as the series part below: 2.5 gives no
  // movement number, yet part 2.5 when the tag has a series without a part.
  t.movementNumber = wholeNumber(m.movementNumber);
  t.movementCount = m.movementCount;
  t.grouping = trimmedOrNone(m.grouping);
  t.series = trimmedOrNone(m.series);
  // Must run before the part is chosen, since a movement name alone is enough to make a series.
  if (!t.series) t.series = t.movementName;
  if (t.series) {
    t.seriesPart = m.seriesPart;
    if (!t.seriesPart && m.movementNumber && std::isfinite(*m.movementNumber)) t.seriesPart = m.movementNumber;
  }
  t.discSubtitle = trimmedOrNone(m.discSubtitle);
  t.originalYear = m.originalYear;
  t.moods = trimmedList(m.moods);
  t.comment = trimmedOrNone(m.comment);
  t.bpm = m.bpm;
  if (!base::text::trim(m.releaseType).empty()) t.releaseType = releaseTypeOf({m.releaseType});
  t.label = trimmedOrNone(m.label);
  return t;
}

}  // namespace kz
