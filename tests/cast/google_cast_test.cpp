// Google Cast devices: reading discovery answers and channel frames, and, against a stand-in device in a network
// of its own, a search, a cast heard as requests for the file host's URL, the controls, the lined-up track, a
// take-over, a dropped connection and frames the channel must refuse.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "base/uri.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/castable_player.hpp"
#include "cast/google_cast_discovery.hpp"
#include "cast/google_cast_speaker.hpp"
#include "cast_start.hpp"
#include "peer_network.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/google_cast_stand_in.hpp"
#include "support/kz_certificates.hpp"
#include "support/media_files.hpp"
#include "support/temp_folder.hpp"
#include "test_speaker.hpp"

namespace cast::testing {
namespace {

using namespace std::chrono_literals;
using support::GoogleCastStandIn;

// ---- discovery answers ----

/// An answer: its records, each an owner name (raw bytes), a type and its data.
struct Record {
  // Raw label bytes rather than dotted text, so that a case can put a compression pointer here as
  // well as a plain name.
  std::string owner;
  std::uint16_t type;
  std::string data;
};

// Two bytes, high byte first, as DNS puts numbers on the wire: 0x8400 becomes 84 00.
std::string u16(std::uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// TXT data: each entry behind one byte giving its length, so "id=abc" becomes 06 and then its six
// characters. An entry must stay under 256 bytes, or its length is cut to the low byte.
std::string texts(std::initializer_list<std::string> entries) {
  std::string out;
  for (const auto& entry : entries) out += static_cast<char>(entry.size()) + entry;
  return out;
}

// The 12-byte header is six numbers: the id, the flags marking a response, then the counts of
// questions, answers, authority and additional records. Each record adds its owner, then ten bytes
// (type, class, a four-byte lifetime of zero, data length), then its data. The truncation case
// below counts on these sizes.
std::string answer(const std::vector<Record>& records) {
  std::string out = u16(0) + u16(0x8400) + u16(0) + u16(static_cast<std::uint16_t>(records.size())) + u16(0) + u16(0);
  for (const auto& record : records)
    out += record.owner + u16(record.type) + u16(1) + std::string(4, '\0') +
           u16(static_cast<std::uint16_t>(record.data.size())) + record.data;
  return out;
}

// "den.local" as labels: 1+3+1+5+1 = 11 bytes. The explicit length keeps the closing zero byte,
// where a plain C string would stop before it, and the literal is split after \x03 because the d
// and e of "den" would otherwise be read as more hex digits.
const std::string kOwner(
    "\x03"
    "den\x05"
    "local\x00",
    11);

// Priority, weight and port, then the one-letter host name "x" as the service's target. The cases
// below expect the target's host to be the address handed to googleCastFrom, so this name never
// shows up in it.
std::string srv(std::uint16_t port) { return u16(0) + u16(0) + u16(port) + std::string("\x01x\x00", 3); }

TEST(GoogleCastDiscoveryTest, TheQueryAsksForTheServicesPointers) {
  const auto query = googleCastQuery();
  // 12 bytes of header, 24 of name (1+11 + 1+4 + 1+5 + the closing zero) and 4 of type and class.
  ASSERT_EQ(query.size(), 40u);
  EXPECT_EQ(query.substr(0, 12), std::string("\0\0\0\0\0\1\0\0\0\0\0\0", 12));
  EXPECT_EQ(query.substr(12, 24), std::string("\x0b_googlecast\x04_tcp\x05local\x00", 24));
  // Type 12 asks for pointers and class 1 is the internet class. The class's top bit, with which a
  // multicast DNS query asks for a unicast reply, stays clear.
  EXPECT_EQ(query.substr(36), std::string("\x00\x0c\x00\x01", 4));
}

TEST(GoogleCastDiscoveryTest, AnswersGiveTargetsOrNone) {
  // The last three entries are there to be passed over: a value holding a second equals sign, an
  // entry without a key and a key without a value must not keep the id and name from being read.
  const auto txt = texts({"id=abc", "fn=Den", "a=b=c", "=x", "flag"});
  struct Case {
    const char* what;
    std::string packet;
    std::optional<int> port;
    std::string model = "";
  };
  // The port is empty where no target may come out. An SRV record may stand before or after the
  // TXT record and the last one wins; without one the port is 8009. The cut-off packet keeps the
  // header (12), the owner (11), the fixed fields (10) and 5 of the 28 data bytes, so not even
  // "id=abc" is whole. The looping owner, at offset 12, points at offset 12.
  for (const auto& [what, packet, port, model] : std::vector<Case>{
           {"no SRV", answer({{kOwner, 16, txt}}), 8009},
           {"the last SRV", answer({{kOwner, 33, srv(8010)}, {kOwner, 16, txt}, {kOwner, 33, srv(8011)}}), 8011},
           {"with a model", answer({{kOwner, 16, texts({"id=abc", "fn=Den", "md=Chromecast Audio"})}}), 8009,
            "Chromecast Audio"},
           {"no id", answer({{kOwner, 16, texts({"fn=Den"})}}), std::nullopt},
           {"no name", answer({{kOwner, 16, texts({"id=abc", "fn"})}}), std::nullopt},
           {"11 bytes", std::string(11, '\0'), std::nullopt},
           {"TXT past the end", answer({{kOwner, 16, txt}}).substr(0, 12 + 11 + 10 + 5), std::nullopt},
           {"a pointer loop", answer({{std::string("\xC0\x0C", 2), 16, txt}}), std::nullopt},
       }) {
    const auto target = googleCastFrom(packet, "10.0.0.9");
    // Fatal, so that a target missing where one is due is not dereferenced below.
    ASSERT_EQ(target != nullptr, port.has_value()) << what;
    if (!target) continue;
    EXPECT_EQ(target->id(), "abc") << what;
    EXPECT_EQ(target->name(), "Den") << what;
    EXPECT_EQ(target->host(), "10.0.0.9") << what;
    EXPECT_EQ(target->port(), *port) << what;
    EXPECT_EQ(target->model(), model) << what;
  }
}

TEST(GoogleCastDiscoveryTest, CompressedNamesAreReadWholeAndEndAfterTheirFirstPointer) {
  // "local" at 12, then "den" followed by a pointer to it, then a pointer to that pointer's name.
  const std::string packet = std::string(12, '\0') + std::string("\x05local\x00", 7) +
                             std::string(
                                 "\x03"
                                 "den\xC0\x0C",
                                 6) +
                             std::string("\xC0\x13", 2) + std::string("\xC0\x1B", 2);
  // The second value is where reading goes on in the packet: "den" starts at 19 and takes four
  // bytes, its pointer two more, which gives 25, wherever the pointer led.
  EXPECT_EQ(dnsName(packet, 19), (std::pair<std::string, std::size_t>{"den.local", 25}));
  // Two pointers in a row: 25 leads to 19, which leads to 12. The end is still 27, just behind the
  // first of them.
  EXPECT_EQ(dnsName(packet, 25), (std::pair<std::string, std::size_t>{"den.local", 27}));
  // A pointer to itself, and one past the end.
  EXPECT_EQ(dnsName(packet, 27), std::nullopt);
  // The added pointer sits at 29, the packet's former size, and leads to offset 255 of a packet of
  // 31 bytes.
  EXPECT_EQ(dnsName(packet + std::string("\xC0\xFF", 2), 29), std::nullopt);
}

TEST(GoogleCastDiscoveryTest, TargetsKeepTheirJsonFormAndTellTheirRate) {
  const GoogleCastTarget target("abc", "Den", "Audio Receiver", "10.0.0.9", 8010);
  const auto json = target.toJson();
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(base::json::dump(json),
            R"({"type":"cast","id":"abc","name":"Den","model":"Audio Receiver","host":"10.0.0.9","port":8010})");
  EXPECT_EQ(base::json::dump(GoogleCastTarget::fromJson(json)->toJson()), base::json::dump(json));
  EXPECT_EQ(
      target.ability(),
      (CastAbility{.flac = "audio/flac", .mp3 = "audio/mpeg", .wav = "audio/wav", .maxRate = 192000, .maxBits = 24}));
  // The highest rate hangs on the model: 192000 for "Audio Receiver" above, 96000 for "Mini".
  EXPECT_EQ(GoogleCastTarget("a", "Den", "Mini", "h", 1).ability().maxRate, 96000);
  // One field at a time gets a value of the wrong kind, in a fresh copy of the good object, so
  // that each refusal is down to that field alone. A port written as text is refused, not
  // converted.
  for (const auto& [key, value] : std::vector<std::pair<std::string, base::Json>>{
           {"id", nullptr}, {"model", 3}, {"port", "8009"}, {"host", base::Json()}}) {
    auto bad = json;
    bad[key] = value;
    EXPECT_THROW(GoogleCastTarget::fromJson(bad), base::JsonError) << key;
  }
  // An absent model is an error too; it is not taken as an empty one.
  auto missing = json;
  missing.erase("model");
  EXPECT_THROW(GoogleCastTarget::fromJson(missing), base::JsonError);
}

// ---- channel frames ----

TEST(GoogleCastChannelTest, FramesCarryTheirFieldsInOrderWithVarintLengths) {
  // A frame is a four-byte length, high byte first, and then the message, which is why the message
  // starts at 4. The check of the prefix writes three zero bytes and one length byte, so it holds
  // for a message under 256 bytes.
  const auto ping = castFrame("receiver-0", kCastHeartbeat, {{"type", "PING"}});
  const std::string message = ping.substr(4);
  EXPECT_EQ(ping.substr(0, 4), std::string("\0\0\0", 3) + static_cast<char>(message.size()));
  // Field 1 is the number 0, then field 2 is the sender's name with its length of 8: 2 + 2 + 8 =
  // 12 bytes.
  EXPECT_EQ(message.substr(0, 12), std::string("\x08\x00\x12\x08sender-0", 12));
  // The tag 0x32 is field 6 with a length in front (6 * 8 + 2 = 50), and 0x0f is the 15 characters
  // of the payload.
  EXPECT_TRUE(message.ends_with(std::string("\x32\x0f") + R"({"type":"PING"})"));

  // A varint holds seven bits a byte, so 127 is the last length to fit in one and 128 needs two,
  // the low bits first: 80 01.
  for (const auto& [size, prefix] :
       std::vector<std::pair<std::size_t, std::string>>{{127, "\x7f"}, {128, "\x80\x01"}}) {
    // The JSON around the text, {"type":""}, takes 11 characters, so the payload comes out at
    // exactly the wanted size.
    const auto text = std::string(size - 11, 'a');
    const auto frame = castFrame("r", "n", {{"type", text}});
    EXPECT_NE(frame.find("\x32" + prefix + "{\"type\""), std::string::npos) << size;
  }
}

TEST(GoogleCastChannelTest, TheReaderCutsMessagesAcrossChunksAndDropsWhatIsNoObject) {
  const auto one = castFrame("sender-0", kCastReceiver, {{"type", "RECEIVER_STATUS"}, {"requestId", 1}});
  auto notJson = castFrame("x", kCastReceiver, {{"type", "A"}});
  // The last brace that opens is the payload's. Swapping one character for another leaves the
  // frame's lengths right, so the reader has to drop this message by its content and still find
  // the next one.
  notJson.replace(notJson.rfind('{'), 1, "[");
  const auto two = castFrame("sender-0", kCastMedia, {{"type", "MEDIA_STATUS"}});
  const auto all = one + notJson + two;
  CastFrameReader reader;
  std::vector<CastMessage> got;
  // Seven bytes at a time, so that a chunk may end inside a length prefix or a message, or hold
  // the end of one frame and the start of the next.
  for (std::size_t at = 0; at < all.size(); at += 7)
    for (auto& message : reader.add(std::string_view(all).substr(at, 7))) got.push_back(std::move(message));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].nameSpace, kCastReceiver);
  EXPECT_EQ(got[0].source, "sender-0");
  EXPECT_EQ(got[0].payload["requestId"], 1);
  EXPECT_EQ(got[1].nameSpace, kCastMedia);
  // A field whose length runs past its message is not read beyond it.
  EXPECT_EQ(CastFrameReader::parse(std::string("\x12\x7f"
                                               "abc",
                                               5)),
            std::nullopt);
  // A length of 65537, one more than 64 KiB. The four length bytes are enough to make the reader
  // throw; it does not wait for the message itself.
  EXPECT_THROW(reader.add(std::string("\x00\x01\x00\x01", 4)), CastFrameTooLong);
}

TEST(GoogleCastChannelTest, TheMediaObjectCarriesTheTrackAndItsArtOnlyWhenThere) {
  CastLoad load{.item = {.id = "1", .title = "T", .artist = "A", .album = "B", .duration = 245500ms},
                .url = "http://h/t",
                .contentType = "audio/flac"};
  // 245500 ms is written as 245.5 seconds, and with no art URL there is no "images" key at all,
  // rather than an empty list.
  EXPECT_EQ(base::json::dump(GoogleCastSpeaker::mediaOf(load)),
            R"({"contentId":"http://h/t","contentType":"audio/flac","streamType":"BUFFERED","duration":245.5,)"
            R"("metadata":{"metadataType":3,"title":"T","artist":"A","albumName":"B"}})");
  load.artUrl = "http://h/a";
  EXPECT_EQ(GoogleCastSpeaker::mediaOf(load)["metadata"]["images"], base::Json::parse(R"([{"url":"http://h/a"}])"));
}

// ---- against the stand-in device ----

class GoogleCastDeviceTest : public ::testing::Test {
 protected:
  // One network serves the whole suite, as the tests run one after another. The controller suite
  // further down inherits these two functions and so makes and deletes a network of its own.
  static void SetUpTestSuite() { network_ = new PeerNetwork(); }
  static void TearDownTestSuite() { delete network_; }

  void SetUp() override { player::ensureInitialized(); }
  // The cast ends first, while the player and the speaker it works with still exist; then the
  // players go, then a speaker opened directly. Each is checked because a test may have made only
  // some of them.
  void TearDown() override {
    if (castable) base::runSync(castable->endCast(false), 30s);
    if (bridge) base::runSync(bridge->disposeAllPlayers());
    if (speaker) speaker->close();
  }

  // Takes the options by value and sets the address and network itself, so a test names just what
  // it cares about. The check is an EXPECT because a fatal assertion cannot be used in a function
  // that returns a value.
  std::unique_ptr<GoogleCastStandIn> device(int peer, GoogleCastStandIn::Options options = {}) {
    options.address = PeerNetwork::peer(peer);
    options.enter = [] { network_->enter(); };
    auto made = std::make_unique<GoogleCastStandIn>(std::move(options));
    EXPECT_TRUE(made->listening());
    return made;
  }

  // A speaker on its own, without session, queue or file host, for tests that call its methods
  // directly. It is kept in the fixture so that TearDown closes it.
  std::shared_ptr<GoogleCastSpeaker> open(int peer, int port = 8009) {
    speaker = base::make<GoogleCastSpeaker>(PeerNetwork::peer(peer), port, "Den");
    return speaker;
  }

  /// The messages of one type the device received on a namespace.
  static std::vector<base::Json> sent(const GoogleCastStandIn& device, const std::string& type) {
    // Matches on the payload's type alone, whatever the namespace. The result is a copy of this
    // moment, so a test that waits for a message has to call this again on each turn.
    std::vector<base::Json> out;
    for (const auto& message : device.received())
      if (base::json::str(message.payload, "type") == type) out.push_back(message.payload);
    return out;
  }

  /// A local player (into no sound card) holding the files, each `duration` long, made castable.
  void queue(const std::vector<std::filesystem::path>& files, base::Duration duration) {
    // Replaces whatever the fixture held, so a test that queues more than once has to end the cast
    // and dispose of the old bridge's players first.
    auto made = localQueue(files, duration);
    bridge = made.bridge;
    local = made.local;
    castable = made.castable;
  }

  void castTo(const std::shared_ptr<CastTarget>& target) {
    // The callback writes to the fixture through this, so the session must be over before the
    // fixture goes; TearDown sees to that. A value in `ended` means the session stopped without
    // being asked.
    castThrough(*castable, target, folder.path() / "cast", [this](CastEnd why) { ended = why; });
  }

  static PeerNetwork* network_;
  // Declared ahead of the other objects and therefore destroyed after them, so the files outlive
  // the players and hosts that read them.
  support::TempFolder folder;
  std::shared_ptr<GoogleCastSpeaker> speaker;
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<player::AudioPlayer> local;
  std::shared_ptr<CastablePlayer> castable;
  std::optional<CastEnd> ended;
};

PeerNetwork* GoogleCastDeviceTest::network_ = nullptr;

TEST_F(GoogleCastDeviceTest, ASearchListsEachDeviceOnceSortedByName) {
  // Beta is made first and has the lower address, so Alpha coming first in the result can be down
  // to its name alone. Alpha announces no port and must be listed with 8009.
  auto beta = device(3, {.port = 8010, .id = "b-1", .name = "beta"});
  auto alpha = device(4, {.announcePort = false, .id = "a-1", .name = "Alpha", .model = "Audio Receiver"});
  const auto found = base::runSync(findGoogleCast(900ms), 10s);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->name(), "Alpha");
  EXPECT_EQ(found[0]->host(), PeerNetwork::peer(4));
  EXPECT_EQ(found[0]->port(), 8009);
  EXPECT_EQ(found[0]->kind(), SpeakerKind::receiver);
  EXPECT_EQ(found[1]->name(), "beta");
  EXPECT_EQ(found[1]->port(), 8010);
  EXPECT_EQ(found[1]->model(), "Stand-in Audio");
  // Each device heard all three queries and answered each, and is still listed once.
  EXPECT_EQ(beta->queries(), 3);
  EXPECT_EQ(alpha->queries(), 3);
  // Multicast DNS queries may cross routers, unlike the one-hop SSDP searches.
  EXPECT_EQ(beta->queryHops(), 255);
}

TEST_F(GoogleCastDeviceTest, ACastIsFetchedFromTheFileHostAndFollowsTheControls) {
  auto stand = device(3, {.level = 0.37});
  const auto first = folder.path() / "first.flac";
  const auto second = folder.path() / "second.flac";
  // The first tone is short so that the device runs into the second within the test, and the
  // second is long enough to be sought to 12.345 s. The queue is told 3 s for both.
  support::makeTone(first, 660, 3);
  support::makeTone(second, 880, 30);
  queue({first, second}, 3s);
  const auto target = std::make_shared<GoogleCastTarget>("d", "Den", "Mini", PeerNetwork::peer(3), 8009);
  castTo(target);
  ASSERT_TRUE(castable->casting());
  ASSERT_FALSE(ended);

  // Loaded paused, then played; the device fetched the file host's URL from its own address.
  const auto loads = sent(*stand, "LOAD");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]["autoplay"], false);
  EXPECT_EQ(loads[0]["currentTime"], 0);
  const auto url = loads[0]["media"]["contentId"].get<std::string>();
  EXPECT_TRUE(url.starts_with("http://10.77.0.1:")) << url;
  ASSERT_TRUE(base::runUntil([&] { return !stand->fetched().empty(); }, 10s));
  EXPECT_EQ(stand->fetched()[0], url + " 206");
  EXPECT_EQ(sent(*stand, "LAUNCH").size(), 1u);
  EXPECT_EQ(sent(*stand, "LAUNCH")[0]["appId"], "CC1AD845");

