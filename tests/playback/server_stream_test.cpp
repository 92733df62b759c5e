// Server tracks whose streams cannot seek: what the service does at their start asks libmpv for no seek, and the
// length it gives is the track's own.
#include <fstream>
#include <iterator>

#include "base/log.hpp"
#include "service_fixture.hpp"
#include "support/audio_fixtures.hpp"
#include "support/stand_in_server.hpp"

namespace playback {
namespace {
using std::chrono::seconds;

/// Whether the track is picked again while the end still sounds, or once libmpv has paused there by itself.
class ServerStreamTest : public ServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerStreamTest, AServerTrackPlayedAfterTheQueueFinishedStartsOnceWithoutASeek) {
  const bool heldPaused = GetParam();
  auto t = tones(1, 4);
  std::ifstream in(*t[0]->file, std::ios::binary);
  auto bytes =
      std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Sent as a transcoding server sends it: no length and no ranges, so libmpv can seek only in what it holds.
  support::StandInServer server;
  server.serveUnranged("/rest/stream", *bytes, "audio/flac", {});
  const auto url = server.url("/rest/stream?id=1");
  const kz::Track remote({.id = "f~remote", .title = "Remote", .duration = seconds(4), .mediaKey = url, .file = url});
  source_->setTracks({remote});
  // What was read is let go soon, as with a long track: its start is gone by its end.
  bridge_->settings().mpvProperties.emplace_back("demuxer-max-back-bytes", "16KiB");
  service_ = makeService("server");
  await(service_->restore(source_, {.items = {{remote, false}}}));
  await(service_->play());
  ASSERT_TRUE(waitFor([&] { return service_->player().processingState() == player::ProcessingState::completed; }));
  if (heldPaused) ASSERT_TRUE(waitFor([&] { return await(service_->player().local().property("pause")) == "yes"; }));

  base::LogCapture log;
  await(service_->playPicked(source_, {remote}, "Album", 0, {}, std::nullopt));
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > seconds(1); }));
  EXPECT_LT(service_->positionNow(), seconds(3));
  // Started afresh, not sought back to its start, which it no longer holds; and opened once: libmpv goes on to
  // the entry added after the end by itself, and an open broken off by a second one fails in the log.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("Cannot seek"), std::string::npos) << line;
    EXPECT_EQ(line.find("command(seek"), std::string::npos) << line;
    EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, ServerStreamTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HeldPaused" : "StillSounding"; });

class UnrangedStreamTest : public ServiceTest {};

// Sent without ranges and without a length, a stream tells libmpv its length only as it is read: the length
// shown is the track's own from the start, and seeking ahead still reaches its place.
TEST_F(UnrangedStreamTest, AStreamWithoutRangesHasTheTracksOwnLengthAndSeeks) {
  const auto path = fixtures::makeAudio(dir_, "remote", {.extension = "mp3", .seconds = 30});
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  support::StandInServer server;
  server.serveUnranged("/rest/stream", bytes, "audio/mpeg", {.piece = 2048});
  const auto url = server.url("/rest/stream?id=1");
  const kz::Track remote({.id = "f~remote", .title = "Remote", .duration = seconds(30), .mediaKey = url, .file = url});
  source_->setTracks({remote});
  std::vector<Micros> guessed, shown;
  auto watching = service_->player().local().playbackEvents().listen([&](const player::PlaybackEvent& event) {
    if (!event.duration || event.duration->count() <= 0) return;
    guessed.push_back(*event.duration);
    shown.push_back(service_->duration().value_or(Micros(0)));
  });
  await(service_->playContext(source_, {remote}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > seconds(1); }));
  ASSERT_FALSE(service_->player().local().seekable());
  ASSERT_TRUE(std::any_of(guessed.begin(), guessed.end(), [](Micros d) { return d < seconds(29); }))
      << "the stream was read whole at once";
  for (const auto& length : shown) EXPECT_EQ(length, seconds(30));

  await(service_->seek(seconds(20)));
  EXPECT_TRUE(waitFor([&] { return service_->positionNow() > seconds(20); })) << service_->positionNow().count();
  EXPECT_EQ(service_->duration(), seconds(30));
}

}  // namespace
}  // namespace playback
