#include "playback/playback_failures.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/combined_backend.hpp"
#include "playback/source_probe.hpp"
#include "service_fixture.hpp"
#include "support/pulse_server.hpp"
#include "support/stand_in_server.hpp"

namespace playback {
namespace {

using std::chrono::seconds;

class FailuresTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    failures_ = base::make<PlaybackFailures>(service_);
    failures_->attach();
    listening_ = failures_->messages().listen([this](const std::string& text) { messages_.push_back(text); });
  }
  std::shared_ptr<PlaybackFailures> failures_;
  base::Subscription listening_;
  std::vector<std::string> messages_;
};

TEST_F(FailuresTest, ABrokenFileIsSkipped) {
  auto t = tones(2, 3);
  const auto broken = dir_ / "broken.flac";
  support::makeBroken(broken);
  const kz::Track bad({.id = "f~bad", .title = "Bad", .mediaKey = broken.string(), .file = broken.string()});
  await(service_->playContext(source_, {t[0], bad, t[1]}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2" && service_->playing(); }))
      << currentId() << " playing " << service_->playing() << " state "
      << static_cast<int>(service_->player().processingState()) << " index "
      << service_->player().local().currentIndex() << " messages " << messages_.size();
  EXPECT_FALSE(failures_->holding());
}

/// Files that fail in either way libmpv has: one that does not open, and one that opens and decodes to nothing.
enum class Fault { unopenable, undecodable };

struct AllFailCase {
  Fault fault;
  RepeatMode repeat;
  int count;
};

class AllFailTest : public FailuresTest, public ::testing::WithParamInterface<AllFailCase> {};

// However the queue repeats, entries that all fail end in one message and silence, not in opening them over and over.
TEST_P(AllFailTest, AQueueWhoseEntriesAllFailStopsWithTheMessage) {
  const auto [fault, repeat, count] = GetParam();
  std::vector<kz::Track> bad;
  for (int i = 1; i <= count; ++i) {
    const auto path = dir_ / ("bad" + std::to_string(i) + ".flac");
    if (fault == Fault::unopenable)
      support::makeBroken(path);
    else
      support::makeUndecodable(path, 5);
    bad.push_back(kz::Track({.id = "f~bad" + std::to_string(i),
                             .title = "Bad " + std::to_string(i),
                             .duration = seconds(5),
                             .mediaKey = path.string(),
                             .file = path.string()}));
  }
  source_->setTracks(bad);
  int failures = 0;
  auto counting = service_->player().local().playbackEvents().listen([&](const player::PlaybackEvent& event) {
    if (event.errorCode == 2) ++failures;
  });
  await(service_->setRepeat(repeat));
  await(service_->playContext(source_, bad, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return !messages_.empty(); })) << "failures " << failures;
  EXPECT_EQ(messages_.front().rfind("Could not open", 0), 0u) << messages_.front();
  EXPECT_FALSE(service_->playing());
  // Nothing is opened again once the message is out.
  const int told = failures;
  EXPECT_FALSE(base::runUntil([&] { return failures > told + 1 || messages_.size() > 1; }, seconds(3)))
      << failures - told << " more failures, messages " << messages_.size();
  EXPECT_FALSE(service_->playing());
}

INSTANTIATE_TEST_SUITE_P(Cases, AllFailTest,
                         ::testing::Values(AllFailCase{Fault::unopenable, RepeatMode::all, 2},
                                           AllFailCase{Fault::unopenable, RepeatMode::one, 2},
                                           AllFailCase{Fault::undecodable, RepeatMode::off, 1},
                                           AllFailCase{Fault::undecodable, RepeatMode::one, 1},
                                           AllFailCase{Fault::undecodable, RepeatMode::all, 2},
                                           AllFailCase{Fault::undecodable, RepeatMode::one, 2}));

struct BrokenAlbumCase {
  bool songPlaying;  // a song has played a while when the album is asked for
  bool goodLast;     // the album ends with a file that plays
};

class BrokenAlbumTest : public FailuresTest, public ::testing::WithParamInterface<BrokenAlbumCase> {};

// A play the user asks for that reaches broken files goes on to the next file that plays, or stops with the
// message; the song left for it is not brought back (nor played again from its start).
TEST_P(BrokenAlbumTest, APlayOfBrokenFilesGoesOnOrStopsWithTheMessage) {
  const auto [songPlaying, goodLast] = GetParam();
  auto t = tones(2, 30);
  std::vector<kz::Track> album;
  // An empty file and a text file under an audio name, as a folder may hold.
  for (const auto& [name, body] : {std::pair{"empty.mp3", ""}, std::pair{"notes.flac", "shopping list\n"}}) {
    const auto path = dir_ / name;
    std::ofstream(path) << body;
    album.push_back(kz::Track({.id = std::string("f~") + name,
                               .title = std::filesystem::path(name).stem().string(),
                               .duration = seconds(20),
                               .mediaKey = path.string(),
                               .file = path.string()}));
  }
  if (goodLast) album.push_back(t[1]);
  source_->setTracks({t[0], album[0], album[1], t[1]});
  if (songPlaying) {
    await(service_->playContext(source_, {t[0]}, "Song", {}, {}));
    ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->positionNow() > seconds(2); }));
  }
  // Once the album has been reached, the song left for it must not come back.
  bool reached = false;
  bool cameBack = false;
  auto watching = service_->listen([&] {
    if (currentId().starts_with("f~") && currentId() != "f~t1") reached = true;
    if (reached && currentId() == "f~t1") cameBack = true;
  });
  await(service_->playContext(source_, album, "Broken", {}, {}));
  if (goodLast) {
    ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2" && service_->positionNow() > seconds(1); })) << currentId();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  } else {
    ASSERT_TRUE(waitFor([&] { return !messages_.empty(); })) << currentId();
    EXPECT_EQ(messages_, (std::vector<std::string>{"Could not open \u201Cnotes\u201D."}));
    EXPECT_TRUE(waitFor([&] { return !service_->playing(); }));
  }
  EXPECT_FALSE(cameBack);
  EXPECT_FALSE(failures_->holding());
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenAlbumTest,
                         ::testing::Values(BrokenAlbumCase{false, false}, BrokenAlbumCase{true, false},
                                           BrokenAlbumCase{true, true}));