  base::runSync(castable->play(), 20s);
  ASSERT_TRUE(base::runUntil([&] { return stand->playerState() == "PLAYING"; }, 10s));
  EXPECT_FALSE(sent(*stand, "PLAY").empty());
  // The next entry waits in the device's queue.
  ASSERT_TRUE(base::runUntil([&] { return !sent(*stand, "QUEUE_INSERT").empty(); }, 10s));
  const auto queued = sent(*stand, "QUEUE_INSERT")[0]["items"][0];
  // Unlike the first load, which waits for a play command, the lined-up track has to start without
  // one when its turn comes.
  EXPECT_EQ(queued["autoplay"], true);
  EXPECT_EQ(queued["preloadTime"], 10);

  // The device moves on by itself and the local queue follows.
  ASSERT_TRUE(base::runUntil([&] { return local->currentIndex() == 1; }, 30s));
  EXPECT_EQ(stand->playing(), queued["media"]["contentId"].get<std::string>());
  // Two fetches in all: the queued track was fetched once and the first was not fetched again.
  ASSERT_TRUE(base::runUntil([&] { return stand->fetched().size() == 2; }, 10s));
  EXPECT_EQ(stand->fetched()[1], queued["media"]["contentId"].get<std::string>() + " 206");

  // Paused first, so that the position stands still and can be compared to within 0.01 s after the
  // seek.
  base::runSync(castable->pause(), 20s);
  ASSERT_TRUE(base::runUntil([&] { return stand->playerState() == "PAUSED"; }, 10s));
  base::runSync(castable->seek(std::chrono::microseconds(12'345'678)), 20s);
  ASSERT_TRUE(base::runUntil([&] { return !sent(*stand, "SEEK").empty(); }, 10s));
  // 12,345,678 microseconds are cut to whole milliseconds, not rounded: 12.345, where rounding
  // would give 12.346.
  EXPECT_DOUBLE_EQ(sent(*stand, "SEEK").back()["currentTime"].get<double>(), 12.345);
  EXPECT_NEAR(stand->position(), 12.345, 0.01);

