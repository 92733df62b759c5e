/*
 * Builds a book from an album and its tracks or from JSON, and converts between two ways of
 * telling a position: a file with an offset in it, and one time line over all files. `lengthOf` is
 * the base of the time line: `before` sums it, `elapsed` adds the offset, and `placeAt` goes the
 * other way. File numbers are indexes into `files`, so a stored place means the same only while
 * the order that `ofAlbum` settles stays the same.
 */
#include "books/book.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/json_form.hpp"
#include "kz_core/series_part.hpp"

namespace books {
namespace {

constexpr auto kShortPause = std::chrono::seconds(3);
constexpr auto kLongPause = std::chrono::seconds(300);
constexpr Micros kShortRewind = std::chrono::seconds(5);
constexpr Micros kLongRewind = std::chrono::seconds(15);

Micros lengthOfTrack(const kz::Track& track) { return std::chrono::duration_cast<Micros>(track->duration); }

/// The most frequent of the texts (the first seen wins a tie), or none when there are none.
std::optional<std::string> mostCommon(const std::vector<std::string>& texts) {
  // A list rather than a map, since the order of first appearance decides ties.
  std::vector<std::pair<std::string, int>> counts;
  for (const auto& text : texts) {
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == text; });
    if (found == counts.end())
      counts.emplace_back(text, 1);
    else
      ++found->second;
  }
  const std::pair<std::string, int>* best = nullptr;
  // Strictly greater, so an equal count later does not replace the earlier text: A, B, B, A gives
  // A.
  for (const auto& c : counts)
    if (!best || c.second > best->second) best = &c;
  if (!best) return std::nullopt;
  return best->first;
}

}  // namespace

// Arguments left out keep their fields, so this cannot clear `at`; speed and finished are carried
// over.
BookPlace BookPlace::copyWith(std::optional<int> newFile, std::optional<Micros> newOffset,
                              std::optional<std::int64_t> newAt) const {
  BookPlace out = *this;
  if (newFile) out.file = *newFile;
  if (newOffset) out.offset = *newOffset;
  if (newAt) out.at = newAt;
  return out;
}

base::Json BookPlace::toJson() const {
  // Offsets are stored in whole milliseconds: 1,234,567 µs is written as 1234 and read back as
  // 1,234,000 µs.
  base::Json j = {{"file", file}, {"offsetMs", offset.count() / 1000}, {"speed", speed}, {"finished", finished}};
  kz::form::putIf(j, "atMs", at);
  return j;
}

BookPlace BookPlace::fromJson(const base::Json& json) {
  const kz::form::Reader r(json, "BookPlace");
  BookPlace place;
  // Negative numbers are raised to 0. The file number has no upper bound here, as the book is not
  // known; `before` and `lengthOf` cope with one past the end.
  place.file = std::max(0, r.optInt("file").value_or(0));
  place.offset = Micros(std::max<std::int64_t>(0, r.optInt64("offsetMs").value_or(0)) * 1000);
  place.speed = r.optReal("speed").value_or(1.0);
  place.finished = r.flag("finished");
  place.at = r.optInt64("atMs");
  return place;
}

kz::Album Book::asAlbum() const {
  kz::AlbumData data{.id = id,
                     .title = title,
                     .sortTitle = title,
                     .artistName = author,
                     .thumb = thumb,
                     .narrator = narrator,
                     .series = series,
                     .seriesPart = seriesPart};
  // The book keeps no artist id, library or genres of its own, so the first file lends them;
  // without files they stay at their defaults.
  if (!files.empty()) {
    const auto& first = files.front();
    data.artistId = first->artistId;
    data.library = first->library;
    data.genres = first->genres;
  }
  return kz::Album(std::move(data));
}

Book Book::ofAlbum(const kz::Album& album, const std::vector<kz::Track>& tracks) {
  Book book;
  book.id = album->id;
  // Trimming only decides whether the title is blank; a title that is not is kept with its spaces.
  book.title = base::text::trim(album->title).empty() ? "Unknown album" : album->title;
  book.author = album->artistName;
  book.thumb = album->thumb;
  // Disc (missing: 1), then number (missing: 0), then the given order.
  std::vector<std::tuple<int, int, std::size_t>> order;
  order.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i)
    order.emplace_back(tracks[i]->discNumber.value_or(1), tracks[i]->index.value_or(0), i);
  // The index as last key makes each tuple distinct, so tracks with equal disc and number keep
  // their given order although std::sort is not stable.
  std::sort(order.begin(), order.end());
  for (const auto& [disc, number, i] : order) book.files.push_back(tracks[i]);

  std::vector<std::string> series;
  for (const auto& track : book.files)
    if (auto text = base::text::trimmedOrNone(track->series)) series.push_back(*text);
  if (auto found = mostCommon(series)) {
    book.series = found;
    // Only tracks of the chosen series count, and the lowest part wins: parts 3 and 2 give 2. A
    // part from another series would number the book wrongly.
    for (const auto& track : book.files)
      if (base::text::trimmedOrNone(track->series) == found && track->seriesPart &&
          (!book.seriesPart || *track->seriesPart < *book.seriesPart))
        book.seriesPart = track->seriesPart;
  } else {
    // Without a series on any track, the most common composer serves as the series, with no part
    // number. The album's own series and part come last.
    std::vector<std::string> composers;
    for (const auto& track : book.files)
      if (auto composer = base::text::trimmedOrNone(track.composer())) composers.push_back(*composer);
    if (auto found = mostCommon(composers)) {
      book.series = found;
    } else {
      book.series = album->series;
      book.seriesPart = album->seriesPart;
    }
  }
  // Tracks carry no narrator of their own: the album's is the book's.
  book.narrator = base::text::trimmedOrNone(album->narrator);
  return book;
}

