/*
 * Checks the helpers that remote backends share, from reading single JSON values up to fetching
 * whole lists page by page. The loose readers give an empty optional for values they can't use,
 * while the strict ones throw a FormatError whose text can be shown to the user as it stands. The
 * asynchronous helpers return tasks, which base::runSync runs to their end inside the test, so a
 * failure inside a task arrives as an ordinary exception. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/libraries.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/message.hpp"
#include "backends/remote/paging.hpp"
#include "backends/remote/stable_order.hpp"
#include "backends/remote/strict.hpp"
#include "backends/remote/url.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"

namespace remote = backends::remote;
using base::Json;

TEST(RemoteLoose, ReadsNumbersFromNumbersAndDecimalTextsOnly) {
  struct Case {
    Json value;
    std::optional<double> expected;
  };
  // Text counts as a number when the whole of it, apart from surrounding blanks, is one: " 12 "
  // gives 12, but "12abc" gives nothing rather than 12. A boolean isn't taken for 0 or 1.
  const std::vector<Case> cases = {{Json(3), 3.0},
                                   {Json(-6.5), -6.5},
                                   {Json("-6.5"), -6.5},
                                   {Json(" 12 "), 12.0},
                                   {Json("1e3"), 1000.0},
                                   {Json("12abc"), std::nullopt},
                                   {Json(""), std::nullopt},
                                   {Json(true), std::nullopt},
                                   {Json(nullptr), std::nullopt},
                                   {Json::array({1}), std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(remote::number(c.value), c.expected) << base::json::dump(c.value);
  // The fraction is cut off towards zero, so -7.9 becomes -7 and not -8.
  EXPECT_EQ(remote::wholeNumber(Json("7.9")), 7);
  EXPECT_EQ(remote::wholeNumber(Json(-7.9)), -7);
  // Infinity has no whole number to convert to, so it has to come back empty.
  EXPECT_EQ(remote::wholeNumber(Json("inf")), std::nullopt);
  // Halves round away from zero, on both sides of it.
  EXPECT_EQ(remote::rounded(2.5), 3);
  EXPECT_EQ(remote::rounded(-2.5), -3);
}

TEST(RemoteLoose, ReadsObjectsTextsIdsAndTimesWithoutFailing) {
  // The 2 and the "x" are passed over, which leaves two of the four elements. A lone object counts
  // as a list of one.
  EXPECT_EQ(remote::objects(Json::parse(R"([{"a":1}, 2, "x", {"b":2}])")).size(), 2u);
  EXPECT_EQ(remote::objects(Json::parse(R"({"a":1})")).size(), 1u);
  EXPECT_TRUE(remote::objects(Json("x")).empty());
  EXPECT_EQ(remote::nonBlankText(Json("  Bach ")), "Bach");
  EXPECT_EQ(remote::nonBlankText(Json("   ")), std::nullopt);
  EXPECT_EQ(remote::idText(Json(3)), "3");
  EXPECT_EQ(remote::idText(Json("a1")), "a1");
  // One and a half seconds after the epoch is 1500 ms. A date without a time means midnight UTC,
  // so the second day starts at 24 * 3600 * 1000 = 86400000.
  EXPECT_EQ(remote::isoTimeMs(Json("1970-01-01T00:00:01.5Z")), 1500);
  EXPECT_EQ(remote::isoTimeMs(Json("1970-01-02")), 86400000);
  // The offset is taken off: one o'clock at +01:00 is midnight UTC, hence 0.
  EXPECT_EQ(remote::isoTimeMs(Json("1970-01-01T01:00:00+01:00")), 0);
  EXPECT_EQ(remote::isoTimeMs(Json("yesterday")), std::nullopt);
  EXPECT_EQ(remote::isoTimeMs(Json(5)), std::nullopt);
}

TEST(RemoteStrict, AMemberOfTheWrongTypeFailsWithAPlainSentence) {
  const auto song = Json::parse(R"({"id": 7, "title": "x", "year": "1999", "track": null})");
  // The first text names the item and the second one opens the sentence, as the message expected
  // below shows.
  const remote::ItemContext context{"song", "The server at h:1"};
  EXPECT_EQ(remote::text(song, "title", context), "x");
  // A null member reads like an absent one and is no failure.
  EXPECT_EQ(remote::integer(song, "track", context), std::nullopt);
  try {
    (void)remote::integer(song, "year", context);
    FAIL();
  } catch (const remote::FormatError& error) {
    EXPECT_STREQ(error.what(), "The server at h:1 sent a song whose \"year\" is not a whole number.");
  }
  // The strict reader refuses the number 7 as an id, where the loose idText would turn it into
  // text.
  EXPECT_THROW((void)remote::requiredText(song, "id", context), remote::FormatError);
}

TEST(RemoteOrder, AlbumsByYearKeepTheServersOrderWithinAYear) {
  // Long enough that a sort which only happens to keep short lists in order shows it.
  std::vector<kz::Album> albums;
  std::vector<std::string> undated, early, late;
  for (int i = 0; i < 40; ++i) {
    // Every third album has no year; of the others, even ones get 2001 and odd ones 1999. So 1, 5,
    // 7 share 1999 and 2, 4, 8 share 2001, interleaved in the input.
    const auto year = i % 3 == 0 ? std::nullopt : std::optional(i % 2 == 0 ? 2001 : 1999);
    albums.push_back(kz::Album(kz::AlbumData{.id = std::to_string(i), .year = year}));
    (!year ? undated : *year == 1999 ? early : late).push_back(std::to_string(i));
  }
  // Albums without a year come first, then 1999, then 2001, each group in the order of the input.
  std::vector<std::string> expected = undated;
  expected.insert(expected.end(), early.begin(), early.end());
  expected.insert(expected.end(), late.begin(), late.end());
  std::vector<std::string> ids;
  for (const auto& album : remote::byYear(albums)) ids.push_back(album->id);
  EXPECT_EQ(ids, expected);
}

TEST(RemoteUrl, JoinsMethodPathsBelowTheBaseAndRepeatsKeys) {
  struct Case {
    std::string base, expected;
  };
  // One trailing slash goes and the base's own query is dropped. In the last case the path "//"
  // keeps its other slash, which gives "//rest/ping".
  for (const auto& c : std::vector<Case>{{"http://h:4533/music/", "http://h:4533/music/rest/ping?a=1&id=x&id=y%20z"},
                                         {"http://h:4533/", "http://h:4533/rest/ping?a=1&id=x&id=y%20z"},
                                         {"http://h:4533//?q=1", "http://h:4533//rest/ping?a=1&id=x&id=y%20z"}}) {
    const auto base = remote::withoutTrailingSlash(*base::Uri::parse(c.base));
    // Both values of "id" must survive in this order, so the parameters can't be held in a map
    // with unique keys.
    const base::QueryParams params = {{"a", "1"}, {"id", "x"}, {"id", "y z"}};
    EXPECT_EQ(remote::urlFor(base, "/rest/ping", params), c.expected) << c.base;
  }
  // Without a port in the address, the scheme's default is named.
  EXPECT_EQ(remote::hostAndPort(*base::Uri::parse("https://music.example")), "music.example:443");
}

TEST(RemoteAnswer, DecodesInTheAnswersCharsetAndRefusesHtmlPlainly) {
  net::Response latin;
  latin.url = "http://127.0.0.1:9/rest/ping?t=secret";
  latin.headers.set("Content-Type", "application/json; charset=ISO-8859-1");
  // The byte F6 is "ö" in ISO-8859-1 but invalid as UTF-8, so the name comes out right, as C3 B6,
  // only if the charset of the header is applied.
  latin.body = std::string("{\"name\":\"Bj\xF6rk\"}");
  EXPECT_EQ(base::runSync(remote::decodeJson(latin, 1 << 20))["name"], "Bj\xC3\xB6rk");

  net::Response html = latin;
  html.headers.set("Content-Type", "text/html");
  html.body = "<html><body>Bad gateway</body></html>";
  try {
    base::runSync(remote::decodeJson(html, 1 << 20));
    FAIL();
  } catch (const remote::FormatError& error) {
    // The message names host and port and leaves out the path and query, whose parameters don't
    // belong on the screen.
    EXPECT_STREQ(error.what(), "The server at 127.0.0.1:9 sent an answer that isn't JSON.");
    EXPECT_EQ(remote::userMessage(std::current_exception()), error.what());
  }
  // The text of an unexpected exception is replaced by a general sentence, so "vector::at" doesn't
  // reach the user.
  EXPECT_EQ(remote::userMessage(std::make_exception_ptr(std::out_of_range("vector::at"))), "Something went wrong.");
}

TEST(RemotePaging, ReadsUntilAShortPageOrThePageLimit) {
  std::vector<std::int64_t> asked;
  auto pages = [&](std::size_t total) {
    // The total is captured by value because the returned function outlives this call; the offsets
    // go to the test's own list.
    return std::function<base::Task<std::vector<int>>(std::int64_t)>([&asked, total](std::int64_t offset) {
      asked.push_back(offset);
      std::vector<int> page;
      // At or past the total the loop doesn't run, and the page is empty.
      for (auto i = offset; i < std::min<std::int64_t>(offset + 2, static_cast<std::int64_t>(total)); ++i)
        page.push_back(static_cast<int>(i));
      base::Completer<std::vector<int>> done;
      done.complete(page);
      return done.task();
    });
  };
  // Two full pages hold all four items, but a full page doesn't tell that it was the last. A third
  // request, at offset 4, brings the empty page that ends the reading.
  EXPECT_EQ(base::runSync(remote::readPages<int>(pages(4), 2)), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(asked, (std::vector<std::int64_t>{0, 2, 4}));
  asked.clear();
  // The third argument limits the pages: two pages of two give 4 of the 10 items, without a
  // further request.
  EXPECT_EQ(base::runSync(remote::readPages<int>(pages(10), 2, 2)).size(), 4u);
  EXPECT_EQ(asked.size(), 2u);
}

TEST(RemoteLibraries, SelectsInTheSourcesOrder) {
  const std::vector<kz::Library> libraries = {{"3", "Music"}, {"7", "Live"}, {"9", "Books"}};
  EXPECT_EQ(backends::remote::selectLibraries(libraries, std::nullopt), libraries);
  // Ids that match no library are ignored.
  EXPECT_EQ(backends::remote::selectLibraries(libraries, std::set<std::string>{"9", "3", "unknown"}),
            (std::vector<kz::Library>{{"3", "Music"}, {"9", "Books"}}));
  // An empty set selects nothing, while no set at all selects every library.
  EXPECT_TRUE(backends::remote::selectLibraries(libraries, std::set<std::string>{}).empty());
}