  base::runSync(castable->endCast(false), 30s);
  // Already ended, so TearDown must find nothing to end a second time.
  castable.reset();

  EXPECT_FALSE(sent(*stand, "STOP").empty());
  EXPECT_EQ(sent(*stand, "STOP").back()["sessionId"], "session-7");
  // An end asked for here is not reported as one that came from the device.
  EXPECT_FALSE(ended);
}

TEST_F(GoogleCastDeviceTest, ADroppedConnectionOrAnotherSenderEndsTheCast) {
  const auto tone = folder.path() / "long.flac";
  support::makeTone(tone, 660, 20);
  struct Case {
    const char* what;
    std::function<void(GoogleCastStandIn&)> act;
    CastEnd end;
  };
  // Both acts come from the device's side and differ in the reason the session must give: a lost
  // connection is unreachable, another sender is a take-over.
  for (const auto& [what, act, end] : std::vector<Case>{
           {"closed", [](GoogleCastStandIn& device) { device.closeAll(); }, CastEnd::unreachable},
           {"taken over", [](GoogleCastStandIn& device) { device.takeOver(); }, CastEnd::takenOver},
       }) {
    SCOPED_TRACE(what);
    auto stand = device(3);
    // Cleared so that the second round cannot pass on the first one's reason.
    ended.reset();
    queue({tone}, 20s);
    castTo(std::make_shared<GoogleCastTarget>("d", "Den", "Mini", PeerNetwork::peer(3), 8009));
    base::runSync(castable->play(), 20s);
    ASSERT_TRUE(base::runUntil([&] { return stand->playerState() == "PLAYING"; }, 20s));
    act(*stand);
    ASSERT_TRUE(base::runUntil([&] { return ended.has_value(); }, 40s));
    EXPECT_EQ(ended, end);
    // Does not resume the local player, and says that the session has ended already.
    base::runSync(castable->endCast(false, true), 30s);
    base::runSync(bridge->disposeAllPlayers());
  }
}

