// The columns of track lists, their widths, the sort of a list and what a click on a column header does to it;
// and the quality tiers of audio formats.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace state {

enum class TrackColumn { title, artist, composer, album, year, bpm, mood, grouping, format, library, rating, duration };

inline constexpr std::array kTrackColumns = {TrackColumn::title,   TrackColumn::artist,   TrackColumn::composer,
                                             TrackColumn::album,   TrackColumn::year,     TrackColumn::bpm,
                                             TrackColumn::mood,    TrackColumn::grouping, TrackColumn::format,
                                             TrackColumn::library, TrackColumn::rating,   TrackColumn::duration};

/// The column's label as list headers and menus show it ("Title", "BPM", "Time").
std::string_view labelOf(TrackColumn column);
/// The stored name ("title", "bpm", "duration").
std::string_view nameOf(TrackColumn column);
std::optional<TrackColumn> trackColumnNamed(std::string_view name);
/// The fixed width in pixels of year, bpm, format, rating and duration; none for the flexible columns.
std::optional<double> widthOf(TrackColumn column);
/// The share of the free width a flexible column takes (1 for the fixed ones).
int flexOf(TrackColumn column);

/// The narrowest a title is let to become (its text, without the room at its right) before other columns give way.
inline constexpr double kMinTitleWidth = 160;
/// The columns that fit in `width` pixels of cells, in their order: while the title would be narrower than
/// kMinTitleWidth, the first of format, rating, library, bpm, year, grouping, mood, composer and album that is
/// drawn gives way. Title, artist and duration always stay; so does every column when the title fits.
std::vector<TrackColumn> fittedColumns(const std::vector<TrackColumn>& columns, double width);

/// The sort of a track list: a column, or none for the list's own order.
struct TrackSort {
  std::optional<TrackColumn> column;
  bool ascending = true;

  static TrackSort unsorted() { return {}; }
  /// The sort after a click on `clicked`. Without an artist column the title header cycles through title and
  /// artist both ways, then back to the list's own order.
  TrackSort next(TrackColumn clicked, bool artistDrawn) const;
  friend bool operator==(const TrackSort&, const TrackSort&) = default;
};

/// A stored sort: "none" is the list's own order, "<column>:<direction>" that column, ascending unless the
/// direction is "desc"; none for any other text.
std::optional<TrackSort> trackSortNamed(std::string_view text);
/// The stored text of a sort ("none", "year:desc").
std::string textOf(const TrackSort& sort);

enum class FormatTier { hiRes, lossless, lossy };

/// Hi-res above 16 bits or above 48,000 Hz; lossless for the lossless codecs; lossy for the rest (absent too).
FormatTier formatTierOf(std::optional<int> bitDepth, std::optional<std::string_view> codec,
                        std::optional<int> sampleRate);

}  // namespace state
