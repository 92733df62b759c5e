/*
 * Checks how a network renderer is found and described, from the discovery answer to a target that
 * can be cast to. The first tests work on plain strings: they parse a device description, choose
 * formats from a sink list, pick the location out of an answer, and take a target to JSON and
 * back. The later ones run the whole path against a local HTTP server, where the description is
 * fetched first and the connection manager it names is then asked what the device plays. A rule
 * that runs through both halves is that control addresses must stay on the host that served the
 * description.
 */
#include "cast/upnp_discovery.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "cast/upnp_soap.hpp"
#include "net/http_client.hpp"
#include "support/stand_in_server.hpp"

namespace cast {
namespace {

using namespace std::chrono_literals;

/// A renderer's description: the root device holds the connection manager, an embedded one the transport and
/// the rendering control; control URLs are relative unless given whole.
std::string description(std::string maker = "Acme &amp; Sons", std::string transport = "/av/control",
                        std::string transportType = "urn:schemas-upnp-org:service:AVTransport:1") {
  // The fixture carries traps for the parser: spaces and entities in the name, services split
  // between the root and an embedded device, and a type that merely begins like AVTransport and
  // has no control URL.
  return fmt::format(R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
  <friendlyName> Den &lt;2&gt; </friendlyName><manufacturer>{}</manufacturer><modelName>Box</modelName>
  <UDN>uuid:den-1</UDN>
  <serviceList>
    <service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
      <controlURL>cm/control</controlURL></service>
    <service><serviceType>urn:schemas-upnp-org:service:AVTransportLess:1</serviceType></service>
  </serviceList>
  <deviceList><device><serviceList>
    <service><serviceType>{}</serviceType>
      <controlURL>{}</controlURL></service>
    <service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>
      <controlURL>/rc/control</controlURL></service>
  </serviceList></device></deviceList>
</device></root>)",
                     maker, transportType, transport);
}

TEST(UpnpDescriptionTest, ParsesServicesOfEmbeddedDevicesAgainstTheLocation) {
  const auto parsed = UpnpDescription::parse(description(), "http://10.0.0.5:8080/dev/desc.xml");
  ASSERT_TRUE(parsed);
  // Relative URLs resolve against the location: "cm/control" lands beside desc.xml under /dev/,
  // while "/av/control" starts from the root of the host.
  EXPECT_EQ(*parsed, (UpnpDescription{.id = "uuid:den-1",
                                      .name = "Den <2>",
                                      .maker = "Acme & Sons",
                                      .model = "Box",
                                      .transport = "http://10.0.0.5:8080/av/control",
                                      .transportType = "urn:schemas-upnp-org:service:AVTransport:1",
                                      .rendering = "http://10.0.0.5:8080/rc/control",
                                      .connections = "http://10.0.0.5:8080/dev/cm/control",
                                      .renderingType = "urn:schemas-upnp-org:service:RenderingControl:1",
                                      .connectionsType = "urn:schemas-upnp-org:service:ConnectionManager:1"}));
  EXPECT_TRUE(parsed->keepsTo("http://10.0.0.5:8080/dev/desc.xml"));
  EXPECT_FALSE(parsed->keepsTo("http://10.0.0.6:8080/dev/desc.xml"));
  // A device without a transport service gives no description at all, even though its rendering
  // control is complete.
  EXPECT_FALSE(UpnpDescription::parse("<root><service><serviceType>urn:x:service:RenderingControl:1</serviceType>"
                                      "<controlURL>/rc</controlURL></service></root>",
                                      "http://10.0.0.5/")
                   .has_value());
  // Parsing accepts a control URL on another host. It is keepsTo that turns it down, so callers
  // have to ask it as well.
  const auto elsewhere = UpnpDescription::parse(description("Acme", "http://127.0.0.1:1/steal"), "http://10.0.0.5/");
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->keepsTo("http://10.0.0.5/"));
  // The control URL is on the right host here, so the service type alone causes the refusal. The
  // type is sent inside a quoted SOAPACTION header, where a quote of its own would end the value
  // early.
  const auto quoted =
      UpnpDescription::parse(description("Acme", "/av", "urn:x:service:AVTransport:1\"#Stop"), "http://10.0.0.5/");
  ASSERT_TRUE(quoted);
  EXPECT_FALSE(quoted->keepsTo("http://10.0.0.5/"));
}

