#include "cast/upnp_soap.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "cast/upnp_renderer.hpp"
#include "net/http_client.hpp"
#include "support/stand_in_server.hpp"

namespace cast {
namespace {

using namespace std::chrono_literals;

TEST(UpnpTextsTest, EscapingGoesBothWaysAndAmpersandsComeLast) {
  EXPECT_EQ(upnpEscape(R"(Rock & Roll <Live> "x" it's)"), "Rock &amp; Roll &lt;Live&gt; &quot;x&quot; it's");
  // Unescaping has to leave &amp; for last. Done first, "&amp;lt;" would become "&lt;" and then
  // "<", a character the text never held.
  EXPECT_EQ(upnpUnescape("&lt;a&gt; &quot;b&quot; &apos;c&#39; &amp;lt;"), "<a> \"b\" 'c' &lt;");
  EXPECT_EQ(upnpUnescape(upnpEscape("&lt; & <")), "&lt; & <");
}

TEST(UpnpTextsTest, ClockTextsAndTimesReadBack) {
  // 3723.9 s is 1 h, 2 min and 3.9 s; the fraction is dropped, not rounded up. Below, hours go on
  // past 24 and a negative time becomes zero.
  EXPECT_EQ(upnpClock(3723900ms), "1:02:03");
  EXPECT_EQ(upnpClock(59s), "0:00:59");
  EXPECT_EQ(upnpClock(125h), "125:00:00");
  EXPECT_EQ(upnpClock(-5s), "0:00:00");
  struct Case {
    std::optional<std::string_view> text;
    base::Duration expected;
  };
  // Half a millisecond rounds up to 1 ms. A text that is absent, lacks one of the three parts, or
  // holds a number that is negative, not finite or absurdly large counts as zero rather than as an
  // error, so "1:02" is not taken for a minute and two seconds.
  for (const auto& [text, expected] : std::vector<Case>{
           {"0:03:25.500", 205500ms},
           {"1:02:03", 3723s},
           {"0:00:00.0005", 1ms},
           {"NOT_IMPLEMENTED", 0ms},
           {"", 0ms},
           {std::nullopt, 0ms},
           {"1:02", 0ms},
           {"a:02:03", 0ms},
           {"0:00:nan", 0ms},
           {"0:00:inf", 0ms},
           {"0:00:1e400", 0ms},
           {"0:00:-3", 0ms},
           {"99999999:00:00", 0ms},
       })
    EXPECT_EQ(upnpDuration(text), expected) << text.value_or("(none)");
}

// The title, artist and addresses hold characters that XML reserves, so a missed escape shows up
// in the tests. The duration should come out as 2:05:07.
CastLoad rockLoad(std::optional<std::string> art) {
  return CastLoad{
      .item = {.id = "1", .title = "Rock & Roll <Live>", .artist = "A&B", .album = "Hits", .duration = 2h + 5min + 7s},
      .url = "http://10.0.0.1:5000/t?a=1&b=2",
      .contentType = "audio/flac",
      .artUrl = std::move(art)};
}

TEST(UpnpTextsTest, DidlCarriesEscapedTagsTheResourceAndArtOnlyWhenThere) {
  // The second argument becomes the last field of protocolInfo; left out, that field is "*".
  const auto didl = upnpDidl(rockLoad("http://10.0.0.1:5000/art?x=1&y=2"), "DLNA.ORG_OP=01");
  EXPECT_NE(didl.find("<dc:title>Rock &amp; Roll &lt;Live&gt;</dc:title><dc:creator>A&amp;B</dc:creator>"
                      "<upnp:artist>A&amp;B</upnp:artist><upnp:album>Hits</upnp:album>"
                      "<upnp:albumArtURI>http://10.0.0.1:5000/art?x=1&amp;y=2</upnp:albumArtURI>"),
            std::string::npos)
      << didl;
  EXPECT_NE(didl.find("<res protocolInfo=\"http-get:*:audio/flac:DLNA.ORG_OP=01\" duration=\"2:05:07.000\">"
                      "http://10.0.0.1:5000/t?a=1&amp;b=2</res></item></DIDL-Lite>"),
            std::string::npos)
      << didl;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(didl.rfind("<DIDL-Lite xmlns:dc=", 0), 0u);
  EXPECT_EQ(upnpDidl(rockLoad(std::nullopt)).find("albumArtURI"), std::string::npos);
  EXPECT_NE(upnpDidl(rockLoad(std::nullopt)).find("http-get:*:audio/flac:*\""), std::string::npos);
}

TEST(UpnpTextsTest, ValuesAreLeafElementsOnly) {
  // Outer holds another element, Pre has a prefix, Attr has an attribute and Bad is closed by
  // another name, so none of them is listed. An empty element is kept as an empty text, the later
  // Track replaces the earlier one, and "&amp;lt;" is unescaped just once.
  const auto values = upnpValues(
      "<s:Body><u:R xmlns:u=\"x\"><Track>1</Track><Outer><Inner>in</Inner></Outer><a:Pre>no</a:Pre>"
      "<Attr id=\"1\">no</Attr><Empty></Empty><Track>2 &amp;lt;</Track><Bad>x</Other></u:R></s:Body>");
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"Track", "2 &lt;"}, {"Inner", "in"}, {"Empty", ""}}));
  EXPECT_TRUE(upnpSafeServiceType("urn:schemas-upnp-org:service:AVTransport:1"));
  // The type is placed in a quoted header and in an XML attribute. A quote would end either one
  // early, and a line break would begin a header of its own.
  for (const auto* bad : {"", "urn:x\"#Play", "urn:x\r\nX-Header: 1", "urn:x y", "urn:<x>"})
    EXPECT_FALSE(upnpSafeServiceType(bad)) << bad;
}

