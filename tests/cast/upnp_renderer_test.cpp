// Casting to a real UPnP renderer (gmediarender) in a network of its own, playing into a sink of its own that the
// test records: what a search finds, a track heard at the renderer, and the renderer going on to the lined-up
// track by itself.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/castable_player.hpp"
#include "cast/upnp_discovery.hpp"
#include "cast/upnp_ssdp.hpp"
#include "cast_start.hpp"
#include "peer_network.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/media_files.hpp"
#include "support/pulse_server.hpp"
#include "support/temp_folder.hpp"

namespace cast::testing {
namespace {

using namespace std::chrono_literals;

// Names the sink both for starting the renderer and for recording, so a recording holds what the
// renderer plays and not the local player's sound.
constexpr const char* kRendererSink = "kestrune_renderer";
constexpr const char* kRendererName = "Test Renderer";
constexpr int kRendererPort = 49494;

/// Answers every SSDP search in the peer network from one address with a location of the test's choosing, and
/// counts the connections made to a listener on another peer address.
class SsdpStandIn {
 public:
  /// With `hold`, connections to the listener are kept open and never answered, as a device that accepts and
  /// never sends its description.
  SsdpStandIn(const PeerNetwork& network, std::string from, std::string location, std::string listenAt, int port,
              bool hold = false)
      : hold_(hold), thread_([this, &network, from, location, listenAt, port] {
          // Entered on the serving thread before it makes any socket, so the sockets belong to the
          // peer network while the test's own thread stays where it is. The captured reference is
          // used only here, before `ready_` is set, so the network object is needed no longer than
          // the constructor runs.
          network.enter();
          serve(from, location, listenAt, port);
        }) {
    while (!ready_) std::this_thread::sleep_for(5ms);
    // Readable only after `ready_`, since serve() stores `bound_` first. It is true only when all
    // three binds and the listen succeeded.
    EXPECT_TRUE(bound_) << "the stand-in could not listen on " << from;
  }
  ~SsdpStandIn() {
    // The loop in serve() sees the flag at its next pass. The join must finish before the members
    // go, because the thread reads and counts in them to the end.
    stop_ = true;
    thread_.join();
  }
  int connections() const { return connections_; }
  /// The searches that reached it.
  int searches() const { return searches_; }

 private:
  // Body of `thread_`. One socket hears the searches, a second one bound to `from` sends the
  // answers so that they arrive from that address, and a third takes the connections that are
  // counted. The hearing and listening sockets do not block, which lets a single loop poll both.
  void serve(const std::string& from, const std::string& location, const std::string& listenAt, int port) {
    const int group = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    // Address reuse lets this socket hold the SSDP port beside others in the same network, and
    // each member of the group then gets its own copy of a multicast search.
    const int on = 1;
    ::setsockopt(group, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Bound to the wildcard address because searches are sent to the group's address; a socket
    // bound to `from` would not receive them.
    sockaddr_in any{.sin_family = AF_INET, .sin_port = htons(kSsdpPort), .sin_addr = {}};
    bool bound = ::bind(group, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    ip_mreq join{};
    ::inet_pton(AF_INET, kSsdpGroup, &join.imr_multiaddr);
    ::inet_pton(AF_INET, from.c_str(), &join.imr_interface);
    ::setsockopt(group, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    const int reply = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system pick a free port. Only the address matters here, as it is what the
    // searching side sees as the sender.
    sockaddr_in own{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}};
    ::inet_pton(AF_INET, from.c_str(), &own.sin_addr);
    bound = bound && ::bind(reply, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in elsewhere{.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)), .sin_addr = {}};
    ::inet_pton(AF_INET, listenAt.c_str(), &elsewhere.sin_addr);
    // The chain of && carries any earlier failure along, so one flag reports on every socket.
    bound = bound && ::bind(listener, reinterpret_cast<sockaddr*>(&elsewhere), sizeof elsewhere) == 0 &&
            ::listen(listener, 16) == 0;
    // Stored before `ready_`: the constructor stops waiting on `ready_` and reads this value at
    // once.
    bound_ = bound;
    ready_ = true;
    const auto answer = fmt::format(
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=60\r\nLOCATION: {}\r\n"
        "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nUSN: uuid:foreign\r\n\r\n",
        location);
    std::vector<int> held;
    while (!stop_) {
      char buffer[2048];
      sockaddr_in sender{};
      socklen_t size = sizeof sender;
      const auto length = ::recvfrom(group, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
      // With nothing waiting, recvfrom gives -1, so the length is tested before the cast; -1
      // turned into a size would make an enormous view. The prefix leaves out the other messages
      // sent to the group, such as a device's NOTIFY.
      if (length > 0 && std::string_view(buffer, static_cast<std::size_t>(length)).starts_with("M-SEARCH")) {
        ++searches_;
        ::sendto(reply, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&sender), size);
      }
      // Takes at most one connection a pass, and a negative result just means none is waiting.
      if (const int accepted = ::accept(listener, nullptr, nullptr); accepted >= 0) {
        ++connections_;
        // A held connection stays open with no byte sent, so the other side has to give up by
        // itself. Closed at once, it would show the end of the stream instead.
        if (hold_)
          held.push_back(accepted);
        else
          ::close(accepted);
      }
      // Keeps the polling from using a whole core, and bounds how long the destructor waits for
      // the loop.
      std::this_thread::sleep_for(5ms);
    }
    for (const int fd : held) ::close(fd);
    ::close(group);
    ::close(reply);
    ::close(listener);
  }

  const bool hold_;
  std::atomic<bool> ready_ = false;
  std::atomic<bool> bound_ = false;
  std::atomic<bool> stop_ = false;
  std::atomic<int> connections_ = 0;
  std::atomic<int> searches_ = 0;
  // Declared last so that the flags and counters above exist before the thread starts using them.
  std::thread thread_;
};

// The network, the sound server and the renderer are started once and shared by the suite, while
// each test gets its own folder, players and cast. A test that kills or stops the renderer
// therefore has to put a new one in `renderer_` before it ends.
class UpnpRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network_ = new PeerNetwork();
    pulse_ = new support::PulseServer();
    // The sink has to exist before the renderer is started on it.
    pulse_->addSink(kRendererSink);
    renderer_ = startRenderer();
  }
  // Uses the same name, device id and port each time, so a restarted renderer is found just as the
  // first one was.
  static Program* startRenderer() {
    return startGmediarender(*network_, kRendererSink, kRendererName, "5e1f0c2a-0000-4000-8000-000000000001",
                             kRendererPort);
  }
  static void TearDownTestSuite() {
    // Taken down in the reverse of the starting order, since the renderer uses both the sound
    // server and the network.
    delete renderer_;
    delete pulse_;
    delete network_;
  }

