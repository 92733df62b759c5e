// The readings of Last.fm's and ListenBrainz's answers on their own: error codes in any answer, fields of the wrong
// type or missing, answers that are not the service's, and rate-limit headers that name any number.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "scrobble/lastfm_answer.hpp"
#include "scrobble/listenbrainz_answer.hpp"

namespace scrobble {
namespace {

using namespace std::chrono_literals;

// A case that names no headers gets an empty set, so the readers are also run without any
// rate-limit header. Body and headers are taken by value and moved into the response, so the table
// rows they come from stay usable for the failure messages.
net::Response answer(int status, std::string body, net::Headers headers = {}) {
  return net::Response{.status = status, .headers = std::move(headers), .body = std::move(body)};
}

/// How reading a Last.fm answer ends: "answer", "refused <code>", "status <status>" or "unreadable".
std::string lastFmReading(const net::Response& response) {
  // Each kind of ending becomes one text, so a table can compare a returned answer and three
  // exception types with a single check. An exception of another type is not caught here and fails
  // the test that called.
  try {
    (void)lastFmAnswerOf(response);
    return "answer";
  } catch (const LastFmRefusal& refusal) {
    return "refused " + std::to_string(refusal.code());
  } catch (const net::HttpError& error) {
    return "status " + std::to_string(error.status());
  } catch (const LastFmUnreadable&) {
    return "unreadable";
  }
}

// The order of the checks is what the table pins down. A readable code wins over the status: 403
// with code 9 gives "refused 9", and 200 with "29" is refused as well. Without such a code the
// status decides, and after a good status the body still has to be a JSON object, so a list or a
// cut-off text is "unreadable".
TEST(LastFmAnswerTest, AnErrorCodeRefusesWhateverTheStatusAndOtherFailuresSayWhatTheyAre) {
  struct Case {
    int status = 0;
    const char* body = "";
    const char* reading = "";
  };
  // The pair with "soon" shows that a code that is no number counts as absent: the same body reads
  // as "status 403" under 403 and as a plain answer under 200.
  for (const auto& c : {
           Case{200, R"({"token":"t"})", "answer"},
           Case{403, R"({"error":9,"message":"Invalid session key - Please re-authenticate"})", "refused 9"},
           Case{200, R"({"error":"29","message":"Rate Limit Exceeded"})", "refused 29"},
           // A code that no int holds names no code: a wrapped 4294967305 would read as 9, the session refused.
           Case{503, R"({"error":4294967305})", "status 503"},
           Case{403, R"({"error":"soon"})", "status 403"},
           Case{200, R"({"error":"soon"})", "answer"},
           Case{502, "<html><h1>502 Bad Gateway</h1></html>", "status 502"},
           Case{200, "<html>Sign in to the hotel's network</html>", "unreadable"},
           Case{200, R"(["token"])", "unreadable"},
           Case{200, R"({"token":)", "unreadable"},
       })
    EXPECT_EQ(lastFmReading(answer(c.status, c.body)), c.reading) << c.body;
}

// Both readers return nullopt instead of throwing when what they need is not there. An empty text
// counts as missing, and a number is not turned into text.
TEST(LastFmAnswerTest, TokenAndSessionNeedTheirKeysAsText) {
  const auto token = [](const char* body) { return lastFmTokenIn(base::json::parse(body)); };
  EXPECT_EQ(token(R"({"token":"cf45fe5a"})"), "cf45fe5a");
  EXPECT_EQ(token(R"({"token":""})"), std::nullopt);
  EXPECT_EQ(token(R"({"token":5})"), std::nullopt);
  EXPECT_EQ(token(R"({})"), std::nullopt);

  // The key is required and the name is not: a name of 7 is dropped and the session stands with
  // its user left at the default.
  const auto session = [](const char* body) { return lastFmSessionIn(base::json::parse(body)); };
  EXPECT_EQ(session(R"({"session":{"name":"ana","key":"d580","subscriber":0}})"),
            (LastFmSession{.key = "d580", .user = "ana"}));
  EXPECT_EQ(session(R"({"session":{"name":7,"key":"d580"}})"), (LastFmSession{.key = "d580"}));
  // None of these holds a usable key: it is absent, empty or a number, or the session is a text,
  // or there is no session at all.
  for (const char* without : {R"({"session":{"name":"ana"}})", R"({"session":{"key":""}})", R"({"session":{"key":12}})",
                              R"({"session":"d580"})", R"({})"})
    EXPECT_EQ(session(without), std::nullopt) << without;
}

// Codes are matched to plays by position, and 0 stands for a play that was taken. In the first
// check six entries answer seven plays: "5" and 1 are read as 5 and 1, the entries with "x", "odd"
// and a bare "1" give 0, and the seventh play, which has no entry, gives 0 too.
TEST(LastFmAnswerTest, EachPlayOfABatchGetsTheCodeItWasIgnoredWith) {
  const auto codes = [](const char* body, std::size_t plays) {
    return lastFmIgnoredCodes(base::json::parse(body), plays);
  };
  // Codes as text or numbers; a play the answer leaves out, or one it describes oddly, was taken.
  EXPECT_EQ(codes(R"({"scrobbles":{"scrobble":[{"ignoredMessage":{"code":"0"}},{"ignoredMessage":{"code":"5"}},
                     {"ignoredMessage":{"code":1}},{"ignoredMessage":{"code":"x"}},"odd",{"ignoredMessage":"1"}]}})",
                  7),
            (std::vector<int>{0, 5, 1, 0, 0, 0, 0}));
  // One play's answer holds an object, not a list.
  EXPECT_EQ(codes(R"({"scrobbles":{"scrobble":{"ignoredMessage":{"code":"5","#text":""}}}})", 1), std::vector<int>{5});
  // The length of the result follows the number of plays handed in, not the list in the answer:
  // one entry against no plays gives an empty result.
  EXPECT_EQ(codes(R"({"scrobbles":{"scrobble":[{"ignoredMessage":{"code":"3"}}]}})", 0), std::vector<int>{});
  // A text where the list belongs still gives one 0 for each of the two plays.
  EXPECT_EQ(codes(R"({"scrobbles":"all of them"})", 2), (std::vector<int>{0, 0}));
}

// A 200 proves nothing by itself: `valid` has to be the boolean true, not the text "true", and
// `user_name` has to be a text. A page that is not JSON says nothing about the token, so it ends
// as busy and not as badToken, as 503 and 429 do.
TEST(ListenBrainzAnswerTest, ATokenIsGoodOnlyWhenTheAnswerSaysSoAndNamesTheUser) {
  struct Case {
    int status = 0;
    const char* body = "";
    std::optional<ScrobbleFailure> failure;
  };
  for (const auto& c : {
           Case{200, R"({"code":200,"message":"Token valid.","valid":true,"user_name":"rosa"})", std::nullopt},
           Case{200, R"({"code":200,"message":"Token invalid.","valid":false})", ScrobbleFailure::badToken},
           Case{200, R"({"valid":"true","user_name":"rosa"})", ScrobbleFailure::badToken},
           Case{200, R"({"valid":true})", ScrobbleFailure::badToken},
           Case{200, R"({"valid":true,"user_name":["rosa"]})", ScrobbleFailure::badToken},
           Case{200, "<html>maintenance</html>", ScrobbleFailure::busy},
           Case{401, R"({"code":401,"error":"Invalid authorization token."})", ScrobbleFailure::badToken},
           Case{400, R"({"code":400,"error":"You need to provide an Authorization header."})",
                ScrobbleFailure::badToken},
           Case{503, "", ScrobbleFailure::busy},
           Case{429, "", ScrobbleFailure::busy},
           Case{404, "", ScrobbleFailure::refused},
       }) {
    SCOPED_TRACE(c.body);
    // Both ways out are checked against the same field. A reading that returns must belong to the
    // case without a failure, so a case that expected one fails on the second check; a reading
    // that throws must carry the failure named in the case.
    try {
      EXPECT_EQ(listenBrainzUserOf(answer(c.status, c.body)), "rosa");
      EXPECT_FALSE(c.failure);
    } catch (const ScrobbleError& error) {
      EXPECT_EQ(error.failure(), c.failure);
    }
  }
}

// Under 200 the outcome is accepted just for the text "ok"; another status value or a page gives
// busy. A 401 refuses, while 400 and 413 find fault with the batch and give invalid.
TEST(ListenBrainzAnswerTest, AnImportIsTakenOnlyOnItsOwnOkAndA429WaitsAsTold) {
  using Kind = BatchOutcome::Kind;
  struct Case {
    int status = 0;
    const char* body = "";
    net::Headers headers;
    Kind kind = Kind::accepted;
    std::optional<base::Duration> wait;
  };
  // In the 429 rows X-RateLimit-Reset-In goes before Retry-After, so 7 wins over 20. When the
  // first is "soon", the second is read, spaces trimmed and the fraction kept: " 2.5 " becomes
  // 2500 ms. The 503 row has a Retry-After of 20 and still gets no wait.
  for (const auto& c : {
           Case{200, R"({"status":"ok"})", {}, Kind::accepted, std::nullopt},
           Case{200, R"({"status":"error"})", {}, Kind::busy, std::nullopt},
           Case{200, R"({"status":true})", {}, Kind::busy, std::nullopt},
           Case{200, "<html>ok</html>", {}, Kind::busy, std::nullopt},
           Case{401, R"({"code":401,"error":"Invalid authorization token."})", {}, Kind::refused, std::nullopt},
           Case{400, R"({"code":400,"error":"Invalid listen."})", {}, Kind::invalid, std::nullopt},
           Case{413, "", {}, Kind::invalid, std::nullopt},
           Case{429, "", {{"X-RateLimit-Reset-In", "7"}, {"Retry-After", "20"}}, Kind::busy, 7s},
           Case{429, "", {{"X-RateLimit-Reset-In", "soon"}, {"Retry-After", " 2.5 "}}, Kind::busy, 2500ms},
           Case{503, "", {{"Retry-After", "20"}}, Kind::busy, std::nullopt},
       }) {
    SCOPED_TRACE(c.body);
    const auto outcome = listenBrainzOutcomeOf(answer(c.status, c.body, c.headers));
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.wait, c.wait);
    // No row here fills `done`, not even the accepted one.
    EXPECT_TRUE(outcome.done.empty());
  }
}