// Moves the found devices into a list of base-class pointers, the type the controller's finders
// return; a vector of one pointer type does not convert to a vector of another.
base::Task<std::vector<std::shared_ptr<CastTarget>>> castDevices() {
  std::vector<std::shared_ptr<CastTarget>> out;
  for (auto& target : co_await findGoogleCast(900ms)) out.push_back(std::move(target));
  co_return out;
}

TEST_F(GoogleCastDeviceTest, TheControllerListsAndKeepsTheDeviceAndTellsOfALostOne) {
  auto stand = device(3, {.name = "Den"});
  auto playback = std::make_shared<TestPlayback>();
  auto preferences = base::Preferences::inMemory();
  auto files = std::make_shared<TestFiles>();
  std::vector<std::string> said;
  // Called twice over the same preferences, which stands for a restart of the program: what the
  // second controller knows without a search can only come from them.
  const auto make = [&] {
    CastController::Families families;
    families.finders[1] = castDevices;
    // The key is the "type" that a target writes into its JSON form, by which a kept speaker finds
    // its reader.
    families.readers["cast"] = [](const base::Json& object) -> std::shared_ptr<CastTarget> {
      return GoogleCastTarget::fromJson(object);
    };
    return base::make<CastController>(playback, preferences,
                                      CastNotices{.say = [&](std::string text) { said.push_back(std::move(text)); },
                                                  .working = [](std::optional<std::string>) {},
                                                  .castingTo = [](std::optional<std::string>) {}},
                                      families, [files](std::shared_ptr<CastTarget>) {
                                        return base::completed(std::static_pointer_cast<CastFiles>(files));
                                      });
  };
  auto controller = make();
  base::runSync(controller->search(), 20s);
  ASSERT_EQ(controller->speakers().size(), 1u);
  EXPECT_EQ(controller->speakers()[0]->name(), "Den");
  // Kept for the next start.
  auto again = make();
  ASSERT_EQ(again->speakers().size(), 1u);
  EXPECT_EQ(again->speakers()[0]->host(), PeerNetwork::peer(3));
  // Disposed of before the cast, leaving a single controller to work with the playback and the
  // device.
  again->dispose();

  base::runSync(controller->castTo(controller->speakers()[0]), 30s);
  ASSERT_EQ(controller->castingTo(), controller->speakers()[0]);
  // The session's readings start the media receiver.
  ASSERT_TRUE(base::runUntil(
      [&] {
        const auto received = stand->received();
        return std::ranges::any_of(received, [](const auto& message) { return message.nameSpace == kCastMedia; });
      },
      20s));
  // Dropped only after a media message has arrived, so that the session is known to be talking to
  // the device when it loses it.
  stand->closeAll();
  ASSERT_TRUE(base::runUntil([&] { return !said.empty(); }, 40s));
  EXPECT_EQ(said[0], "Can't reach Den.");
  EXPECT_EQ(controller->castingTo(), nullptr);
  controller->dispose();
}