  void SetUp() override { player::ensureInitialized(); }
  void TearDown() override {
    // The cast is ended before the players under it are disposed of. Both pointers are null in
    // tests that only search, and the cast may already have been ended by the test itself.
    if (castable) base::runSync(castable->endCast(false), 30s);
    if (bridge) base::runSync(bridge->disposeAllPlayers());
  }

  // Gives null when no target carries the renderer's name, so callers assert on the result before
  // using it.
  std::shared_ptr<UpnpTarget> findRenderer() {
    const auto found = base::runSync(findUpnp(2s), 20s);
    for (const auto& target : found)
      if (target->name() == kRendererName) return target;
    return nullptr;
  }

  /// A local player (into no sound card) holding the files of that length, paused at the first, made castable.
  void queue(const std::vector<std::filesystem::path>& files, base::Duration duration) {
    // Replaces the three handles. A second call within a test must come after the earlier cast is
    // ended and its players disposed of, because TearDown reaches only the latest ones.
    auto made = localQueue(files, duration);
    bridge = made.bridge;
    local = made.local;
    castable = made.castable;
  }

  /// A 20 s tone cast to `target`, playing there for 2 s.
  void playLongToneThere(const std::shared_ptr<UpnpTarget>& target) {
    // A failing ASSERT leaves only this helper, not the test, which is why callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    queueLongTone();
    castTo(target);
    base::runSync(castable->play(), 20s);
    ASSERT_TRUE(base::runUntil([&] { return castable->playing() && castable->position() > 2s; }, 20s));
  }

  /// A 20 s tone alone in the queue.
  void queueLongTone() {
    const auto tone = folder.path() / "long.flac";
    support::makeTone(tone, 660, 20);
    queue({tone}, 20s);
  }

  void castTo(const std::shared_ptr<UpnpTarget>& target) {
    // `ended` is filled only through this callback. Tests that end the cast themselves check that
    // it is still empty afterwards.
    castThrough(*castable, target, folder.path() / "cast", [this](CastEnd why) { ended = why; });
  }