TEST(UpnpDescriptionTest, AbilityTakesTheFirstKnownTypeOfEachFormat) {
  struct Case {
    const char* sink;
    CastAbility ability;
  };
  // The order in the sink does not decide: audio/x-flac is listed first in the third row, yet
  // audio/flac wins. Matching ignores case, and a stray entry such as "x" is passed over. Where no
  // format is known, as with L16 and aac, only maxRate is filled.
  for (const auto& [sink, ability] : std::vector<Case>{
           {"http-get:*:AUDIO/X-FLAC:*,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3",
            {.flac = "audio/x-flac", .mp3 = "audio/mpeg", .maxRate = 96000}},
           {"http-get:*:audio/L16:*,http-get:*:audio/aac:*", {.maxRate = 96000}},
           {"http-get:*:audio/x-flac:*, http-get:*:audio/flac:*,http-get:*:audio/wave:*,http-get:*:audio/x-wav:*,x",
            {.flac = "audio/flac", .wav = "audio/x-wav", .maxRate = 96000}},
           {"", {.maxRate = 96000}},
       })
    EXPECT_EQ(upnpAbilityFrom(sink, 96000), ability) << sink;
}

TEST(UpnpDescriptionTest, LocationsAreTakenOnlyOnTheSendersOwnAddress) {
  struct Case {
    const char* answer;
    std::optional<std::string> location;
  };
  // The second argument below is the sender's address. The refused rows each break one thing: no
  // location header, another host, https, a port beyond 65535, and text that is no URI.
  for (const auto& [answer, location] : std::vector<Case>{
           {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.5:49152/d.xml\r\nST: x\r\n\r\n", "http://10.0.0.5:49152/d.xml"},
           {"HTTP/1.1 200 OK\r\nLocation:http://10.0.0.5/d.xml\r\n\r\n", "http://10.0.0.5/d.xml"},
           {"HTTP/1.1 200 OK\r\nST: x\r\n\r\n", std::nullopt},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:631/d.xml\r\n\r\n", std::nullopt},
           {"HTTP/1.1 200 OK\r\nLOCATION: https://10.0.0.5/d.xml\r\n\r\n", std::nullopt},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.5:99999999/x\r\n\r\n", std::nullopt},
           {"HTTP/1.1 200 OK\r\nLOCATION: ::not a uri\r\n\r\n", std::nullopt},
       })
    EXPECT_EQ(ssdpLocation(answer, "10.0.0.5"), location) << answer;
}

TEST(UpnpDescriptionTest, TargetsKeepTheirJsonFormAndRefuseForeignControls) {
  const UpnpTarget target(*UpnpDescription::parse(description(), "http://10.0.0.5:8080/d.xml"),
                          "http://10.0.0.5:8080/d.xml", CastAbility{.flac = "audio/flac"});
  EXPECT_EQ(target.host(), "10.0.0.5");
  EXPECT_EQ(target.port(), 8080);
  auto json = target.toJson();
  // Rendering control is optional, so null with an empty type must survive the round trip
  // unchanged. A missing "connections" key is accepted too, as checked below.
  json["rendering"] = nullptr;
  json["renderingType"] = "";
  const auto back = UpnpTarget::fromJson(json);
  EXPECT_EQ(base::json::dump(back->toJson()), base::json::dump(json));
  EXPECT_EQ(back->description().rendering, std::nullopt);
  auto noKey = json;
  noKey.erase("connections");
  EXPECT_NO_THROW(UpnpTarget::fromJson(noKey));
  for (const auto& [key, value] : std::vector<std::pair<std::string, base::Json>>{
           {"transport", "http://127.0.0.1:9/x"}, {"name", nullptr}, {"transportType", "a\"b"}, {"ability", 3}}) {
    // A fresh copy for each case, so that a single bad field is what causes the throw.
    auto bad = json;
    bad[key] = value;
    EXPECT_THROW(UpnpTarget::fromJson(bad), base::JsonError) << key;
  }
}

// ---- describing a device over HTTP ----

class DescribedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.answer("/d.xml", net::ServerResponse::text(200, description(), "text/xml"));
    // The handler reads control at each request, so a test can change the reply after SetUp has
    // run. The path matches because "cm/control" resolves against /d.xml to /cm/control.
    server.answer("/cm/control", [this](const net::ServerRequest&) { return control; });
  }
  std::shared_ptr<UpnpTarget> described(std::string path) {
    // The 15 seconds only keep a stuck test from hanging. They must stay longer than the time
    // after which describing gives up by itself.
    return base::runSync(describedRenderer(client, server.url(path)), 15s);
  }
  std::size_t asked(std::string_view prefix) const {
    std::size_t n = 0;
    // Finding the prefix at position 0 means the path starts with it.
    for (const auto& request : server.requests()) n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  support::StandInServer server;
  /// What the connection manager answers.
  net::ServerResponse control = net::ServerResponse::text(200, "<r><Sink>http-get:*:audio/flac:*</Sink></r>");
  std::shared_ptr<net::HttpClient> client =
      base::make<net::HttpClient>(net::HttpClientOptions{.connectTimeout = 3s, .direct = true});
};