/// A controller over the real castable player of the test's queue, casting through the real file host.
class GoogleCastControllerTest : public GoogleCastDeviceTest {
 protected:
  // The controller goes first, since it holds the castable player that the base class then ends
  // and lets go.
  void TearDown() override {
    if (controller) controller->dispose();
    GoogleCastDeviceTest::TearDown();
  }

  // Must follow queue(): the engine takes the castable player as it is at this moment and would
  // not see a later one.
  void control() {
    keys = std::make_shared<CastKeys>(preferences);
    CastController::Families families;
    // The same object goes into the target made in ready(), so the controller and the connection
    // read and write one set of remembered keys.
    families.keys = keys;
    const auto working = folder.path() / "cast";
    controller = base::make<CastController>(
        std::make_shared<CastableEngine>(castable), preferences,
        CastNotices{.say = [this](std::string text) { said.push_back(std::move(text)); },
                    .working = [](std::optional<std::string>) {},
                    .castingTo = [](std::optional<std::string>) {}},
        families, [working](std::shared_ptr<CastTarget> target) { return hostIn(working, std::move(target)); });
  }

  // A coroutine with its parameters by value, which its frame keeps while it waits for the host.
  // Written as a capturing lambda it would lose its captures once that lambda was gone.
  static base::Task<std::shared_ptr<CastFiles>> hostIn(std::filesystem::path folder,
                                                       std::shared_ptr<CastTarget> target) {
    co_return co_await CastFileHost::open(target->ability(), folder, target->host(), target->port());
  }

