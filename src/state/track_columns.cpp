/*
 * Holds one table of column facts and builds on it the choice of columns that fit a width, the
 * header click cycle and the stored form of a sort. Lookups go from column to table row by
 * position, and from stored name to column by search. The audio quality tier at the end stands
 * apart from the columns.
 */
#include "state/track_columns.hpp"

#include <algorithm>
#include <string>

namespace state {

namespace {

struct ColumnInfo {
  std::string_view name;
  std::string_view label;
  std::optional<double> width;
  int flex;
};

// Rows must stand in the order of the TrackColumn enumerators, since info() uses the enumerator's
// value as the index. The first text is what textOf stores, so changing it makes sorts saved
// earlier unreadable.
constexpr std::array<ColumnInfo, kTrackColumns.size()> kInfo = {{
    {"title", "Title", std::nullopt, 22},
    {"artist", "Artist", std::nullopt, 12},
    {"composer", "Composer", std::nullopt, 12},
    {"album", "Album", std::nullopt, 16},
    {"year", "Year", 64, 1},
    {"bpm", "BPM", 64, 1},
    {"mood", "Mood", std::nullopt, 8},
    {"grouping", "Grouping", std::nullopt, 8},
    {"format", "Format", 140, 1},
    {"library", "Library", std::nullopt, 10},
    {"rating", "Rating", 84, 1},
    {"duration", "Time", 56, 1},
}};

const ColumnInfo& info(TrackColumn c) { return kInfo[static_cast<std::size_t>(c)]; }

}  // namespace

std::string_view labelOf(TrackColumn column) { return info(column).label; }
std::string_view nameOf(TrackColumn column) { return info(column).name; }
std::optional<double> widthOf(TrackColumn column) { return info(column).width; }
int flexOf(TrackColumn column) { return info(column).flex; }

std::vector<TrackColumn> fittedColumns(const std::vector<TrackColumn>& columns, double width) {
  // The room a flexible cell keeps free at its right.
  constexpr double kFlexRoom = 12;
  constexpr std::array kGiveWay = {TrackColumn::format, TrackColumn::rating,   TrackColumn::library,
                                   TrackColumn::bpm,    TrackColumn::year,     TrackColumn::grouping,
                                   TrackColumn::mood,   TrackColumn::composer, TrackColumn::album};
  std::vector<TrackColumn> kept = columns;
  // Without a title there is nothing to protect. With one, the shares below come to at least 22,
  // so the division is never by zero.
  if (std::find(kept.begin(), kept.end(), TrackColumn::title) == kept.end()) return kept;
  const auto titleWidth = [&] {
    double fixed = 0;
    int shares = 0;
    for (const auto column : kept) {
      if (const auto w = widthOf(column))
        fixed += *w;
      else
        shares += flexOf(column);
    }
    return std::max(0.0, width - fixed) * flexOf(TrackColumn::title) / shares - kFlexRoom;
  };
  // Room is measured again after each step. For title, artist, album, format, rating and duration
  // in 500 pixels, the title gets 220 * 22 / 50 - 12 = 84.8; without format 146.4; without rating
  // 183.4, which is enough, so album stays.
  for (const auto column : kGiveWay) {
    if (titleWidth() >= kMinTitleWidth) break;
    std::erase(kept, column);
  }
  return kept;
}

std::optional<TrackColumn> trackColumnNamed(std::string_view name) {
  for (auto c : kTrackColumns)
    if (nameOf(c) == name) return c;
  return std::nullopt;
}

// While the artist column is hidden, title clicks run title up, title down, artist up, artist
// down, unsorted. Other headers, and title beside a drawn artist, run up, down, unsorted. A click
// on a header not sorted by starts ascending.
TrackSort TrackSort::next(TrackColumn clicked, bool artistDrawn) const {
  if (clicked == TrackColumn::title && !artistDrawn) {
    if (column == TrackColumn::title) {
      return ascending ? TrackSort{TrackColumn::title, false} : TrackSort{TrackColumn::artist, true};
    }
    if (column == TrackColumn::artist) return ascending ? TrackSort{TrackColumn::artist, false} : unsorted();
    return {TrackColumn::title, true};
  }
  if (column == clicked) return ascending ? TrackSort{clicked, false} : unsorted();
  return {clicked, true};
}

std::optional<TrackSort> trackSortNamed(std::string_view text) {
  if (text == "none") return TrackSort::unsorted();
  const auto colon = text.find(':');
  const auto column = trackColumnNamed(text.substr(0, colon));
  if (!column) return std::nullopt;
  // With no colon the whole text is the column name, so "year" and "year:asc" both read as
  // ascending.
  const bool descending = colon != std::string_view::npos && text.substr(colon + 1) == "desc";
  return TrackSort{column, !descending};
}

std::string textOf(const TrackSort& sort) {
  if (!sort.column) return "none";
  return std::string(nameOf(*sort.column)) + (sort.ascending ? ":asc" : ":desc");
}

FormatTier formatTierOf(std::optional<int> bitDepth, std::optional<std::string_view> codec,
                        std::optional<int> sampleRate) {
  // The numbers are tested before the codec, so a lossy codec at 96,000 Hz still counts as hi-res.
  // Exactly 16 bits and 48,000 Hz fall through to the codec.
  if (bitDepth.value_or(0) > 16 || sampleRate.value_or(0) > 48000) return FormatTier::hiRes;
  std::string lower(codec.value_or(""));
  // Codec names compare in lower case, so "FLAC" matches; the unsigned char keeps std::tolower
  // defined for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  static constexpr std::array<std::string_view, 12> kLossless = {"flac", "alac", "wav", "aiff", "aif", "ape",
                                                                 "dsf",  "dff",  "dsd", "pcm",  "wv",  "tta"};
  return std::find(kLossless.begin(), kLossless.end(), lower) != kLossless.end() ? FormatTier::lossless
                                                                                 : FormatTier::lossy;
}

}  // namespace state
