/*
 * Drives the player's media controls from outside, over a private session bus, with playerctl or
 * with plain D-Bus calls. Commands travel over the bus to the controls and on to the service,
 * whose state the tests then read; in the other direction, changes in the service come back as
 * properties and signals. Neither direction is immediate, so the tests wait for a state to arrive
 * before they compare anything that depends on it.
 */
#include "playback/mpris.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/worker.hpp"
#include "service_fixture.hpp"
#include "support/session_bus.hpp"
#include "support/stand_in_server.hpp"

namespace playback {
namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test runs, so this
// pointer must not be deleted. Registration happens while statics are initialised, ahead of the
// run.
static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);

using std::chrono::seconds;

/// Runs playerctl against this program's player, off the UI thread (the loop must keep answering the bus), and
/// answers what it printed.
std::string playerctl(std::string arguments) {
  return await(base::runInWorker([arguments] {
    std::string out;
    // Error output is folded into the answer and the exit status is dropped, so a failed command
    // shows up as unexpected text in the comparison. The arguments pass through a shell, which
    // splits them into words.
    FILE* pipe = ::popen(("playerctl -p kestrune " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }));
}

base::Task<> finished() { co_return; }

class MprisTest : public ServiceTest {
 protected:
  // The controls are built on the service, so the base fixture goes first. A fatal failure in here
  // keeps the test body from running, so the tests can rely on attached controls.
  void SetUp() override {
    ServiceTest::SetUp();
    controls_ = base::make<SystemMediaControls>(service_);
    await(controls_->attach([this] {
      ++raises_;
      return finished();
    }));
    ASSERT_TRUE(controls_->attached());
  }
  void TearDown() override {
    // Let go of the controls while the service they were built on is still set up.
    controls_.reset();
    ServiceTest::TearDown();
  }
  std::shared_ptr<SystemMediaControls> controls_;
  int raises_ = 0;
};

TEST_F(MprisTest, PlayerctlReadsAndControlsThePlayer) {
  EXPECT_EQ(playerctl("status"), "Stopped");

  auto t = tones(2, 30);
  const auto cover = dir_ / "cover.png";
  support::makeTone(dir_ / "unused.flac", 100, 0.1);
  // The tags are changed on a copy, which has to replace the track before the source and the queue
  // are given the list.
  t[0] = t[0].copyWith([&](kz::TrackData& d) {
    d.artistName = "Ann Tone";
    d.albumTitle = "Sines";
    d.thumb = cover.string();
  });
  source_->setTracks(t);
  await(service_->playContext(source_, t, "Sines", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));

  EXPECT_EQ(playerctl("status"), "Playing");
  EXPECT_EQ(playerctl("metadata title"), "Tone 1");
  EXPECT_EQ(playerctl("metadata artist"), "Ann Tone");
  EXPECT_EQ(playerctl("metadata album"), "Sines");
  EXPECT_EQ(playerctl("metadata mpris:artUrl"), "file://" + cover.string());
  // Lengths are published in microseconds: 30 s is 30,000,000.
  EXPECT_EQ(playerctl("metadata mpris:length"), "30000000");

  playerctl("pause");
  ASSERT_TRUE(waitFor([&] { return !service_->playing(); }));
  EXPECT_EQ(playerctl("status"), "Paused");
  playerctl("play");
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));

  playerctl("position 12");
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() >= seconds(12); }));
  // A trailing minus makes the move relative: from just past 12 s it lands near 7 s. The bound of
  // 10 s leaves room for what plays on before the check.
  playerctl("position 5-");
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() < seconds(10); }));

  playerctl("next");
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t2"; }));
  // The service changes track before the new metadata has to be visible on the bus, so the title
  // gets a wait of its own.
  ASSERT_TRUE(waitFor([&] { return playerctl("metadata title") == "Tone 2"; }));
  playerctl("previous");
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1"; }));

  playerctl("volume 0.4");
  ASSERT_TRUE(waitFor([&] { return service_->volume() == 0.4; }));
}