TEST_F(FailuresTest, AFileThatDecodesToNothingIsSkippedUnderRepeatOne) {
  auto t = tones(1, 20);
  const auto path = dir_ / "noise.flac";
  support::makeUndecodable(path, 5);
  const kz::Track bad(
      {.id = "f~bad", .title = "Bad", .duration = seconds(5), .mediaKey = path.string(), .file = path.string()});
  await(service_->setRepeat(RepeatMode::one));
  await(service_->playContext(source_, {t[0], bad}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->playing(); }));
  await(service_->skipTo(service_->entries()[1]));
  // The noise is the last entry and repeats on its own: nothing ends it but seeing that it never plays.
  ASSERT_TRUE(waitFor([&] { return !messages_.empty(); })) << currentId();
  EXPECT_EQ(messages_, (std::vector<std::string>{"Could not open \u201CBad\u201D."}));
  EXPECT_FALSE(service_->playing());
}

// A file that does not open has no length of its own: the one told of the track before it is not shown for it.
TEST_F(FailuresTest, ATrackThatFailsToOpenAfterAnotherShowsNoLength) {
  auto t = tones(1, 20);
  await(service_->playContext(source_, {t[0]}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] {
    const auto length = service_->duration();
    return service_->playing() && length && *length > seconds(19);
  }));
  const auto broken = dir_ / "broken.mp3";
  support::makeBroken(broken);
  const kz::Track bad({.id = "f~bad", .title = "Bad", .mediaKey = broken.string(), .file = broken.string()});
  await(service_->playContext(source_, {bad}, "Tracks", {}, {}));
  ASSERT_TRUE(waitFor([&] { return !messages_.empty(); })) << currentId();
  ASSERT_EQ(currentId(), "f~bad");
  const auto length = service_->duration();
  EXPECT_TRUE(!length || *length <= Micros(0)) << length->count();
}

