// Server tracks whose streams cannot seek: what the service does at their start asks libmpv for no seek.
#include <fstream>
#include <iterator>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "service_fixture.hpp"
#include "support/stand_in_server.hpp"

namespace playback {
namespace {
using std::chrono::seconds;

// A file sent as a transcoding server sends it: no length and no ranges, so libmpv can seek only in what it holds.
net::ServerResponse unrangedFile(std::shared_ptr<const std::string> bytes) {
  auto sent = std::make_shared<bool>(false);
  net::ServerResponse response;
  response.headers = {{"Content-Type", "audio/flac"}};
  response.stream = [bytes, sent] {
    base::Completer<std::string> piece;
    piece.complete(std::exchange(*sent, true) ? std::string() : *bytes);
    return piece.task();
  };
  return response;
}

/// Whether the track is picked again while the end still sounds, or once libmpv has paused there by itself.
class ServerStreamTest : public ServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerStreamTest, AServerTrackPlayedAfterTheQueueFinishedStartsOnceWithoutASeek) {
  const bool heldPaused = GetParam();
  auto t = tones(1, 4);
  std::ifstream in(*t[0]->file, std::ios::binary);
  auto bytes =
      std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  support::StandInServer server;
  server.answer("/rest/stream", [bytes](const net::ServerRequest&) { return unrangedFile(bytes); });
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

}  // namespace
}  // namespace playback
