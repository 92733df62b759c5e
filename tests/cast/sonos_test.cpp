// Sonos groups: the zone-group topology read into named groups, the kinds of their models, and a household of
// stand-in players (no real one can be had) in a network of their own, searched, asked and cast to.
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/castable_player.hpp"
#include "cast/sonos_speaker.hpp"
#include "cast/upnp_soap.hpp"
#include "cast_start.hpp"
#include "peer_network.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/media_files.hpp"
#include "support/sonos_stand_in.hpp"
#include "support/temp_folder.hpp"

namespace cast::testing {
namespace {

using namespace std::chrono_literals;

// The name goes into the XML exactly as given, so a caller passes text that is already escaped.
// The port is fixed at 1400, and Invisible is written as "1" or "0", never left out.
std::string member(std::string uuid, std::string name, std::string host, bool invisible = false) {
  return fmt::format(R"(<ZoneGroupMember UUID="{}" Location="http://{}:1400/xml/device_description.xml" )"
                     R"(ZoneName="{}" Invisible="{}"/>)",
                     uuid, host, name, invisible ? 1 : 0);
}

/// The household the stand-in players report: Kitchen leads a room whose name holds a quote and ">" and a third
/// room, with an invisible sub; its satellites are no members.
std::string household() {
  // Den is written by hand because its name needs entities and its element encloses a Satellite,
  // neither of which member() can produce. The expected result is "Kitchen + 2": Den and Patio
  // count as further rooms, while the sub, which shares Patio's address, and the satellite do not.
  return "<ZoneGroupState><ZoneGroups>"
         R"(<ZoneGroup Coordinator="RINCON_K" ID="RINCON_K:7">)" +
         member("RINCON_K", "Kitchen", PeerNetwork::peer(3)) +
         R"(<ZoneGroupMember UUID="RINCON_D" Location="http://10.77.0.4:1400/x.xml" )"
         R"(ZoneName="Bob&apos;s &quot;Den&quot; &gt;"><Satellite UUID="RINCON_S" ZoneName="Rear" Invisible="1"/>)"
         "</ZoneGroupMember>" +
         member("RINCON_P", "Patio", PeerNetwork::peer(5)) + member("RINCON_B", "Sub", PeerNetwork::peer(5), true) +
         "</ZoneGroup></ZoneGroups><VanishedDevices/></ZoneGroupState>";
}

// The part of a SonosGroup that the topology tests compare as a whole. Id and kind are not in it,
// so a test that cares about them checks them separately.
struct Listed {
  std::string name;
  std::string host;
  std::vector<std::string> rooms;
  bool operator==(const Listed&) const = default;
};

// Keeps the order of the groups and of their rooms, so comparing the result also checks the
// sorting and that the coordinator's room comes first.
std::vector<Listed> listed(const std::vector<std::shared_ptr<SonosGroup>>& groups) {
  std::vector<Listed> out;
  for (const auto& group : groups) out.push_back({group->name(), group->host(), group->rooms()});
  return out;
}

TEST(SonosGroupsTest, ZoneGroupsBecomeGroupsNamedByTheirCoordinator) {
  const auto doc = [](const std::string& groups) { return "<ZoneGroupState><ZoneGroups>" + groups + "</ZoneGroups>"; };
  const auto group = [](const std::string& coordinator, const std::string& members) {
    return fmt::format(R"(<ZoneGroup Coordinator="{}" ID="x">{}</ZoneGroup>)", coordinator, members);
  };
  // One topology and the groups expected from it, in order; `what` is printed when they differ.
  struct Case {
    const char* what;
    std::string state;
    std::vector<Listed> groups;
  };
  // A group is named after its coordinator, plus the number of other distinct visible rooms. Hall
  // and Office give "Hall + 1", while three rooms all called Loft give plain "Loft", because equal
  // names collapse to one room. In the malformed case each group but the last lacks something a
  // usable coordinator needs, so "Kept" alone remains; this also shows that one bad group does not
  // spoil those after it.
  const std::vector<Case> cases = {
      {"three rooms, one invisible, a satellite and a quoted name",
       household(),
       {{"Kitchen + 2", "10.77.0.3", {"Kitchen", "Bob's \"Den\" >", "Patio"}}}},
      {"the coordinator listed last comes first",
       doc(group("A", member("B", "Office", "10.0.0.2") + member("A", "Hall", "10.0.0.1"))),
       {{"Hall + 1", "10.0.0.1", {"Hall", "Office"}}}},
      {"only an invisible other member",
       doc(group("A", member("A", "Lounge", "10.0.0.1") + member("S", "Sub", "10.0.0.2", true))),
       {{"Lounge", "10.0.0.1", {"Lounge"}}}},
      {"an invisible coordinator still leads",
       doc(group("A", member("B", "Office", "10.0.0.2") + member("A", "Hall", "10.0.0.1", true))),
       {{"Hall + 1", "10.0.0.1", {"Hall", "Office"}}}},
      {"equal names count once",
       doc(group("A",
                 member("A", "Loft", "10.0.0.1") + member("B", "Loft", "10.0.0.2") + member("C", "Loft", "10.0.0.3"))),
       {{"Loft", "10.0.0.1", {"Loft"}}}},
      {"sorted without regard to case",
       doc(group("B", member("B", "beta", "10.0.0.2")) + group("A", member("A", "Alpha", "10.0.0.1"))),
       {{"Alpha", "10.0.0.1", {"Alpha"}}, {"beta", "10.0.0.2", {"beta"}}}},
      {"malformed groups, and coordinators at no player's address, left out",
       doc(R"(<ZoneGroup ID="x">)" + member("A", "NoLead", "10.0.0.1") + "</ZoneGroup>" +
           group("A", R"(<ZoneGroupMember UUID="A" ZoneName="NoLocation"/>)") +
           group("A", R"(<ZoneGroupMember UUID="A" Location="not a url" ZoneName="BadLocation"/>)") +
           group("A", member("B", "NotTheLead", "10.0.0.2")) +
           group("A", R"(<ZoneGroupMember UUID="A" Location="http://10.0.0.1:1400/"/>)") +
           group("L", member("L", "Loopback", "127.0.0.1")) + group("N", member("N", "Named", "sonos.example")) +
           group("Z", member("Z", "Unspecified", "0.0.0.0")) + group("M", member("M", "Group", "239.255.255.250")) +
           group("C", member("C", "Kept", "10.0.0.9"))),
       {{"Kept", "10.0.0.9", {"Kept"}}}},
      {"a coordinator at one of this computer's own addresses",
       doc(group("O", member("O", "Ours", "10.0.0.7") + member("P", "Beside", "10.0.0.8")) +
           group("P", member("P", "Player", "10.0.0.8"))),
       {{"Player", "10.0.0.8", {"Player"}}}},
      {"no groups", "<ZoneGroupState><ZoneGroups></ZoneGroups></ZoneGroupState>", {}},
      {"not a topology", "<ZoneGroupsX Coordinator=\"A\"></ZoneGroupsX><ZoneGroup Coordinator=\"A\">", {}},
  };
  const std::vector<std::string> own = {"127.0.0.1", "10.0.0.7"};
  for (const auto& [what, state, groups] : cases) EXPECT_EQ(listed(sonosGroupsFrom(state, own)), groups) << what;
  // Checks the two fields that listed() leaves out. The id is the coordinator's UUID, not the
  // group's "RINCON_K:7", and the kind is plain speaker because a topology says nothing about
  // models.
  const auto kitchen = sonosGroupsFrom(household(), own).at(0);
  EXPECT_EQ(kitchen->id(), "RINCON_K");
  EXPECT_EQ(kitchen->kind(), SpeakerKind::speaker);
}

// The input also pins the edge cases: `c = "no"` is skipped because of the spaces around its
// equals sign, `d` is kept with an empty value, and `e` is dropped because its quote never closes.
TEST(SonosGroupsTest, AttributesAreReadUnescapedAndTheLastOfANameWins) {
  EXPECT_EQ(sonosAttributes(R"( a="1" x:b="&lt;&amp;&gt;" c = "no" a="2" d="" e="open)"),
            (std::map<std::string, std::string>{{"a", "2"}, {"x:b", "<&>"}, {"d", ""}}));
}

// Names match by whole words, so "Sonos Beamer" is no Beam. When two kinds fit, as in "Sonos Arc
// Amp", soundbar wins over amp. "ZP" needs digits after it to count as an amp, and an unknown or
// empty model falls back to speaker.
TEST(SonosGroupsTest, ModelNamesGiveTheirKind) {
  for (const auto& [model, kind] : std::vector<std::pair<const char*, SpeakerKind>>{
           {"Sonos Arc", SpeakerKind::soundbar},
           {"Sonos Beam", SpeakerKind::soundbar},
           {"Sonos Ray", SpeakerKind::soundbar},
           {"PLAYBASE", SpeakerKind::soundbar},
           {"Sonos Port", SpeakerKind::amp},
           {"Sonos Connect:Amp", SpeakerKind::amp},
           {"Sonos ZP120", SpeakerKind::amp},
           {"Sonos Arc Amp", SpeakerKind::soundbar},
           {"Sonos One", SpeakerKind::speaker},
           {"Sonos Beamer", SpeakerKind::speaker},
           {"ZP", SpeakerKind::speaker},
           {"", SpeakerKind::speaker},
       })
    EXPECT_EQ(speakerKindOf(model), kind) << model;
}

TEST(SonosGroupsTest, AGroupKeepsItsJsonForm) {
  const SonosGroup group("RINCON_K", "Kitchen + 1", "10.0.0.3", {"Kitchen", "Den"}, SpeakerKind::soundbar);
  const auto json = group.toJson();
  // Compares the dumped text, so a renamed key or a changed key order fails here as well as a
  // wrong value.
  EXPECT_EQ(base::json::dump(json),
            R"({"type":"sonos","id":"RINCON_K","name":"Kitchen + 1","host":"10.0.0.3","rooms":["Kitchen","Den"],)"
            R"("kind":"soundbar"})");
  // Comparing dumps covers each stored field of the round trip without needing an equality
  // operator on SonosGroup.
  EXPECT_EQ(base::json::dump(SonosGroup::fromJson(json)->toJson()), base::json::dump(json));
  EXPECT_EQ(group.port(), 1400);
  EXPECT_EQ(group.brand(), "sonos");
  EXPECT_EQ(group.ability(),
            (CastAbility{.flac = "audio/flac", .mp3 = "audio/mpeg", .wav = "audio/wav", .maxRate = 48000}));
  // A field of the wrong type must throw, and so must an unknown kind such as "radio". That
  // differs from an unknown model name, which quietly becomes a speaker.
  for (const auto& [key, value] : std::vector<std::pair<std::string, base::Json>>{
           {"id", nullptr}, {"host", 3}, {"rooms", "Kitchen"}, {"rooms", {1}}, {"kind", "radio"}}) {
    // A fresh copy for each case, so that exactly one field is bad at a time.
    auto bad = json;
    bad[key] = value;
    EXPECT_THROW(SonosGroup::fromJson(bad), base::JsonError) << key;
  }
  auto missing = json;
  missing.erase("name");
  EXPECT_THROW(SonosGroup::fromJson(missing), base::JsonError);
}

// ---- a household of stand-in players ----

class SonosHouseholdTest : public ::testing::Test {
 protected:
  // Shared by the whole suite. The interface name kz0 is fixed, so a second PeerNetwork could not
  // be set up while this one exists.
  static void SetUpTestSuite() { network_ = new PeerNetwork(); }
  static void TearDownTestSuite() { delete network_; }

  void SetUp() override { player::ensureInitialized(); }
  void TearDown() override {
    if (castable) base::runSync(castable->endCast(false), 30s);
    if (bridge) base::runSync(bridge->disposeAllPlayers());
    household.reset();
    for (auto& fetch : fetches) fetch.join();
  }

  /// The players at .3 (a Beam, the coordinator), .4 and .5, the decoy at .6; made in the peers' network.
  void start(std::vector<support::SonosStandIn::Player> players = {},
             std::string topology = ::cast::testing::household()) {
    // An empty list means the default household, so a test can change the topology alone. The
    // player at .4 is given no model.
    if (players.empty())
      players = {{PeerNetwork::peer(3), "Sonos Beam"}, {PeerNetwork::peer(4)}, {PeerNetwork::peer(5), "Sonos Port"}};
    support::SonosStandIn::Options options{
        .players = std::move(players),
        .topology = std::move(topology),
        .decoy = PeerNetwork::peer(6),
        .fetch = [this](const std::string& from, const std::string& uri) {
          // Curl gets its own thread because waiting for it here would hold up the loop the test
          // is running. The command is built before the thread starts, so the thread never touches
          // `from`, `uri` or the network. The asterisk is in double quotes because inPeer() wraps
          // the whole command in single ones, and the doubled braces come out of fmt as
          // %{http_code}.
          fetches.emplace_back([this, command = network_->inPeer(fmt::format(
                                          "curl -s --noproxy \"*\" --max-time 20 --interface {} -o /dev/null "
                                          "-w %{{http_code}} {}",
                                          from, uri))] {
            // The body goes to /dev/null, so the pipe carries just the status, such as "200". If
            // popen fails, an empty string is recorded instead.
            std::string out;
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
              char buffer[64];
              while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
              ::pclose(pipe);
            }
            const std::lock_guard lock(mutex);
            fetched.push_back(out);
          });
        }};
    network_->within([&] { household = std::make_unique<support::SonosStandIn>(std::move(options)); });
  }

  // Returns a copy made under the lock, so a test can poll it while fetches are still finishing.
  std::vector<std::string> fetchedStatuses() {
    const std::lock_guard lock(mutex);
    return fetched;
  }

  /// A local player (into no sound card) holding that tone, made castable.
  void queueTone(base::Duration duration) {
    const auto tone = folder.path() / "tone.flac";
    // makeTone takes whole seconds, so a fraction in `duration` is cut from the file but kept in
    // the CastItem below; whole seconds keep the two equal.
    support::makeTone(tone, 660, static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
    player::BridgeSettings settings;
    settings.options = {{"ao", "null"}};
    bridge = base::make<player::PlayerBridge>(settings);
    local = base::runSync(bridge->createPlayer("main"));
    base::runSync(local->load({{.uri = tone.string()}}, std::nullopt, 0), 20s);
    castable = base::make<CastablePlayer>(local);
    // Whatever the source, the item has id "1" and the given duration, which is enough for a queue
    // of one tone. The duration is captured by value because the function is called after
    // queueTone has returned.
    castable->setItemOf([duration](const player::Source& source) -> std::optional<CastItem> {
      return CastItem{.id = "1", .uri = base::uri::fromPath(source.uri), .title = "Tone", .duration = duration};
    });
  }

  void castTo(const std::shared_ptr<SonosGroup>& target) {
    // `ended` stays empty unless the cast reports its end through this callback.
    castThrough(*castable, target, folder.path() / "cast", [this](CastEnd why) { ended = why; });
  }

  static PeerNetwork* network_;
  // Inside the fixture this field hides the function household(), which is why the topology is
  // written ::cast::testing::household() there.
  std::unique_ptr<support::SonosStandIn> household;
  // Guards `fetched`, which the curl threads append to while the test reads it.
  std::mutex mutex;
  std::vector<std::string> fetched;
  std::vector<std::thread> fetches;
  support::TempFolder folder;
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<player::AudioPlayer> local;
  std::shared_ptr<CastablePlayer> castable;
  std::optional<CastEnd> ended;
};

PeerNetwork* SonosHouseholdTest::network_ = nullptr;

TEST_F(SonosHouseholdTest, ASearchAsksTheFirstPlayerPastTheDecoyForItsGroups) {
  // Besides the household, a group said to be led from this computer's own address, where no player runs.
  auto state = ::cast::testing::household();
  // Spliced in as one more well-formed group. PeerNetwork::kHere is this side's own address, so
  // the search must leave the group out and still return Kitchen's alone.
  state.insert(state.find("</ZoneGroups>"), R"(<ZoneGroup Coordinator="RINCON_H" ID="RINCON_H:1">)" +
                                                member("RINCON_H", "Here", PeerNetwork::kHere) + "</ZoneGroup>");
  start({}, state);
  const auto started = std::chrono::steady_clock::now();
  const auto groups = base::runSync(findSonos(3s), 20s);
  // The first zone player's answer ends the search early.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  ASSERT_EQ(listed(groups),
            (std::vector<Listed>{{"Kitchen + 2", "10.77.0.3", {"Kitchen", "Bob's \"Den\" >", "Patio"}}}));
  // The kind comes from the model page: "Sonos Beam" makes the group a soundbar, where the
  // topology alone would have left it a speaker.
  EXPECT_EQ(groups[0]->kind(), SpeakerKind::soundbar);
  EXPECT_EQ(household->searches(), 1);
  // One player was asked for the topology, and only the coordinator for its model.
  std::size_t topology = 0;
  for (const auto& action : household->actions()) topology += action.name == "GetZoneGroupState" ? 1 : 0;
  EXPECT_EQ(topology, 1u);
  EXPECT_EQ(household->requestsTo("/xml/device_description.xml"), 1);
}

TEST_F(SonosHouseholdTest, AModelPageThatNeverAnswersLeavesTheGroupASpeaker) {
  // There is one player, yet the default topology still names rooms at .4 and .5. The group is
  // formed all the same, since nothing needs to be asked of those two.
  start({{.address = PeerNetwork::peer(3), .model = "Sonos Beam", .answersModel = false}});
  const auto started = std::chrono::steady_clock::now();
  const auto groups = base::runSync(findSonos(1s), 20s);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->kind(), SpeakerKind::speaker);
  // The lower bound shows that the search really waited for the model page beyond its own second;
  // the upper one shows that it gave up and still returned the group.
  EXPECT_GE(took, 3500ms);
  EXPECT_LT(took, 8s);
}

TEST_F(SonosHouseholdTest, ATopologyThatNeverAnswersFailsTheSearchInTime) {
  start();
  household->stall();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(base::runSync(findSonos(1s), 30s), std::exception);
  // Well below the 30 seconds given to runSync, so an exception that came from that limit rather
  // than from the search would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 14s);
}

TEST_F(SonosHouseholdTest, TheSpeakersCommandsGoToTheCoordinator) {
  start();
  // Built by hand instead of searched for, so the recorded actions begin with this speaker's own
  // commands and the positions checked below hold.
  const auto group =
      std::make_shared<SonosGroup>("RINCON_K", "Kitchen", PeerNetwork::peer(3), std::vector<std::string>{"Kitchen"});
  const auto speaker = group->open();
  base::runSync(speaker->setVolume(150), 10s);
  base::runSync(speaker->setVolume(-3), 10s);
  EXPECT_EQ(base::runSync(speaker->volume(), 10s), 0);
  base::runSync(speaker->setNext(std::nullopt), 10s);
  // This adds up to 3723.7 seconds and is sent as "1:02:03": the fraction is cut off, not rounded,
  // and the hour is not padded.
  base::runSync(speaker->seek(1h + 2min + 3700ms), 10s);
  // Nothing has to serve this url; the test looks at the text sent and read back, not at a fetch.
  const CastLoad load{.item = {.id = "1", .title = "Tone", .duration = 4s},
                      .url = "http://10.77.0.1:1/t.flac",
                      .contentType = "audio/flac"};
  base::runSync(speaker->setTrack(load), 10s);
  base::runSync(speaker->play(), 10s);
  const auto reading = base::runSync(speaker->read(), 10s);
  EXPECT_EQ(reading.state, CastState::playing);
  EXPECT_EQ(reading.uri, load.url);
  base::runSync(speaker->stop(), 10s);
  base::runSync(speaker->release(), 10s);
  speaker->close();

  // Each action becomes one line of path, name and argument values. InstanceID is checked here and
  // then skipped, and the MetaData arguments are left for the separate checks below.
  std::vector<std::string> sent;
  for (const auto& action : household->actions()) {
    EXPECT_EQ(action.address, PeerNetwork::peer(3));
    // Fatal, because the next line reads the first argument.
    ASSERT_FALSE(action.arguments.empty());
    EXPECT_EQ(action.arguments[0], (std::pair<std::string, std::string>{"InstanceID", "0"})) << action.name;
    std::string line = action.path + " " + action.name;
    for (std::size_t i = 1; i < action.arguments.size(); ++i)
      if (!action.arguments[i].first.ends_with("MetaData")) line += " " + action.arguments[i].second;
    sent.push_back(line);
  }
  const std::string volume = "/MediaRenderer/GroupRenderingControl/Control ";
  const std::string transport = "/MediaRenderer/AVTransport/Control ";
  // A snapshot comes before each volume change, one read() takes two queries, and release() points
  // the group back at its own queue, named by the coordinator's id. Clearing the next track sends
  // an empty URI, hence the trailing space after SetNextAVTransportURI.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      volume + "SnapshotGroupVolume", volume + "SetGroupVolume 100", volume + "SnapshotGroupVolume",
                      volume + "SetGroupVolume 0", volume + "GetGroupVolume", transport + "SetNextAVTransportURI ",
                      transport + "Seek REL_TIME 1:02:03", transport + "SetAVTransportURI " + load.url,
                      transport + "Play 1", transport + "GetTransportInfo", transport + "GetPositionInfo",
                      transport + "Stop", transport + "SetAVTransportURI x-rincon-queue:RINCON_K#0"}));
  const auto& actions = household->actions();
  // The positions follow the list above: 5 is SetNextAVTransportURI and 7 the SetAVTransportURI
  // that carries the track. A command added earlier in the test shifts both.
  EXPECT_EQ(actions[5].argument("NextURIMetaData"), "");
  EXPECT_NE(actions[7].argument("CurrentURIMetaData").find(R"(protocolInfo="http-get:*:audio/flac:*")"),
            std::string::npos);
  EXPECT_EQ(actions.back().argument("CurrentURIMetaData"), "");
}