  /// A 30 s tone queued here, the controller made, and the device "Den" on the third peer as its target.
  std::shared_ptr<GoogleCastTarget> ready() {
    const auto tone = folder.path() / "long.flac";
    support::makeTone(tone, 660, 30);
    queue({tone}, 30s);
    control();
    return std::make_shared<GoogleCastTarget>("d", "Den", "Mini", PeerNetwork::peer(3), 8009, keys);
  }

  /// Casts to the device while the local player plays, and waits for the hand-over.
  void castPlaying(const std::shared_ptr<CastTarget>& target) {
    base::runSync(local->play(), 20s);
    // Also returns when the device is turned down, without throwing, so callers look at
    // castingTo() to learn how it went.
    base::runSync(controller->castTo(target), 90s);
  }

  std::shared_ptr<base::Preferences> preferences = base::Preferences::inMemory();
  std::shared_ptr<CastKeys> keys;
  std::shared_ptr<CastController> controller;
  std::vector<std::string> said;
};

TEST_F(GoogleCastControllerTest, ADeviceIsTrustedByTheKeyItFirstPresentedUntilTheUserTrustsItAgain) {
  auto stand = device(3, {.name = "Den"});
  const auto target = ready();

  // The first connection's key is remembered, also for the next start.
  castPlaying(target);
  ASSERT_EQ(controller->castingTo(), target);
  const auto first = keys->of("d");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 64u);
  // A second reader over the same preferences finds the key, so it was stored and not merely held
  // in memory.
  EXPECT_EQ(CastKeys(preferences).of("d"), first);
  base::runSync(controller->backToComputer(), 30s);
  ASSERT_TRUE(base::runUntil([&] { return local->playing(); }, 10s));

  // The same device under another key: connected to, sent nothing, and the music plays on here.
  const auto replaced = support::freshKzCertificate();
  stand->changeCertificate(replaced.pem);
  // Both counts are taken before the attempt: afterwards there must be more connections but not
  // one more message, which shows that the key is checked before anything is sent.
  const auto connections = stand->connections();
  const auto heard = stand->received().size();
  castPlaying(target);
  EXPECT_EQ(controller->castingTo(), nullptr);
  EXPECT_FALSE(castable->casting());
  EXPECT_TRUE(local->playing());
  EXPECT_GT(stand->connections(), connections);
  EXPECT_EQ(stand->received().size(), heard);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "Den isn't the device Kestrune knew: its certificate changed. If you reset or replaced it, choose "
            "“Trust Den again” in the speakers menu.");
  EXPECT_TRUE(controller->untrusted(*target));
  // The refusal leaves the old key in place; it is replaced only by trustAgain below.
  EXPECT_EQ(keys->of("d"), first);

  // Trusting it again casts to it and keeps the key it presents now.
  base::runSync(controller->trustAgain(target), 90s);
  EXPECT_EQ(controller->castingTo(), target);
  EXPECT_FALSE(controller->untrusted(*target));
  // Compared with a pin worked out from the certificate's file, apart from the one the connection
  // stored.
  EXPECT_EQ(keys->of("d"), support::opensslPin(replaced.certificateFile));
  // Still the one notice from the refusal; trusting the device again adds none.
  EXPECT_EQ(said.size(), 1u);
}