TEST_F(FailuresTest, APlayAfterEveryEntryFailedTriesThemAgain) {
  std::vector<kz::Track> tracks;
  for (const char* name : {"a", "b"}) {
    const auto path = dir_ / (std::string(name) + ".flac");
    support::makeBroken(path);
    tracks.push_back(kz::Track({.id = std::string("f~") + name,
                                .title = name,
                                .duration = seconds(20),
                                .mediaKey = path.string(),
                                .file = path.string()}));
  }
  source_->setTracks(tracks);
  await(service_->setRepeat(RepeatMode::all));
  await(service_->playContext(source_, tracks, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return !messages_.empty(); }));
  // The files are mended: the next play finds them.
  for (const auto& track : tracks) {
    std::filesystem::remove(*track->file);
    support::makeTone(*track->file, 440, 20);
  }
  await(service_->skipTo(service_->entries()[1]));
  EXPECT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > seconds(1); })) << currentId();
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(FailuresTest, AStoppedServerHoldsThePlaceAndResumesWhenBack) {
  auto t = tones(1, 2);
  const auto served = dir_ / "served.flac";
  support::makeTone(served, 660, 20);
  std::stringstream bytes;
  bytes << std::ifstream(served, std::ios::binary).rdbuf();
  auto server = std::make_unique<support::StandInServer>();
  const int port = server->server().port();
  const auto url = server->url("/served.flac");
  server.reset();  // the server is down
  const kz::Track remote({.id = "f~remote", .title = "Remote", .duration = seconds(20), .mediaKey = url, .file = url});
  await(service_->playContext(source_, {t[0], remote}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return failures_->holding(); }));
  EXPECT_EQ(currentId(), "f~remote");
  EXPECT_FALSE(service_->playing());
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.front(), "Can\u2019t reach 127.0.0.1.");

  net::HttpServerOptions options;
  options.port = port;
  support::StandInServer back(options);
  back.serveBytes("/served.flac", bytes.str(), "audio/flac");
  ASSERT_TRUE(base::runUntil([&] { return !failures_->holding(); }, seconds(20)));
  EXPECT_EQ(messages_.back(), "127.0.0.1 is back.");
  EXPECT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > seconds(1); }));
  EXPECT_EQ(currentId(), "f~remote");
}

/// A server whose streams come through a relay on this computer, which always accepts connections.
class RelayedSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  std::optional<std::string> probeAddress() const override { return base_; }
  std::string base_;
};

TEST_F(FailuresTest, ARelayedServerIsProbedAtItsOwnAddress) {
  auto t = tones(1, 2);
  support::StandInServer relay;
  relay.answer("/", net::ServerResponse{.status = 502});
  auto gone = std::make_unique<support::StandInServer>();
  const auto base = gone->url("/");
  gone.reset();
  const auto url = relay.url("/stream/remote.flac");
  const kz::Track remote({.id = "f~remote", .title = "Remote", .duration = seconds(20), .mediaKey = url, .file = url});
  auto relayed = base::make<RelayedSource>(std::vector<kz::Track>{t[0], remote});
  relayed->base_ = base;
  await(service_->playContext(relayed, {t[0], remote}, "Album", {}, {}));
  // The relay answers, the server behind it does not: the player holds instead of skipping on.
  ASSERT_TRUE(waitFor([&] { return failures_->holding(); }));
  EXPECT_EQ(currentId(), "f~remote");
}

/// A server of the combined library: its tracks carry the tag "s".
std::shared_ptr<support::FakeSource> serverOf(std::vector<kz::Track> tracks) {
  return base::make<support::FakeSource>(std::move(tracks), "jellyfin:home", "s");
}