TEST_F(MprisTest, AServersPictureIsPublishedAsAFileOnceFetched) {
  support::StandInServer server;
  const std::string picture = "\x89PNG\r\n\x1a\n picture bytes";
  server.serveBytes("/cover", picture, "image/png");
  auto t = tones(2);
  // The address carries a query that must not leak into the name of the published file, as checked
  // below.
  t[0] = t[0].copyWith([&](kz::TrackData& d) { d.thumb = server.url("/cover?token=secret"); });
  t[1] = t[1].copyWith([&](kz::TrackData& d) { d.thumb = server.url("/missing"); });
  source_->setTracks(t);
  await(service_->playContext(source_, t, "Sines", {}, {}));
  std::string art;
  // The picture is fetched in the background, so the property is polled until it names a file. The
  // last answer is kept outside the lambda to be printed if the wait fails.
  ASSERT_TRUE(waitFor([&] {
    art = playerctl("metadata mpris:artUrl");
    return art.starts_with("file://");
  })) << art;
  const auto file = art.substr(std::string("file://").size());
  EXPECT_EQ(base::readFile(file), picture);
  EXPECT_EQ(file.find("secret"), std::string::npos);
  // A track whose picture cannot be fetched shows none.
  await(service_->next());
  // Wait for the second title first; otherwise the picture read next could still be that of the
  // first track.
  ASSERT_TRUE(waitFor([&] { return playerctl("metadata title") == "Tone 2"; }));
  EXPECT_EQ(playerctl("metadata mpris:artUrl").find("file://"), std::string::npos);
}

TEST_F(MprisTest, EmptyQueueShowsNoTrackAndBadCallsAnswerTheirErrors) {
  auto connection = await(net::DBusConnection::session());
  // Turns a call into a word that can be compared: "ok", or the name of the D-Bus error.
  // Exceptions of other kinds pass through and fail the test.
  auto call = [&](std::string interface, std::string method, net::DBusValue args) -> std::string {
    try {
      await(connection->call({.destination = kMprisName,
                              .path = kMprisPath,
                              .interface = std::move(interface),
                              .method = std::move(method),
                              .args = std::move(args)}));
      return "ok";
    } catch (const net::DBusError& error) {
      return error.name();
    }
  };
  using net::DBusValue;
  auto get = [&](std::string name) {
    auto reply = await(connection->call({.destination = kMprisName,
                                         .path = kMprisPath,
                                         .interface = "org.freedesktop.DBus.Properties",
                                         .method = "Get",
                                         .args = DBusValue::tuple({DBusValue::string("org.mpris.MediaPlayer2.Player"),
                                                                   DBusValue::string(std::move(name))})}));
    // Get answers with a tuple of one variant, so the value has to be taken out of both.
    return reply.items().at(0).unboxed();
  };
  const auto metadata = get("Metadata");
  // With nothing queued the metadata is not empty: it holds the track id alone, set to the path
  // that stands for no track.
  ASSERT_EQ(metadata.entries().size(), 1u);
  EXPECT_EQ(metadata.get("mpris:trackid")->asString(), kNoTrackPath);
  for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
    EXPECT_EQ(get(name).asBool(), false) << name;
  EXPECT_EQ(get("CanControl").asBool(), true);

  EXPECT_EQ(call("org.mpris.MediaPlayer2.Player", "OpenUri", DBusValue::tuple({DBusValue::string("file:///x")})),
            "org.freedesktop.DBus.Error.NotSupported");
  // Volume is a double on the bus, so an integer is refused even though its value would fit. The
  // double 1.7 after it is accepted and limited to 1.0.
  EXPECT_EQ(call("org.freedesktop.DBus.Properties", "Set",
                 DBusValue::tuple({DBusValue::string("org.mpris.MediaPlayer2.Player"), DBusValue::string("Volume"),
                                   DBusValue::variant(DBusValue::int32(1))})),
            "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(call("org.freedesktop.DBus.Properties", "Set",
                 DBusValue::tuple({DBusValue::string("org.mpris.MediaPlayer2.Player"), DBusValue::string("Volume"),
                                   DBusValue::variant(DBusValue::number(1.7))})),
            "ok");
  EXPECT_TRUE(waitFor([&] { return service_->volume() == 1.0; }));
  EXPECT_EQ(call("org.mpris.MediaPlayer2", "Quit", DBusValue()), "ok");
}