TEST_F(GoogleCastControllerTest, ATakeOverEndsTheCastWithItsNoticeAndLeavesTheMusicPausedHere) {
  auto stand = device(3, {.name = "Den"});
  const auto target = ready();
  castPlaying(target);
  ASSERT_EQ(controller->castingTo(), target);
  // Waits beyond 1.5 s so that the check for at least 1 s at the end has room for a reading
  // somewhat behind the device.
  ASSERT_TRUE(base::runUntil([&] { return stand->playerState() == "PLAYING" && stand->position() > 1.5; }, 20s));
  EXPECT_FALSE(local->playing());

  stand->takeOver();
  ASSERT_TRUE(base::runUntil([&] { return !said.empty(); }, 40s));
  EXPECT_EQ(said, std::vector<std::string>{"Den is playing something else."});
  EXPECT_EQ(controller->castingTo(), nullptr);
  EXPECT_FALSE(castable->casting());
  // Not resumed here: the local player waits, paused near where the speaker was.
  EXPECT_FALSE(local->playing());
  EXPECT_GE(std::chrono::duration_cast<base::Duration>(local->position()), 1s);
}

TEST_F(GoogleCastDeviceTest, TheSpeakerReadsAndSetsTheVolumeAndRefusesWhatIsNotLoaded) {
  auto stand = device(3, {.level = 0.37});
  open(3);
  EXPECT_EQ(base::runSync(speaker->volume(), 20s), 37);
  // The speaker takes percent and the device a level from 0 to 1; values outside 0 to 100 are held
  // to the nearest end, so 130 becomes 1.0 and -5 becomes 0.0.
  for (const auto& [asked, level] : std::vector<std::pair<int, double>>{{130, 1.0}, {-5, 0.0}, {42, 0.42}}) {
    base::runSync(speaker->setVolume(asked), 20s);
    EXPECT_DOUBLE_EQ(stand->level(), level) << asked;
  }
  // Nothing loaded yet: no stop is sent, nothing is given back, a pause and a line-up are refused as such.
  base::runSync(speaker->stop(), 20s);
  base::runSync(speaker->release(), 20s);
  EXPECT_TRUE(sent(*stand, "STOP").empty());
  try {
    base::runSync(speaker->pause(), 20s);
    ADD_FAILURE() << "a pause with nothing loaded went through";
  } catch (const CastRefused& refused) {
    EXPECT_STREQ(refused.what(), "PAUSE: nothing loaded");
  }
  // Refused even though there is no next track to line up: without a loaded track there is no
  // queue to change.
  EXPECT_THROW(base::runSync(speaker->setNext(std::nullopt), 20s), CastRefused);
  // The device's ping is answered, and the channel pings every five seconds.
  EXPECT_FALSE(sent(*stand, "PONG").empty());
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(base::runUntil([&] { return !sent(*stand, "PING").empty(); }, 10s));
  // The clock starts after the calls above, when part of the five seconds may be gone, hence the
  // lower bound of 3 s.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 3s);
}