// ---- calls to a device ----

class UpnpCallTest : public ::testing::Test {
 protected:
  // Without rendering, the description has no address for volume calls. The downcast is unchecked
  // and relies on open() giving an UpnpSpeaker.
  std::shared_ptr<UpnpSpeaker> speaker(bool withRendering = true) {
    UpnpDescription description{.id = "uuid:1",
                                .name = "Den",
                                .transport = server.url("/transport"),
                                .transportType = "urn:schemas-upnp-org:service:AVTransport:1"};
    if (withRendering) {
      description.rendering = server.url("/rendering");
      description.renderingType = "urn:schemas-upnp-org:service:RenderingControl:1";
    }
    target = std::make_shared<UpnpTarget>(description, server.url("/description.xml"), CastAbility{});
    return std::static_pointer_cast<UpnpSpeaker>(target->open());
  }
  // Needs at least one request to have reached the server, as back() on an empty list is
  // undefined.
  std::string lastBody() const { return server.requests().back().body; }

  support::StandInServer server;
  std::shared_ptr<UpnpTarget> target;
  std::shared_ptr<net::HttpClient> client = base::make<net::HttpClient>();
};

TEST_F(UpnpCallTest, TheRequestNamesTheActionAndEscapesTheMetadataOnceMore) {
  server.answer("/transport", net::ServerResponse::text(200, "<r><X>1</X></r>", "text/xml"));
  auto upnp = speaker();
  base::runSync(upnp->setTrack(rockLoad(std::nullopt)));
  const auto& request = server.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers.get("SOAPACTION"), "\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"");
  EXPECT_EQ(request.headers.get("Content-Type"), "text/xml; charset=\"utf-8\"");
  const auto& body = request.body;
  EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope", 0), 0u) << body;
  // The metadata is XML passed as the text of an argument, so its own markup arrives escaped. An &
  // in the title becomes &amp; in the metadata and &amp;amp; in the request.
  EXPECT_NE(body.find("<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                      "<InstanceID>0</InstanceID><CurrentURI>http://10.0.0.1:5000/t?a=1&amp;b=2</CurrentURI>"
                      "<CurrentURIMetaData>&lt;DIDL-Lite"),
            std::string::npos)
      << body;
  // The title's own entities are escaped a second time inside the argument.
  EXPECT_NE(body.find("Rock &amp;amp; Roll &amp;lt;Live&amp;gt;"), std::string::npos) << body;
  EXPECT_NE(body.find(std::string("http-get:*:audio/flac:") + std::string(kDlnaFeatures)), std::string::npos);

  // Clearing the next track sends both arguments empty instead of leaving them out.
  base::runSync(upnp->setNext(std::nullopt));
  EXPECT_NE(lastBody().find("<NextURI></NextURI><NextURIMetaData></NextURIMetaData>"), std::string::npos);
  base::runSync(upnp->seek(3723s));
  EXPECT_NE(lastBody().find("<Unit>REL_TIME</Unit><Target>1:02:03</Target>"), std::string::npos);
}

