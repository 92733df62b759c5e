// The audiobook model: a book made of an album's files, its chapters, and a place in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json_fwd.hpp"
#include "kz_core/album.hpp"
#include "kz_core/track.hpp"

namespace books {

using Micros = std::chrono::microseconds;

/// One chapter of one file of a book.
struct Chapter {
  int file = 0;  ///< index of the book file that holds it
  Micros start{0};
  std::string title;

  friend bool operator==(const Chapter&, const Chapter&) = default;
};

/// A place in a book. `at` is when it was taken (ms since the epoch); none until the book has been played.
struct BookPlace {
  int file = 0;
  Micros offset{0};  ///< within that file
  double speed = 1.0;
  bool finished = false;
  std::optional<std::int64_t> at;

  friend bool operator==(const BookPlace&, const BookPlace&) = default;

  /// The place with another file, offset and time; speed and finished stay.
  BookPlace copyWith(std::optional<int> file, std::optional<Micros> offset, std::optional<std::int64_t> at) const;

  base::Json toJson() const;
  /// Throws `kz::RecordError` on a value of the wrong kind.
  static BookPlace fromJson(const base::Json& json);
};

/// The chapters known per file, by file index.
using ChaptersByFile = std::map<int, std::vector<Chapter>>;

/// An audiobook: its files in book order. Its id is the id of the album it was made from.
struct Book {
  std::string id;
  std::string title;
  std::string author;
  std::optional<std::string> narrator;
  std::optional<std::string> series;
  std::optional<double> seriesPart;
  std::optional<std::string> thumb;
  std::vector<kz::Track> files;

  friend bool operator==(const Book&, const Book&) = default;

  /// The book made of an album and its tracks (see the rules in book.cpp).
  static Book ofAlbum(const kz::Album& album, const std::vector<kz::Track>& tracks);
  /// The album the book stands for on screen: its id, title, author, cover and series, with the artist, library
  /// and genres of its first file.
  kz::Album asAlbum() const;

  /// The file's length; zero when unknown.
  Micros lengthOf(int file) const;
  /// The total length of the files before `file` (clamped to 0..file count).
  Micros before(int file) const;
  Micros length() const;
  /// The time into the book of a place: the files before its file plus its offset.
  Micros elapsed(const BookPlace& place) const;
  /// The file and offset of a position in the whole book (negative counts as 0). Stops in the first file longer
  /// than what is left, in the last file, or in a file of unknown length; an offset past a known length is cut.
  std::pair<int, Micros> placeAt(Micros position) const;
  /// For each file in order its chapters when listed and not empty, else one chapter: that file, start 0, the
  /// file track's title.
  std::vector<Chapter> chapters(const ChaptersByFile& listed) const;

  /// "Narrated by " and the narrator, or none.
  std::optional<std::string> narratedBy() const;
  /// The author (when not empty) and `narratedBy`, joined by " · ".
  std::string credit() const;
  /// The series and its part ("Discworld 2"), or none without a series.
  std::optional<std::string> seriesLine() const;

  base::Json toJson() const;
  /// Throws `kz::RecordError` on damaged input.
  static Book fromJson(const base::Json& json);
};

/// How far a resume goes back after a pause of that length: 0 below 3 s, 5 s below 300 s, else 15 s.
Micros resumeRewind(base::Duration sincePlace);

}  // namespace books