TEST_F(GoogleCastDeviceTest, AnotherSenderTakingTheDeviceReadsAsCastOther) {
  auto stand = device(3);
  open(3);
  base::runSync(speaker->setTrack(
                    {.item = {.id = "1", .duration = 20s}, .url = "http://10.77.0.1:1/x", .contentType = "audio/flac"}),
                20s);
  EXPECT_EQ(base::runSync(speaker->read(), 20s).state, CastState::paused);
  stand->takeOver();
  ASSERT_TRUE(base::runUntil([&] { return speaker->takenOver(); }, 10s));
  // Once taken over, a reading is made up from what the speaker already knows: playing, under the
  // marker for something else. The unchanged count shows that the device is not asked.
  const auto asked = stand->received().size();
  const auto reading = base::runSync(speaker->read(), 20s);
  EXPECT_EQ(reading.state, CastState::playing);
  EXPECT_EQ(reading.uri, kCastOther);
  EXPECT_EQ(stand->received().size(), asked);
}

TEST_F(GoogleCastDeviceTest, ADroppedConnectionFailsWaitingAndLaterRequests) {
  auto stand = device(3);
  open(3);
  EXPECT_EQ(base::runSync(speaker->volume(), 20s), 50);
  stand->hang();
  auto waiting = speaker->volume();
  // Gives the loop time to send the request and leave it waiting. The result is not looked at, as
  // the hanging device is not going to answer.
  base::runUntil([&] { return waiting.ready(); }, 300ms);
  stand->closeAll();
  try {
    base::runSync(std::move(waiting), 20s);
    ADD_FAILURE() << "the request outlived its connection";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "The device went away");
  }
  // The speaker does not connect anew by itself: a later request fails as well.
  EXPECT_THROW(base::runSync(speaker->volume(), 20s), std::runtime_error);
}

TEST_F(GoogleCastDeviceTest, MalformedFramesAreDroppedAndAnOversizedOneEndsTheChannel) {
  auto stand = device(3);
  open(3);
  EXPECT_EQ(base::runSync(speaker->volume(), 20s), 50);
  stand->sendMalformed();
  // The same connection still answers, so the bad frames cost nothing but themselves.
  EXPECT_EQ(base::runSync(speaker->volume(), 20s), 50);

  stand->hang();
  auto waiting = speaker->volume();
  base::runUntil([&] { return waiting.ready(); }, 300ms);
  // The stand-in's commands run even while it answers nothing.
  stand->sendOversized();
  try {
    base::runSync(std::move(waiting), 20s);
    ADD_FAILURE() << "an oversized frame was read";
  } catch (const std::exception& error) {
    // The request that was waiting gets the true reason, not the general one for a lost
    // connection.
    EXPECT_STREQ(error.what(), "The device sent a message too long to read");
  }
  EXPECT_THROW(base::runSync(speaker->volume(), 20s), std::runtime_error);
}

TEST_F(GoogleCastDeviceTest, ADeviceThatNeverAnswersFailsTheRequestInTenSeconds) {
  auto stand = device(3);
  open(3);
  // Opens the connection beforehand, so that the time measured below is that of the request alone.
  base::runSync(speaker->volume(), 20s);
  stand->hang();
  const auto started = std::chrono::steady_clock::now();
  try {
    // The loop's own limit of 30 s lies well beyond the speaker's ten, so the error caught is the
    // speaker's and names the request that went unanswered.
    base::runSync(speaker->volume(), 30s);
    ADD_FAILURE() << "an unanswered request ended well";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "GET_STATUS: no answer");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
}

}  // namespace
}  // namespace cast::testing