// Numbers outside the list and negative durations give 0, so callers need no range check and sums
// never shrink.
Micros Book::lengthOf(int file) const {
  if (file < 0 || file >= static_cast<int>(files.size())) return Micros(0);
  return std::max(Micros(0), lengthOfTrack(files[file]));
}

Micros Book::before(int file) const {
  // The upper bound is the file count itself, not the last index: `length` passes it to add up all
  // files.
  const int end = std::clamp(file, 0, static_cast<int>(files.size()));
  Micros total(0);
  for (int i = 0; i < end; ++i) total += lengthOf(i);
  return total;
}

Micros Book::length() const { return before(static_cast<int>(files.size())); }

Micros Book::elapsed(const BookPlace& place) const { return before(place.file) + place.offset; }

// With files of 10 and 20 minutes, 15 minutes gives file 1 at 5, and exactly 10 gives file 1 at 0,
// since a file's end belongs to the next. A position of 40 stops at the end of file 1.
std::pair<int, Micros> Book::placeAt(Micros position) const {
  Micros rest = std::max(Micros(0), position);
  const int n = static_cast<int>(files.size());
  for (int i = 0; i < n; ++i) {
    const auto length = lengthOf(i);
    // A file without a known length takes all that remains, as there is no telling where it ends.
    // With lengths 10, 0 and 20, minute 25 is file 1 at 15.
    if (length.count() <= 0) return {i, rest};
    if (length > rest || i == n - 1) return {i, std::min(rest, length)};
    rest -= length;
  }
  return {0, Micros(0)};
}

std::vector<Chapter> Book::chapters(const ChaptersByFile& listed) const {
  std::vector<Chapter> out;
  for (int i = 0; i < static_cast<int>(files.size()); ++i) {
    auto found = listed.find(i);
    // An empty list counts like a missing one: the file becomes one chapter under its track title,
    // so each file has at least one entry.
    if (found != listed.end() && !found->second.empty())
      out.insert(out.end(), found->second.begin(), found->second.end());
    else
      out.push_back(Chapter{.file = i, .start = Micros(0), .title = files[i]->title});
  }
  return out;
}

std::optional<std::string> Book::narratedBy() const {
  if (!narrator || narrator->empty()) return std::nullopt;
  return "Narrated by " + *narrator;
}

std::string Book::credit() const {
  std::vector<std::string> parts;
  // Empty parts are left out before joining, so no separator stands alone.
  if (!author.empty()) parts.push_back(author);
  if (auto by = narratedBy()) parts.push_back(*by);
  return base::text::join(parts, " · ");
}

std::optional<std::string> Book::seriesLine() const {
  if (!series || series->empty()) return std::nullopt;
  if (!seriesPart) return series;
  return fmt::format("{} {}", *series, kz::partLabel(*seriesPart));
}

base::Json Book::toJson() const {
  base::Json j = {{"id", id}, {"title", title}, {"author", author}};
  kz::form::putIf(j, "narrator", narrator);
  kz::form::putIf(j, "series", series);
  kz::form::putIf(j, "seriesPart", seriesPart);
  kz::form::putIf(j, "thumb", thumb);
  auto list = base::Json::array();
  for (const auto& track : files) list.push_back(track.toJson());
  j["files"] = std::move(list);
  return j;
}

Book Book::fromJson(const base::Json& json) {
  const kz::form::Reader r(json, "Book");
  Book book;
  book.id = r.text("id");
  book.title = r.textOr("title", "");
  book.author = r.textOr("author", "");
  book.narrator = r.optText("narrator");
  book.series = r.optText("series");
  book.seriesPart = r.optReal("seriesPart");
  book.thumb = r.optText("thumb");
  book.files = r.list("files", kz::Track::fromJson);
  return book;
}

// Each limit belongs to the longer pause: just under 3 s gives no rewind, 3 s gives 5 s, and 300 s
// gives 15 s. A negative duration, as after a clock set back, gives none.
Micros resumeRewind(base::Duration sincePlace) {
  if (sincePlace < kShortPause) return Micros(0);
  if (sincePlace < kLongPause) return kShortRewind;
  return kLongRewind;
}

}  // namespace books
