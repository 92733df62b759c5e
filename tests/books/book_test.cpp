/*
 * Checks how a book is built from an album and its tracks, and how a position in the whole book
 * maps to a file and an offset within it. Files are numbered from 0 in playing order, and a length
 * of zero means unknown. The tests also cover the chapter list, the rewind after a pause and the
 * JSON forms, which must give back equal values or throw a RecordError.
 */
#include "books/book.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "kz_core/record_error.hpp"

namespace books {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Disc 0 stands for a track without a disc number.
kz::Track file(std::string id, int disc, int number, milliseconds length, std::optional<std::string> series = {},
               std::optional<double> part = {}, std::vector<kz::Credit> credits = {}) {
  return kz::Track({.id = id,
                    .title = "Title " + id,
                    .duration = length,
                    .discNumber = disc == 0 ? std::nullopt : std::optional(disc),
                    .contributors = std::move(credits),
                    .series = std::move(series),
                    .seriesPart = part});
}

// The files get the titles F0, F1 and so on, which the chapter test expects as fallback names.
Book bookOf(std::vector<milliseconds> lengths) {
  Book book{.id = "b1", .title = "Book"};
  for (std::size_t i = 0; i < lengths.size(); ++i)
    book.files.push_back(
        kz::Track({.id = "t" + std::to_string(i), .title = "F" + std::to_string(i), .duration = lengths[i]}));
  return book;
}

TEST(Book, OfAlbumOrdersFilesAndTakesSeriesFromTheTracksFirst) {
  // The blank title must give way to a placeholder, and the series with part 9 must show up only
  // when the tracks offer none.
  const kz::Album album({.id = "al",
                         .title = "  ",
                         .artistName = "Pratchett",
                         .narrator = "Nigel",
                         .series = "Album series",
                         .seriesPart = 9});
  auto a = kz::Track({.id = "a", .title = "A", .index = 2, .series = " Discworld ", .seriesPart = 3});
  auto b = kz::Track({.id = "b", .title = "B", .index = 1, .discNumber = 2, .series = "Discworld", .seriesPart = 2});
  auto c = kz::Track({.id = "c", .title = "C", .index = 1, .series = "Other", .seriesPart = 1});
  auto d = kz::Track({.id = "d", .title = "D"});  // no disc: disc 1, no number: 0
  // Sorted by disc, then number: d is (1, 0), c (1, 1), a (1, 2) and b (2, 1), whatever order they
  // are passed in.
  const auto book = Book::ofAlbum(album, {a, b, c, d});
  std::vector<std::string> order;
  for (const auto& f : book.files) order.push_back(f->id);
  EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "a", "b"}));
  EXPECT_EQ(book.title, "Unknown album");
  EXPECT_EQ(book.author, "Pratchett");
  // Trimmed, the tags of a and b name the same series. It wins although c, the first tagged file
  // in playing order, says "Other".
  EXPECT_EQ(book.series, "Discworld");
  EXPECT_EQ(book.seriesPart, 2);  // the lowest part of that series, not the other series' 1
  EXPECT_EQ(book.seriesLine(), "Discworld 2");
  EXPECT_EQ(book.credit(), "Pratchett · Narrated by Nigel");

  // Without series tags, the composer is the series and there is no part; without either, the album's.
  const kz::Credit composer{.role = kz::CreditRole::composer, .name = "Saga"};
  // The track's part 4 belongs to no series tag, so it is not attached to the composer's name, and
  // neither is the album's 9.
  const auto byComposer = Book::ofAlbum(album, {file("x", 1, 1, seconds(1), {}, 4, {composer})});
  EXPECT_EQ(byComposer.series, "Saga");
  EXPECT_EQ(byComposer.seriesPart, std::nullopt);
  const auto byAlbum = Book::ofAlbum(album, {file("y", 1, 1, seconds(1))});
  EXPECT_EQ(byAlbum.series, "Album series");
  EXPECT_EQ(byAlbum.seriesPart, 9);

  Book plain{.author = ""};
  EXPECT_EQ(plain.credit(), "");
  EXPECT_EQ(plain.narratedBy(), std::nullopt);
  EXPECT_EQ(plain.seriesLine(), std::nullopt);
  plain.series = "S";
  plain.seriesPart = 2.5;
  // A whole part prints without decimals, as in "Discworld 2" above, while a half keeps its
  // fraction.
  EXPECT_EQ(plain.seriesLine(), "S 2.5");
}

