/*
 * Checks how request addresses are encoded and how a refused request is described, both as a
 * message for the user and as a report file. The expected strings pin the exact cut-off lengths.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "backends/plex/plex_requests.hpp"
#include "base/files.hpp"

using namespace backends::plex;

TEST(PlexRequestsTest, WritesTheQueryAsFormsDo) {
  // The path and query already in the base are replaced, not extended.
  const auto base = *base::Uri::parse("http://10.0.0.5:32400/old?x=1");
  EXPECT_EQ(requestUri(base, "/library/sections", {}), "http://10.0.0.5:32400/library/sections");
  // A space becomes a plus sign, and commas and brackets are percent-encoded, in names as well as
  // values. Dots and the tilde stay as they are.
  EXPECT_EQ(requestUri(base, "/x", {{"title.value", "A b,[c]"}, {"genre[0].tag.tag", "Art~Pop"}}),
            "http://10.0.0.5:32400/x?title.value=A+b%2C%5Bc%5D&genre%5B0%5D.tag.tag=Art~Pop");
}

TEST(PlexRequestsTest, SummarisesWhatARefusedRequestSent) {
  // A value of 24 characters stays whole; one of 25 is cut to 24 and gets an ellipsis.
  EXPECT_EQ(querySummary({{"a", std::string(24, 'x')}, {"b", std::string(25, 'y')}}),
            "a=" + std::string(24, 'x') + "&b=" + std::string(24, 'y') + "\u2026");
  EXPECT_EQ(querySummary({}), "");

  EXPECT_EQ(refusalMessage("PUT", "/library/metadata/12", 500, "<html><body><h1>Internal    Error</h1></body></html>",
                           "title.value=Blue"),
            "PUT /library/metadata/12 failed (500): Internal Error \u00b7 sent: title.value=Blue");
  // A body that holds only tags and blanks gives no reason, so the colon after the status goes
  // too.
  EXPECT_EQ(refusalMessage("DELETE", "/x", 403, "<p> </p>", ""), "DELETE /x failed (403) \u00b7 sent: ");
  const auto longReason = refusalReason(std::string(200, 'r'));
  EXPECT_EQ(longReason, ": " + std::string(160, 'r') + "\u2026");
  // The whole summary has its own limit of 360 characters.
  const auto longSummary = refusalMessage("PUT", "/p", 400, "", std::string(400, 's'));
  EXPECT_TRUE(longSummary.ends_with(std::string(360, 's') + "\u2026"));
}

TEST(PlexRequestsTest, ReportsARefusedWriteInFiveLines) {
  const auto file = base::dataDir() / "last_request_error.txt";
  writeRefusalReport(file, "PUT", "/library/metadata/12", 500, "title.value=Blue", "Internal Error");
  std::ifstream in(file);
  std::stringstream read;
  read << in.rdbuf();
  const auto text = read.str();
  EXPECT_FALSE(text.ends_with("\n"));
  const auto firstBreak = text.find('\n');
  // The first line holds the time and is skipped, because it differs on each run.
  EXPECT_EQ(text.substr(firstBreak + 1),
            "PUT /library/metadata/12\nstatus 500\nquery: title.value=Blue\nbody: Internal Error");
  // Ten characters of date come before the T, as in 2024-01-31T.
  EXPECT_EQ(text[10], 'T');
}