TEST_F(MprisTest, RaiseRunsTheHostsRaise) {
  auto connection = await(net::DBusConnection::session());
  await(connection->call(
      {.destination = kMprisName, .path = kMprisPath, .interface = "org.mpris.MediaPlayer2", .method = "Raise"}));
  EXPECT_TRUE(waitFor([&] { return raises_ == 1; }));
}

}  // namespace
}  // namespace playback

namespace playback {
namespace {

TEST_F(MprisTest, AJumpFromTheProgramSendsOneSeekedAndPlayingOnNone) {
  auto connection = await(net::DBusConnection::session());
  std::vector<std::int64_t> seeked;
  // Listening starts before the track does, so a signal sent merely for starting would be caught
  // as well. The subscription is declared after the vector it writes to and is therefore destroyed
  // before it.
  auto listening = connection->listenSignal(
      "", kMprisPath, "org.mpris.MediaPlayer2.Player", "Seeked",
      [&](const net::DBusSignal& signal) { seeked.push_back(*signal.args.items().at(0).asInt()); });
  const auto t = tones(1, 30);
  await(service_->playContext(source_, t, "Sines", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() > seconds(1); }));
  await(service_->seek(seconds(10)));
  ASSERT_TRUE(waitFor([&] { return seeked.size() == 1; }));
  // Positions are in microseconds: 10 s is 10e6, with half a second allowed either way.
  EXPECT_NEAR(static_cast<double>(seeked[0]), 10e6, 0.5e6);
  // Three more seconds of plain playing must add no signal; only the jump counts as a seek.
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() > seconds(13); }));
  EXPECT_EQ(seeked.size(), 1u);
}

}  // namespace
}  // namespace playback

namespace playback {
namespace {

TEST_F(MprisTest, ABookShowsItsTitleAuthorAndCurrentChapter) {
  auto connection = await(net::DBusConnection::session());
  std::vector<std::string> titles;
  auto listening = connection->listenSignal("", kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                            [&](const net::DBusSignal& signal) {
                                              // The second argument holds the changed properties.
                                              // Many changes may come without metadata, or with
                                              // metadata that has no title, so both are checked
                                              // before the title is read.
                                              const auto metadata = signal.args.items().at(1).get("Metadata");
                                              if (metadata && metadata->get("xesam:title"))
                                                titles.push_back(*metadata->get("xesam:title")->asString());
                                            });
  // The file's own tags must not show while it plays as part of a book.
  const auto tagged = [](books::Book book) {
    for (auto& file : book.files)
      file = file.copyWith([](kz::TrackData& d) {
        d.artistName = "File Artist";
        d.albumTitle = "File Album";
      });
    return book;
  };

  // A book of one chapter shows the book's title, not the file's.
  const auto single = tagged(makeBook("single", {{}}, 6));
  ASSERT_TRUE(await(service_->playBook(source_, single, books::BookPlace{}, {})));
  ASSERT_TRUE(waitFor([&] { return playerctl("metadata title") == "Book single"; })) << playerctl("metadata");
  EXPECT_EQ(playerctl("metadata artist"), "Author");
  EXPECT_EQ(playerctl("metadata xesam:albumArtist"), "Author");
  EXPECT_EQ(playerctl("metadata album"), "Book single");

  // A book of two chapters shows the chapter playing, and a new title at the crossing into the next.
  const auto book = tagged(makeBook("two", {{{0, "Opening"}, {2.5, "Closing"}}}, 10));
  // Loaded without starting, so that the first chapter's title can be read at leisure; once
  // playing, it would be gone after 2.5 s.
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {.start = false})));
  ASSERT_TRUE(waitFor([&] { return playerctl("metadata title") == "Opening"; })) << playerctl("metadata");
  EXPECT_EQ(playerctl("metadata artist"), "Author");
  EXPECT_EQ(playerctl("metadata album"), "Book two");
  // The length is that of the whole ten-second file, not of the chapter.
  EXPECT_EQ(playerctl("metadata mpris:length"), "10000000");
  await(service_->play());
  // The new title has to arrive by signal, which asking playerctl alone would not prove.
  ASSERT_TRUE(waitFor([&] { return !titles.empty() && titles.back() == "Closing"; }));
  EXPECT_EQ(service_->chapterIndex(), 1);
  EXPECT_EQ(playerctl("metadata title"), "Closing");
}

}  // namespace
}  // namespace playback