TEST_F(FailuresTest, ATrackOfASignedOutServerHoldsUntilTheServerIsBack) {
  auto t = tones(1, 2);
  const auto later = dir_ / "later.flac";
  std::filesystem::remove(later);  // made only once the server is back
  const kz::Track first = t[0].copyWith([](kz::TrackData& d) { d.id = "s~one"; });
  const kz::Track second(
      {.id = "s~two", .title = "Two", .duration = seconds(20), .mediaKey = later.string(), .file = later.string()});
  auto server = serverOf({first, second});
  auto library = core::CombinedBackend::make();
  library->setSources(nullptr, {{"s", server}});
  await(service_->playContext(library, {first, second}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "s~one" && service_->playing(); }));

  // Signed out while the first track plays: the next one has no connected source and is not a broken file.
  library->setSources(nullptr, {});
  library->setOfflineNames({{"s", "Home"}});
  library->setSignedOutTags({"s"});
  ASSERT_TRUE(waitFor([&] { return failures_->holding(); }));
  EXPECT_EQ(currentId(), "s~two");
  EXPECT_EQ(messages_, (std::vector<std::string>{"Signed out of Home."}));

  support::makeTone(later, 330, 20);
  library->setSources(nullptr, {{"s", server}});
  library->setOfflineNames({});
  library->setSignedOutTags({});
  ASSERT_TRUE(base::runUntil([&] { return !failures_->holding(); }, seconds(20)));
  EXPECT_EQ(messages_.back(), "Home is back.");
  EXPECT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > seconds(1); }));
  EXPECT_EQ(currentId(), "s~two");
}

TEST_F(FailuresTest, AConnectedServerThatDoesNotAnswerIsNamedAndReported) {
  auto t = tones(1, 2);
  auto gone = std::make_unique<support::StandInServer>();
  const auto url = gone->url("/two.flac");
  gone.reset();
  const kz::Track first = t[0].copyWith([](kz::TrackData& d) { d.id = "s~one"; });
  const kz::Track second({.id = "s~two", .title = "Two", .duration = seconds(20), .mediaKey = url, .file = url});
  auto server = serverOf({first, second});
  auto library = core::CombinedBackend::make();
  library->setSources(nullptr, {{"s", server}});
  std::vector<std::shared_ptr<kz::MusicBackend>> unreachable;
  library->setOnUnreachable([&](std::shared_ptr<kz::MusicBackend> source) { unreachable.push_back(source); });
  await(service_->playContext(library, {first, second}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return failures_->holding(); }));
  EXPECT_EQ(messages_, (std::vector<std::string>{"Can\u2019t reach Fake."}));
  ASSERT_EQ(unreachable.size(), 1u);
  EXPECT_EQ(unreachable[0], server);
}