TEST_F(UpnpCallTest, RefusalsCarryTheStatusAndCode) {
  server.answer("/fault", net::ServerResponse::text(500,
                                                    "<s:Fault><detail><UPnPError><errorCode>701</errorCode>"
                                                    "</UPnPError></detail></s:Fault>"));
  server.answer("/bare", net::ServerResponse::text(412, "no"));
  // Catches only CastRefused, so another kind of exception fails the test instead of passing for a
  // refusal.
  const auto refusal = [&](const char* path) {
    try {
      base::runSync(upnpCall(client, server.url(path), "urn:x:service:AVTransport:1", "Seek"));
    } catch (const CastRefused& refused) {
      return std::string(refused.what());
    }
    return std::string("no refusal");
  };
  EXPECT_EQ(refusal("/fault"), "Seek: HTTP 500, UPnP error 701");
  EXPECT_EQ(refusal("/bare"), "Seek: HTTP 412, UPnP error ?");
}

TEST_F(UpnpCallTest, OversizedAnswersAndUnsafeTypesFailWithoutRefusal) {
  // One byte over the limit is enough to fail, and the failure is an HttpError although the status
  // is 200.
  server.answer("/huge", net::ServerResponse::text(200, std::string(kUpnpBodyLimit + 1, 'x')));
  EXPECT_THROW(base::runSync(upnpCall(client, server.url("/huge"), "urn:x:service:A:1", "Play")), net::HttpError);
  EXPECT_THROW(base::runSync(upnpCall(client, server.url("/huge"), "urn:x\"#Stop", "Play")), std::invalid_argument);
  // Only the oversized call reached the server; the bad service type was turned down before
  // anything was sent.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpnpCallTest, ReadingsVolumesAndAbsentValues) {
  // Both parts of a reading are asked for at the same path, so the answer is chosen by the action
  // named in the body.
  server.answer("/transport", [](const net::ServerRequest& request) {
    if (request.body.find("GetTransportInfo") != std::string::npos)
      return net::ServerResponse::text(200, "<r><CurrentTransportState>PAUSED_PLAYBACK</CurrentTransportState></r>");
    return net::ServerResponse::text(
        200, "<r><RelTime>0:01:05.250</RelTime><TrackDuration>NOT_IMPLEMENTED</TrackDuration></r>");
  });
  server.answer("/rendering", net::ServerResponse::text(200, "<r><CurrentVolume>37</CurrentVolume></r>"));
  auto upnp = speaker();
  const auto reading = base::runSync(upnp->read());
  EXPECT_EQ(reading.state, CastState::paused);
  EXPECT_EQ(reading.position, 65250ms);
  EXPECT_EQ(reading.duration, 0ms);
  EXPECT_EQ(reading.uri, "");
  EXPECT_EQ(base::runSync(upnp->volume()), 37);
  EXPECT_NE(lastBody().find("<InstanceID>0</InstanceID><Channel>Master</Channel>"), std::string::npos);
  // Volumes are brought into 0 to 100 before they are sent: 150 goes out as 100 and -5 as 0.
  for (const auto& [asked, sent] : std::vector<std::pair<int, std::string>>{{150, "100"}, {-5, "0"}, {42, "42"}}) {
    base::runSync(upnp->setVolume(asked));
    EXPECT_NE(lastBody().find("<DesiredVolume>" + sent + "</DesiredVolume>"), std::string::npos) << asked;
  }

  // A speaker without a rendering service reports volume 0 and ignores a new one, and the
  // unchanged count shows that neither call reached the server.
  const auto before = server.requests().size();
  auto plain = speaker(false);
  EXPECT_EQ(base::runSync(plain->volume()), 0);
  base::runSync(plain->setVolume(80));
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
}  // namespace cast