TEST_F(SonosHouseholdTest, ACastPlaysFromTheFileHostAndHandsTheGroupBackAtItsEnd) {
  start();
  const auto groups = base::runSync(findSonos(1s), 20s);
  ASSERT_EQ(groups.size(), 1u);
  // Long enough that the tone is still playing when the test has seen more than one second of it
  // and ends the cast itself.
  queueTone(6s);
  castTo(groups[0]);
  ASSERT_TRUE(castable->casting());
  base::runSync(castable->play(), 20s);
  ASSERT_TRUE(base::runUntil([&] { return castable->playing() && castable->position() > 1s; }, 20s));
  // The coordinator fetched the track from this computer's file host, as the player it is.
  ASSERT_TRUE(base::runUntil([&] { return !fetchedStatuses().empty(); }, 20s));
  EXPECT_EQ(fetchedStatuses()[0], "200");
  base::runSync(castable->endCast(false), 20s);
  // With the pointer empty, TearDown does not end the cast a second time.
  castable.reset();
  std::vector<std::string> commands;
  // The Get queries are left out because their number depends on timing, and volume commands go to
  // another path. What remains is the order of the commands that change playback.
  for (const auto& action : household->actions())
    if (action.path == "/MediaRenderer/AVTransport/Control" && !action.name.starts_with("Get"))
      commands.push_back(action.name);
  // Setting the track, Play, Stop and handing the queue back make four at least; being fatal, this
  // also protects the index from the end used below.
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[0], "SetAVTransportURI");
  EXPECT_NE(std::find(commands.begin(), commands.end(), "Play"), commands.end());
  EXPECT_EQ(commands[commands.size() - 2], "Stop");
  // Taken from the unfiltered list, so not even a status query may follow the handback.
  const auto& last = household->actions().back();
  EXPECT_EQ(last.name, "SetAVTransportURI");
  EXPECT_EQ(last.argument("CurrentURI"), "x-rincon-queue:RINCON_K#0");
  // The callback is not called for an end the program asked for itself.
  EXPECT_FALSE(ended.has_value());
}

}  // namespace
}  // namespace cast::testing
