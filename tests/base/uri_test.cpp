/*
 * Checks how addresses are taken apart, rebuilt, escaped and resolved, and how file paths become
 * URIs and come back. The tests work on literal text and share no state, so their order does not
 * matter. Malformed input gives an empty optional, while a damaged query pair is left out and the
 * rest is still read.
 */
#include "base/uri.hpp"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Uri, ParsesAndRebuilds) {
  // The scheme is lowercased and the brackets leave the host, yet toString puts them back; the
  // plus reads as a space but stays a plus in the rebuilt text.
  const auto uri = Uri::parse("HTTP://ann@[::1]:8096/Items/a%2Fb/Download?api_key=k&x=1+2#frag");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->scheme, "http");
  EXPECT_EQ(uri->userInfo, "ann");
  EXPECT_EQ(uri->host, "::1");
  EXPECT_EQ(uri->port, 8096);
  EXPECT_EQ(uri->path, "/Items/a%2Fb/Download");  // escapes kept, so the %2F stays part of one segment
  EXPECT_EQ(uri->decodedPath(), "/Items/a/b/Download");
  EXPECT_EQ(uri->queryParam("x"), "1 2");
  EXPECT_EQ(uri->fragment, "frag");
  EXPECT_EQ(uri->toString(), "http://ann@[::1]:8096/Items/a%2Fb/Download?api_key=k&x=1+2#frag");

  // Without a port the scheme decides, 443 for https; a written port wins.
  EXPECT_EQ(Uri::parse("https://h")->effectivePort(), 443);
  EXPECT_EQ(Uri::parse("ws://h:1/")->effectivePort(), 1);
  EXPECT_FALSE(Uri::parse("not a uri"));
  for (const char* spaced : {"http://not a server", "http://a\tb/", "http://a<b>/x", "https://a|b:443/"})
    EXPECT_FALSE(Uri::parse(spaced)) << spaced;
  EXPECT_EQ(Uri::parse("http://my-nas.local_1:80/")->host, "my-nas.local_1");
  EXPECT_FALSE(Uri::parse("relative/path"));
  EXPECT_FALSE(Uri::parse("http://h:99999/"));
  // Length 10 takes the nine characters before the NUL and the NUL itself; a plain literal would
  // stop short of it.
  EXPECT_FALSE(Uri::parse(std::string("http://h/\0x", 10)));
}

TEST(Uri, BuildsAndReadsQueries) {
  const QueryParams params = {{"q", "AC/DC & co"}, {"empty", ""}, {"ü", "1"}, {"q", "again"}};
  const std::string query = uri::buildQuery(params);
  EXPECT_EQ(query, "q=AC%2FDC%20%26%20co&empty=&%C3%BC=1&q=again");
  EXPECT_EQ(uri::parseQuery(query), params);
  // A name without an equals sign gets an empty value. %ZZ is no escape and %00 is a NUL, so the
  // pairs c and d are dropped.
  EXPECT_EQ(uri::parseQuery("a&b=1&&c=%ZZ&d=%00"), (QueryParams{{"a", ""}, {"b", "1"}}));

  const Uri base = *Uri::parse("http://h/rest/ping.view?old=1");
  EXPECT_EQ(base.withQuery({{"u", "ann"}}).toString(), "http://h/rest/ping.view?u=ann");
  EXPECT_EQ(base.withQuery({}).toString(), "http://h/rest/ping.view");
}

TEST(Uri, EscapesResolvesAndUnescapes) {
  EXPECT_EQ(uri::escape("a b/c~"), "a%20b%2Fc~");
  EXPECT_EQ(uri::escape("/music/a b", "/"), "/music/a%20b");
  EXPECT_EQ(uri::unescape("a%20b%2f"), "a b/");
  EXPECT_EQ(uri::unescape("%G1"), std::nullopt);
  EXPECT_EQ(uri::unescape("a%00b"), std::nullopt);
  // Resolving drops the last segment c, then .. removes b, which leaves /a/ for d.
  EXPECT_EQ(uri::resolve("http://h/a/b/c", "../d?x=1"), "http://h/a/d?x=1");
  EXPECT_EQ(uri::resolve("http://h/a/", "https://o/p"), "https://o/p");
}

TEST(Uri, OnlyWebAddressesWithAHostAreWebAddresses) {
  for (const auto& [text, web] : {std::pair{"https://www.last.fm/api/auth/?api_key=k&token=t", true},
                                  {"http://127.0.0.1:8080/api/auth/", true},
                                  {"HTTPS://LISTENBRAINZ.ORG/settings/", true},
                                  {"javascript:alert(1)", false},
                                  {"file:///home/rosa/.ssh/id_rsa", false},
                                  {"https:///no-host", false},
                                  {"mailto:a@b.c", false},
                                  {"smb://host/share", false},
                                  {"open.spotify.com/album/3", false},
                                  {"", false}})
    EXPECT_EQ(uri::isWebAddress(text), web) << text;
}

TEST(Uri, FileUrisCarryAnyPathBytes) {
  const std::filesystem::path latin1 = "/music/caf\xE9/01 \xE4.flac";  // not UTF-8
  const std::string text = uri::fromPath(latin1);
  EXPECT_EQ(text, "file:///music/caf%E9/01%20%E4.flac");
  EXPECT_EQ(uri::toPath(text), latin1);
  EXPECT_EQ(uri::toPath("file:///a%20b/%C3%A9.mp3"), std::filesystem::path("/a b/\xC3\xA9.mp3"));
  // An empty host and localhost both mean this machine; another host has no local path.
  EXPECT_EQ(uri::toPath("file://localhost/x"), std::filesystem::path("/x"));
  EXPECT_EQ(uri::toPath("file://otherhost/x"), std::nullopt);
  EXPECT_EQ(uri::toPath("http://h/x"), std::nullopt);
}

}  // namespace
}  // namespace base