  /// The loudest `frequency` heard in 10 ms windows at the renderer's sink while it plays `file` for 3 s.
  double heardAtRenderer(const std::shared_ptr<UpnpTarget>& target, const std::filesystem::path& file,
                         double frequency) {
    queue({file}, 6s);
    castTo(target);
    EXPECT_TRUE(castable->casting());
    // ASSERT cannot be used in a function that returns a value. The 0 returned here fails the
    // caller's comparison with 0.1 as well.
    if (!castable->casting()) return 0;
    const auto recording = folder.path() / (file.stem().string() + ".pcm");
    // Recording starts before play, so the beginning of the tone is caught.
    support::PulseRecorder recorder(*pulse_, recording, kRendererSink);
    base::runSync(castable->play(), 20s);
    EXPECT_TRUE(base::runUntil([&] { return castable->position() > 3s; }, 30s));
    recorder.stop();
    const auto left = support::leftChannel(support::readPcm(recording));
    double loudest = 0;
    // 441 samples are 10 ms at 44.1 kHz. A last, partial window is left out: 1000 samples give
    // windows at 0 and 441, as 882 + 441 is past the end. Adding on the left also avoids
    // subtracting from an unsigned size smaller than 441.
    for (std::size_t at = 0; at + 441 <= left.size(); at += 441)
      loudest = std::max(loudest, support::toneLevel(left, at, at + 441, frequency));
    return loudest;
  }

  static PeerNetwork* network_;
  static support::PulseServer* pulse_;
  static Program* renderer_;

  // Declared before the players, so it is destroyed after them and their files outlast them.
  support::TempFolder folder;
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<player::AudioPlayer> local;
  std::shared_ptr<CastablePlayer> castable;
  std::optional<CastEnd> ended;
};

PeerNetwork* UpnpRendererTest::network_ = nullptr;
support::PulseServer* UpnpRendererTest::pulse_ = nullptr;
Program* UpnpRendererTest::renderer_ = nullptr;

TEST_F(UpnpRendererTest, ASearchListsTheRendererWithWhatItPlays) {
  const auto target = findRenderer();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->host(), PeerNetwork::peer(2));
  EXPECT_EQ(target->port(), kRendererPort);
  EXPECT_EQ(target->ability(), (CastAbility{.flac = "audio/x-flac", .mp3 = "audio/mpeg", .wav = "audio/x-wav"}));
  EXPECT_EQ(target->kind(), SpeakerKind::speaker);
}

TEST_F(UpnpRendererTest, ALocationOnAnotherHostIsNeitherListedNorContacted) {
  const int port = 49600;
  SsdpStandIn foreign(*network_, PeerNetwork::peer(3), fmt::format("http://{}:{}/d.xml", PeerNetwork::peer(4), port),
                      PeerNetwork::peer(4), port);
  const auto found = base::runSync(findUpnp(2s), 20s);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->name(), kRendererName);
  EXPECT_EQ(foreign.connections(), 0);
}

TEST_F(UpnpRendererTest, ADeviceThatNeverSendsItsDescriptionHoldsNoSearch) {
  const int port = 49602;
  // The location is on the answering address itself, so unlike in the test before it is followed:
  // the connection is accepted, held open and never answered.
  SsdpStandIn silent(*network_, PeerNetwork::peer(3), fmt::format("http://{}:{}/d.xml", PeerNetwork::peer(3), port),
                     PeerNetwork::peer(3), port, true);
  const auto started = std::chrono::steady_clock::now();
  const auto found = base::runSync(findUpnp(2s), 20s);
  // Leaves room beyond the 2 s search for giving up on the silent device, yet stays under the 20 s
  // limit of the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
  EXPECT_GE(silent.connections(), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->name(), kRendererName);
}