std::string bytesOf(const std::filesystem::path& path) {
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

/// Whether the server's second track comes next as the radio's own pick or as one the user asked to play next.
class RadioServerGoneTest : public FailuresTest, public ::testing::WithParamInterface<bool> {};

// A radio always has a next entry that opens: the player must stay on the server's track while the server is
// away, and neither drift on to the folder song after it nor lose the resume (nor drop a track asked for next
// as if it had played).
TEST_P(RadioServerGoneTest, AServerGoneDuringARadioHoldsItsTrackAndTheRadioGoesOnWhenItIsBack) {
  const bool askedNext = GetParam();
  auto t = tones(2, 20);
  const auto one = dir_ / "one.flac";
  const auto two = dir_ / "two.flac";
  support::makeTone(one, 550, 2);
  support::makeTone(two, 660, 3);
  auto server = std::make_unique<support::StandInServer>();
  const int port = server->server().port();
  const auto serve = [&](support::StandInServer& s) {
    s.serveBytes("/one.flac", bytesOf(one), "audio/flac");
    s.serveBytes("/two.flac", bytesOf(two), "audio/flac");
  };
  // libmpv reads ahead into the next entry as soon as it holds the first whole: that read is still waiting when
  // the server goes.
  server->serveBytes("/one.flac", bytesOf(one), "audio/flac");
  server->hang("/two.flac");
  const auto remote = [&](const std::string& id, const std::string& name, int length) {
    const auto url = server->url("/" + name + ".flac");
    return kz::Track({.id = id,
                      .title = name,
                      .artistId = "ar-" + name,
                      .albumId = "al-" + name,
                      .duration = seconds(length),
                      .mediaKey = url,
                      .file = url});
  };
  auto library = core::CombinedBackend::make();
  library->setSources(source_, {{"s", serverOf({remote("s~one", "one", 2), remote("s~two", "two", 3)})}});
  std::map<std::string, kz::Track> byTitle;
  for (const auto& track : await(library->tracks(std::nullopt))) byTitle.emplace(track->title, track);
  const auto first = byTitle.at("one");
  const auto second = byTitle.at("two")->id;
  ASSERT_TRUE(await(service_->playRadio(library, kz::RadioSeed::track(first), first)));
  // The server's other track comes next, as the radio may well have picked it, or as the user asked.
  const auto ids = queuedIds();
  ASSERT_EQ(ids.size(), 4u);
  const auto at = std::find(ids.begin(), ids.end(), second) - ids.begin();
  ASSERT_LT(at, 4);
  if (askedNext)
    await(service_->playNext(library, {byTitle.at("two")}, {}));
  else if (at > 1)
    await(service_->moveUpcoming(static_cast<int>(at) - 1, 0));
  ASSERT_EQ(queuedIds()[1], second);
  ASSERT_TRUE(waitFor([&] { return currentId() == first->id && service_->positionNow() > Micros(0); }));

  server.reset();  // the server goes while its first track plays; that track is already read whole
  ASSERT_TRUE(waitFor([&] { return failures_->holding(); })) << currentId();
  EXPECT_EQ(messages_, (std::vector<std::string>{"Can\u2019t reach Fake."}));
  // Held on the track that did not open, through the first probes, not paused on the folder song after it.
  const auto heldSince = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      base::runUntil([&] { return currentId() != second || service_->playing() || !failures_->holding(); }, seconds(5)))
      << currentId() << " playing " << service_->playing() << " holding " << failures_->holding() << " after "
      << std::chrono::duration<double>(std::chrono::steady_clock::now() - heldSince).count() << " s";

  net::HttpServerOptions options;
  options.port = port;
  support::StandInServer back(options);
  serve(back);
  ASSERT_TRUE(base::runUntil([&] { return !failures_->holding(); }, seconds(30)));
  EXPECT_EQ(messages_.back(), "Fake is back.");
  EXPECT_TRUE(waitFor([&] { return currentId() == second && service_->positionNow() > seconds(1); }));
  // And the radio goes on into its folder songs.
  EXPECT_TRUE(waitFor([&] { return currentId().starts_with("f~") && service_->positionNow() > seconds(1); }))
      << currentId();
}

INSTANTIATE_TEST_SUITE_P(Next, RadioServerGoneTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AskedNext" : "RadiosOwn"; });

TEST_F(FailuresTest, AFailureReportedBehindAnotherIsLetGoWhenTheQueueWasClearedMeanwhile) {
  auto t = tones(4, 5);
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  // Two entries fail at once, as when their folder goes away: the second report waits while the first is handled,
  // and the queue is cleared before its turn comes.
  auto& events = service_->player().local().playbackEvents();
  for (const char* index : {"1", "3"})
    events.emit({.processingState = player::ProcessingState::ready, .errorCode = 2, .errorMessage = index});
  await(service_->clearQueue());
  ASSERT_TRUE(service_->loaded().empty());
  // The waiting report finds nothing to act on, and what is played next plays.
  await(service_->playContext(source_, {t[0]}, "Album", {}, {}));
  EXPECT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->playing(); })) << currentId();
  EXPECT_FALSE(failures_->holding());
}

// libmpv goes on by itself past a file that does not open, and the next one may fail too before the player is
// parked: that report comes while the player is paused for the first one, and the run still plays on to the file
// that opens.
TEST_F(FailuresTest, AFailureReportedWhileAnotherIsHandledStillPlaysOn) {
  auto t = tones(1, 20);
  std::vector<kz::Track> album;
  for (int i = 1; i <= 3; ++i) {
    const auto path = dir_ / ("bad" + std::to_string(i) + ".flac");
    support::makeBroken(path);
    album.push_back(kz::Track({.id = "f~bad" + std::to_string(i),
                               .title = "Bad " + std::to_string(i),
                               .duration = seconds(20),
                               .mediaKey = path.string(),
                               .file = path.string()}));
  }
  album.push_back(t[0]);
  source_->setTracks(album);
  auto& events = service_->player().local().playbackEvents();
  bool told = false;
  bool whileHandled = false;
  auto reporting = events.listen([&](const player::PlaybackEvent& event) {
    if (event.errorCode != 2 || event.errorMessage != "0" || std::exchange(told, true)) return;
    // The first failure is being handled now: the second file is reported failed as libmpv would have it.
    base::post([&] {
      whileHandled = failures_->handling();
      events.emit(
          {.processingState = player::ProcessingState::ready, .currentIndex = 1, .errorCode = 2, .errorMessage = "1"});
    });
  });
  await(service_->playContext(source_, album, "Album", {}, {}));
  EXPECT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->positionNow() > seconds(1); }))
      << currentId() << " playing " << service_->playing() << " messages " << messages_.size();
  EXPECT_TRUE(told);
  EXPECT_TRUE(whileHandled) << "the second report came once the first failure was handled";
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_FALSE(failures_->holding());
}