// The hold is read from a successful answer and needs a remaining count of 0: with 1 left, the
// same reset of 9 seconds holds nothing. Values that are too large, infinity included, are cut to
// kLongestBackoff, so 100000000 seconds, over three years, becomes that limit. Not-a-number,
// negative and empty values give no hold.
TEST(ListenBrainzAnswerTest, ASpentAllowanceHoldsForAWaitNoLongerThanTheLongestBackOff) {
  struct Case {
    const char* remaining = "";
    const char* resetIn = "";
    std::optional<base::Duration> hold;
  };
  // Numbers no wait can hold (beyond a double's range for milliseconds, or not numbers at all) must neither
  // overflow nor hold the queue for years.
  for (const auto& c : {
           Case{"0", "9", 9s},
           Case{"1", "9", std::nullopt},
           Case{"0", "1e300", kLongestBackoff},
           Case{"0", "inf", kLongestBackoff},
           Case{"0", "100000000", kLongestBackoff},
           Case{"0", "nan", std::nullopt},
           Case{"0", "-3", std::nullopt},
           Case{"0", "", std::nullopt},
       }) {
    SCOPED_TRACE(c.resetIn);
    EXPECT_EQ(listenBrainzHoldOf(answer(200, R"({"status":"ok"})",
                                        {{"X-RateLimit-Remaining", c.remaining}, {"X-RateLimit-Reset-In", c.resetIn}})),
              c.hold);
  }
  // The same limit applies to the wait of a 429, here taken from Retry-After as there is no reset
  // header.
  EXPECT_EQ(listenBrainzOutcomeOf(answer(429, "", {{"Retry-After", "1e300"}})).wait, kLongestBackoff);
}

}  // namespace
}  // namespace scrobble