TEST_F(UpnpRendererTest, ASearchSendsThreeTimesUnlessItIsDoneEarly) {
  SsdpStandIn listener(*network_, PeerNetwork::peer(5), "http://10.77.0.5/d.xml", PeerNetwork::peer(5), 49601);
  std::vector<std::string> senders;
  const auto collect = [&](const std::string& sender, const std::string&) { senders.push_back(sender); };
  base::runSync(ssdpSearch("urn:schemas-upnp-org:device:MediaRenderer:1", collect, 900ms), 10s);
  ASSERT_TRUE(base::runUntil([&] { return listener.searches() == 3; }));
  EXPECT_NE(std::find(senders.begin(), senders.end(), PeerNetwork::peer(5)), senders.end());
  EXPECT_NE(std::find(senders.begin(), senders.end(), PeerNetwork::peer(2)), senders.end());

  base::Completer<> done;
  // Completed before the search begins, so that search sends once and stops in spite of its 30 s
  // window: 3 earlier sends and 1 now make 4.
  done.complete();
  const auto started = std::chrono::steady_clock::now();
  base::runSync(ssdpSearch("urn:schemas-upnp-org:device:MediaRenderer:1", collect, 30s, done.task()), 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // Gives an unwanted fifth search half a second to arrive. The result is not checked, because
  // running out of time is the expected outcome; the count below decides.
  base::runUntil([&] { return listener.searches() > 4; }, 500ms);
  EXPECT_EQ(listener.searches(), 4);
}

TEST_F(UpnpRendererTest, AFlacPlaysAtTheRendererAndTheLinedUpOneFollowsByItself) {
  const auto target = findRenderer();
  ASSERT_TRUE(target);
  const auto first = folder.path() / "first.flac";
  const auto second = folder.path() / "second.flac";
  support::makeTone(first, 660, 4);
  support::makeTone(second, 880, 4);
  queue({first, second}, 4s);
  castTo(target);
  ASSERT_TRUE(castable->casting());
  const auto recording = folder.path() / "renderer.pcm";
  support::PulseRecorder recorder(*pulse_, recording, kRendererSink);
  base::runSync(castable->play(), 20s);
  // The renderer goes on to the second file by itself, and the local queue follows it there.
  ASSERT_TRUE(base::runUntil([&] { return local->currentIndex() == 1; }, 30s));
  // Two seconds more of the second file are recorded (16-bit stereo at 44.1 kHz).
  const auto recorded = [&] { return std::filesystem::file_size(recording); };
  // Waits on the recording's size rather than on a clock, so the analysis is sure to have the
  // sound. 44100 frames of 2 channels and 2 bytes are 176400 bytes a second, hence 352800 bytes
  // past this size.
  const auto atAdvance = recorded();
  ASSERT_TRUE(base::runUntil([&] { return recorded() >= atAdvance + 2 * 176400; }, 20s));
  recorder.stop();
  EXPECT_FALSE(ended.has_value());

  const auto left = support::leftChannel(support::readPcm(recording));
  constexpr std::size_t kWindow = 441;  // 10 ms
  // Overwritten by each window that holds the first tone, while `firstHigh` keeps the first window
  // that holds the second.
  std::optional<std::size_t> lastLow;
  std::optional<std::size_t> firstHigh;
  // Counted in 10 ms windows, so the limit of 250 ms further down allows a run of 25.
  std::size_t silentRun = 0;
  std::size_t longestSilence = 0;
  bool sounding = false;
  for (std::size_t at = 0; at + kWindow <= left.size(); at += kWindow) {
    const double low = support::toneLevel(left, at, at + kWindow, 660);
    const double high = support::toneLevel(left, at, at + kWindow, 880);
    if (low > 0.1) lastLow = at;
    if (high > 0.1 && !firstHigh) firstHigh = at;
    const bool silent = support::rms(left, at, at + kWindow) < 0.01;
    if (!silent) sounding = true;
    // Silence counts only after the first sound and before the second tone, which leaves out the
    // renderer's start and the end of the recording. Three silent windows in a row raise the
    // longest run to 3, and the next window with sound sets the run back to 0.
    if (sounding && silent && !firstHigh) longestSilence = std::max(longestSilence, ++silentRun);
    if (!silent) silentRun = 0;
  }
  ASSERT_TRUE(lastLow && firstHigh) << "the renderer played " << left.size() / 44100.0 << " s";
  EXPECT_LE(*firstHigh, *lastLow + kWindow);
  // The boundary passes with no gap beyond the renderer's own short one.
  EXPECT_LE(longestSilence * 10, 250u) << "ms of silence at the boundary";
}

TEST_F(UpnpRendererTest, CastingWhilePlayingStartsTheRendererAheadAndComesBackAtItsPosition) {
  const auto target = findRenderer();
  ASSERT_TRUE(target);
  queueLongTone();
  base::runSync(local->play());
  ASSERT_TRUE(base::runUntil([&] { return local->position() > 1s; }, 20s));
  const auto here = std::chrono::duration_cast<std::chrono::milliseconds>(local->position());
  castTo(target);
  ASSERT_TRUE(castable->casting());
  EXPECT_FALSE(local->playing());
  // The renderer was started about 2 s ahead of this computer, and plays on from there.
  const auto there = std::chrono::duration_cast<std::chrono::milliseconds>(castable->position());
  // One second is asked of a lead of about two, which leaves slack for the time the handover
  // takes.
  EXPECT_GT(there, here + 1s);
  ASSERT_TRUE(base::runUntil([&] { return castable->position() > there + 1500ms; }, 20s))
      << "at " << castable->position().count() << " us from " << there.count() << " ms, here " << here.count()
      << (castable->casting() ? " casting" : " not casting") << (ended ? " ended" : "");

  // The renderer is read just before its position is noted, so the comparison with the local
  // player starts from a recent value.
  base::runSync(castable->session()->read(), 10s);
  const auto renderer = castable->position();
  // Every position this computer shows on the way back is the renderer's, never the place it paused at.
  std::vector<player::Micros> shown;
  auto events = local->playbackEvents().listen([&](const player::PlaybackEvent& e) {
    if (e.updatePosition > player::Micros{0}) shown.push_back(e.updatePosition);
  });
  // With true the local player goes on playing, as checked below; the tests that pass false find
  // it paused.
  base::runSync(castable->endCast(true), 20s);
  EXPECT_FALSE(castable->casting());
  ASSERT_TRUE(base::runUntil([&] { return local->playing(); }, 10s));
  const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(local->position() - renderer);
  EXPECT_LT(std::abs(back.count()), 1000) << "ms from the renderer's position";
  // Adds the place finally reached, and also ensures that the list is not empty when the smallest
  // element is taken from it.
  shown.push_back(local->position());
  const auto lowest =
      std::chrono::duration_cast<std::chrono::milliseconds>(*std::min_element(shown.begin(), shown.end()) - renderer);
  EXPECT_GT(lowest.count(), -1000) << "ms from the renderer's position, at the lowest shown";
  EXPECT_FALSE(ended.has_value());
}

TEST_F(UpnpRendererTest, OggAndHighRateFlacAreConvertedForTheRendererAndHeardAtTheirPitch) {
  const auto target = findRenderer();
  ASSERT_TRUE(target);
  // The renderer lists neither Ogg nor rates above 48 kHz: both reach it as WAV made here.
  EXPECT_EQ(target->ability().maxRate, 48000);
  const auto ogg = folder.path() / "tone.ogg";
  support::makeTone(ogg, 550, 6);
  EXPECT_GT(heardAtRenderer(target, ogg, 550), 0.1);
  EXPECT_FALSE(ended.has_value());
  // Finishes the first cast and its players here, since the next heardAtRenderer call replaces the
  // handles to them.
  base::runSync(castable->endCast(false), 30s);
  base::runSync(bridge->disposeAllPlayers());

  const auto high = folder.path() / "tone96.flac";
  // Checking the pitch catches a wrong rate as well as silence: 96 kHz samples played as 48 kHz
  // would sound at 385 Hz, not 770.
  support::makeTone(high, 770, 6, 0, 96000);
  EXPECT_GT(heardAtRenderer(target, high, 770), 0.1);
  EXPECT_FALSE(ended.has_value());
}

TEST_F(UpnpRendererTest, ARendererThatGoesAwayEndsTheCastAtItsLastPosition) {
  const auto target = findRenderer();
  ASSERT_TRUE(target);
  ASSERT_NO_FATAL_FAILURE(playLongToneThere(target));
  // SIGKILL cannot be handled, so the renderer has no chance to announce that it is leaving.
  renderer_->signal(SIGKILL);
  ASSERT_TRUE(base::runUntil([&] { return ended.has_value(); }, 30s));
  EXPECT_EQ(ended, CastEnd::unreachable);
  // Noted before the cast is ended, because the local player is expected to take over this
  // position to within a second.
  const auto last = castable->position();
  base::runSync(castable->endCast(false, true), 20s);
  EXPECT_FALSE(castable->casting());
  EXPECT_FALSE(local->playing());
  EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::milliseconds>(local->position() - last)), 1s);
  // The renderer comes back for the tests after this one.
  delete renderer_;
  // Started only after the old one is deleted, as both use the same port.
  renderer_ = startRenderer();
}

TEST_F(UpnpRendererTest, ARendererThatStopsAnsweringEndsTheCastWithinFortySeconds) {
  const auto target = findRenderer();
  ASSERT_TRUE(target);
  ASSERT_NO_FATAL_FAILURE(playLongToneThere(target));
  // Stopped, it still takes connections and never answers them.
  renderer_->signal(SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  // Waits longer than the 40 s allowed, so an end that comes late is still measured and reported
  // with its time.
  ASSERT_TRUE(base::runUntil([&] { return ended.has_value(); }, 60s));
  EXPECT_LE(std::chrono::steady_clock::now() - stopped, 40s);
  EXPECT_EQ(ended, CastEnd::unreachable);
  base::runSync(castable->endCast(false, true), 20s);
  EXPECT_FALSE(castable->casting());
  delete renderer_;
  renderer_ = startRenderer();
}

}  // namespace
}  // namespace cast::testing