/// A server address that takes no connection: its listener never accepts and its queue is already full, so the
/// kernel drops every new handshake and a connect there waits until it gives up.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const int connected = ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      EXPECT_TRUE(connected == 0 || errno == EINPROGRESS) << std::strerror(errno);
      fillers_.push_back(filler);
    }
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  ~FullListener() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// A report that waits behind the handling of an earlier failure is over if, by its turn, the user has picked another
// track: the handling neither parks the player on the failed entry nor goes on past it.
TEST_F(FailuresTest, AFailureThatWaitedWhileTheUserPickedAnotherTrackLeavesThatTrackPlaying) {
  // Ten seconds: the first track has all but finished, so the failure after it is parked on itself.
  auto t = tones(5, 10);
  // The source is asked at an address that keeps the first handling waiting, long enough for the user to pick.
  FullListener server;
  auto relayed = base::make<RelayedSource>(t);
  relayed->base_ = server.url();
  await(service_->playContext(relayed, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->positionNow() > Micros(0); }));
  auto& events = service_->player().local().playbackEvents();
  for (const char* index : {"1", "2"})
    events.emit({.processingState = player::ProcessingState::ready, .errorCode = 2, .errorMessage = index});
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2"; }));
  await(service_->skipTo(service_->entries()[4]));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t5" && service_->positionNow() > Micros(0); }));
  ASSERT_TRUE(failures_->handling()) << "the source answered before the user picked";

  std::vector<std::string> left;
  auto watching = service_->listen([&] {
    if (currentId() != "f~t5") left.push_back(currentId());
  });
  const auto picked = service_->positionNow();
  ASSERT_TRUE(waitFor([&] { return !failures_->handling(); }));
  EXPECT_TRUE(waitFor([&] {
    return !left.empty() || (service_->playing() && service_->positionNow() > picked + seconds(5));
  })) << "playing "
      << service_->playing();
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_EQ(currentId(), "f~t5");
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_FALSE(failures_->holding());
}

TEST(SourceProbe, MountPointsAndDriveNames) {
  struct Case {
    std::string path, volume;
  };
  for (const auto& c : std::vector<Case>{{"/media/user/usb/Music/a.flac", "/media/user/usb"},
                                         {"/run/media/user/usb/a.flac", "/run/media/user/usb"},
                                         {"/media/user", "/"},
                                         {"/mnt/disk/a.flac", "/mnt/disk"},
                                         {"/home/user/Music/a.flac", "/"}})
    EXPECT_EQ(volumeOf(c.path), c.volume) << c.path;
  EXPECT_EQ(volumeName("C:\\"), "C:");
  EXPECT_EQ(volumeName("/media/user/usb"), "/media/user/usb");
}

TEST(SourceProbe, AnswersForFilesDrivesAndPorts) {
  EXPECT_TRUE(await(sourceAnswers("/home/nobody/gone.flac")));  // the drive (/) is there
  EXPECT_FALSE(await(sourceAnswers("/media/nobody/usb/gone.flac")));
  EXPECT_TRUE(await(sourceAnswers("smb://host/share/a.flac")));
  support::StandInServer server;
  server.answer("/", net::ServerResponse{.status = 500});
  EXPECT_TRUE(await(sourceAnswers(server.url("/any"))));
  const auto url = server.url("/any");
  server.server().close();
  EXPECT_FALSE(await(sourceAnswers(url)));
}