TEST_F(DescribedTest, ARendererIsAskedWhatItPlays) {
  const auto target = described("/d.xml");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->name(), "Den <2>");
  EXPECT_EQ(target->ability(), (CastAbility{.flac = "audio/flac"}));
  // The last request is the question to the connection manager, since the description has to be
  // fetched before its control URL is known. The quotes are part of the header's value.
  EXPECT_EQ(server.requests().back().headers.get("SOAPACTION"),
            "\"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"");
}

TEST_F(DescribedTest, DevicesLeftOutAreNotAskedFurther) {
  server.answer("/sonos.xml", net::ServerResponse::text(200, description("Sonos, Inc.")));
  // The same server under another name is another host: its control URL is not ours to post to.
  const auto foreign = server.url("/cm/control");
  auto elsewhere = description("Acme", "http://localhost" + foreign.substr(foreign.rfind(':')));
  server.answer("/elsewhere.xml", net::ServerResponse::text(200, elsewhere));
  // The padding alone exceeds the limit, so the body is too large although a full description
  // follows it.
  server.answer("/huge.xml", net::ServerResponse::text(200, std::string(kUpnpBodyLimit + 10, ' ') + description()));
  server.answer("/broken.xml", net::ServerResponse::text(200, "<root><service><serviceType>"));
  // The body is a good description, so the status alone must rule the device out.
  server.answer("/missing.xml", net::ServerResponse::text(404, description()));
  for (const auto* path : {"/sonos.xml", "/elsewhere.xml", "/huge.xml", "/broken.xml", "/missing.xml"})
    EXPECT_EQ(described(path), nullptr) << path;
  // Checked before the cases below, which do reach the connection manager and would raise the
  // count.
  EXPECT_EQ(asked("/cm/control"), 0u);

  // These two devices pass the description stage and drop out at the second question: one offers
  // no format that can be used, the other answers with an error.
  control = net::ServerResponse::text(200, "<r><Sink>http-get:*:audio/aac:*</Sink></r>");
  EXPECT_EQ(described("/d.xml"), nullptr);
  control = net::ServerResponse::text(500, "<errorCode>401</errorCode>");
  EXPECT_EQ(described("/d.xml"), nullptr);
}

TEST_F(DescribedTest, ADeviceThatNeverAnswersIsGivenUpInSixSeconds) {
  server.hang("/silent.xml");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(described("/silent.xml"), nullptr);
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the wait really ran, rather than ending early through something
  // like the client's 3 second connect timeout. The upper one leaves slack for a slow machine yet
  // stays below the 15 seconds of described.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 9s);
}

}  // namespace
}  // namespace cast