TEST(Book, LengthsAndPlacesWalkTheFiles) {
  const auto book = bookOf({seconds(60), seconds(60), seconds(60)});
  EXPECT_EQ(book.before(0), Micros(0));
  EXPECT_EQ(book.before(2), seconds(120));
  // Index 9 lies past the three files, so all of them are summed: 3 × 60 s.
  EXPECT_EQ(book.before(9), seconds(180));  // clamped
  EXPECT_EQ(book.before(-1), Micros(0));
  EXPECT_EQ(book.length(), seconds(180));
  // The 60 s of file 0 plus 5 s into file 1.
  EXPECT_EQ(book.elapsed(BookPlace{.file = 1, .offset = seconds(5)}), seconds(65));

  struct Case {
    std::vector<milliseconds> lengths;
    Micros position;
    int file;
    Micros offset;
  };
  // A position on a border belongs to the next file: 60 s is the start of file 1, not the end of
  // file 0. In the last case 90 − 60 leaves 30 s in a file of unknown length, and nothing tells
  // whether that is past its end, so the walk cannot go on to file 2.
  const std::vector<Case> cases = {
      {{seconds(60), seconds(60)}, seconds(-5), 0, Micros(0)},
      {{seconds(60), seconds(60)}, seconds(59), 0, seconds(59)},
      {{seconds(60), seconds(60)}, seconds(60), 1, Micros(0)},
      {{seconds(60), seconds(60)}, seconds(500), 1, seconds(60)},             // past the end: the end of the last file
      {{seconds(60), seconds(0), seconds(60)}, seconds(90), 1, seconds(30)},  // unknown length stops the walk
  };
  for (const auto& c : cases) {
    const auto [f, offset] = bookOf(c.lengths).placeAt(c.position);
    EXPECT_EQ(f, c.file) << c.position.count();
    EXPECT_EQ(offset, c.offset) << c.position.count();
  }
}

TEST(Book, ChaptersFallBackToOnePerFile) {
  const auto book = bookOf({seconds(10), seconds(10)});
  // File 0 has an empty list, which counts as no chapters, so it gets one at its start named after
  // the file. With the two of file 1 that makes three, in file order although file 1 is listed
  // first.
  const ChaptersByFile listed = {{1, {{1, Micros(0), "One"}, {1, seconds(5), "Two"}}}, {0, {}}};
  const auto chapters = book.chapters(listed);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0], (Chapter{0, Micros(0), "F0"}));
  EXPECT_EQ(chapters[2], (Chapter{1, seconds(5), "Two"}));
}

TEST(Book, ResumeRewindGrowsWithThePause) {
  // The pairs sit on both sides of each step: nothing below 3 s, 5 s from there to just under five
  // minutes, 15 s from 300 s on.
  const std::vector<std::pair<base::Duration, Micros>> cases = {{milliseconds(2999), Micros(0)},
                                                                {seconds(3), seconds(5)},
                                                                {seconds(299), seconds(5)},
                                                                {seconds(300), seconds(15)}};
  for (const auto& [pause, rewind] : cases) EXPECT_EQ(resumeRewind(pause), rewind) << pause.count();
}

TEST(Book, JsonFormsRoundTripAndRejectDamage) {
  auto book = bookOf({seconds(3)});
  book.narrator = "N";
  book.seriesPart = 1.5;
  EXPECT_EQ(Book::fromJson(book.toJson()), book);
  // Every field is set, so one lost on the way to JSON or back would break the comparison.
  const BookPlace place{.file = 2, .offset = milliseconds(1500), .speed = 1.25, .finished = true, .at = 77};
  EXPECT_EQ(BookPlace::fromJson(place.toJson()), place);
  // File and offset are replaced; the empty third argument changes nothing, so speed, finished and
  // time carry over.
  EXPECT_EQ(place.copyWith(0, Micros(0), std::nullopt), (BookPlace{0, Micros(0), 1.25, true, 77}));
  // A number where a list belongs, or text where a number belongs, is refused rather than read as
  // a default.
  EXPECT_THROW(Book::fromJson(base::json::parse(R"({"id": "x", "files": 3})")), kz::RecordError);
  EXPECT_THROW(BookPlace::fromJson(base::json::parse(R"({"file": "two"})")), kz::RecordError);
}

}  // namespace
}  // namespace books