/// `count` tracks for endless play, every one a link to the same file.
std::vector<kz::Track> endlessPool(const std::filesystem::path& dir, const std::filesystem::path& file, int count) {
  std::vector<kz::Track> pool;
  for (int i = 0; i < count; ++i) {
    const auto link = dir / ("e" + std::to_string(i) + ".flac");
    std::filesystem::remove(link);  // left by an earlier run of the same test
    std::filesystem::create_symlink(file, link);
    pool.push_back(kz::Track({.id = "f~e" + std::to_string(i),
                              .title = "Endless " + std::to_string(i),
                              .artistId = "artist" + std::to_string(i % 7),
                              .albumId = "album" + std::to_string(i % 7),
                              .duration = seconds(20),
                              .mediaKey = link.string(),
                              .file = link.string()}));
  }
  return pool;
}

// Endless play tops the queue up as it skips: the run of broken files still ends after one queue's worth, not
// after the whole library.
TEST_F(FailuresTest, EndlessPlayOfBrokenFilesGivesUpAfterOneQueue) {
  const auto broken = dir_ / "broken.flac";
  support::makeBroken(broken);
  source_->setTracks(endlessPool(dir_, broken, 120));
  int failures = 0;
  auto counting = service_->player().local().playbackEvents().listen([&](const player::PlaybackEvent& event) {
    if (event.errorCode == 2) ++failures;
  });
  await(service_->playEverything(source_, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return !messages_.empty(); })) << "failures " << failures;
  EXPECT_EQ(messages_.front().rfind("Could not open \u201CEndless", 0), 0u) << messages_.front();
  // The queue held 26 entries when the first one failed.
  EXPECT_LE(failures, 27);
  const int told = failures;
  EXPECT_FALSE(base::runUntil([&] { return failures > told + 1 || messages_.size() > 1; }, seconds(2)))
      << failures - told << " more failures, messages " << messages_.size();
  EXPECT_FALSE(service_->playing());
}

/// Players whose output is a sound server that is not there.
class NoSoundServerTest : public FailuresTest {
 protected:
  void SetUp() override {
    setenv("PULSE_SERVER", ("unix:" + (std::filesystem::temp_directory_path() / "no-server").string()).c_str(), 1);
    FailuresTest::SetUp();
  }
  void TearDown() override {
    FailuresTest::TearDown();
    unsetenv("PULSE_SERVER");
  }
  std::vector<std::pair<std::string, std::string>> outputOptions() const override { return {{"ao", "pulse"}}; }
};

// Every track would fail alike: playback stops at once on the first with one message, and nothing is skipped,
// topped up or lost. Once there is a sound server, a play plays the same track.
TEST_F(NoSoundServerTest, AnOutputThatDoesNotOpenStopsPlaybackAtOnce) {
  const auto tone = tones(1, 30)[0];
  source_->setTracks(endlessPool(dir_, *tone->file, 60));
  int failures = 0;
  auto counting = service_->player().local().playbackEvents().listen([&](const player::PlaybackEvent& event) {
    if (event.errorCode) ++failures;
  });
  await(service_->playEverything(source_, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_, (std::vector<std::string>{"Could not open the audio output."}));
  const auto first = service_->entries().front().track->id;
  // libmpv may try an entry or two more on its own thread before the stop reaches it, more of them on a busy
  // machine; what matters is that it does not go on through the queue.
  EXPECT_FALSE(base::runUntil([&] { return failures > 4 || messages_.size() > 1; }, seconds(2)))
      << failures << " failures, messages " << messages_.size();
  EXPECT_FALSE(service_->playing());
  EXPECT_EQ(service_->currentIndex(), 0);
  EXPECT_EQ(currentId(), first);
  EXPECT_LE(service_->entries().size(), 27u);

  support::PulseServer server;
  await(service_->play());
  EXPECT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > seconds(1); }));
  EXPECT_EQ(currentId(), first);
  EXPECT_EQ(messages_.size(), 1u);
}

}  // namespace
}  // namespace playback
