#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "player_fixture.hpp"
#include "support/media_files.hpp"
#include "support/stand_in_server.hpp"

namespace player {
namespace {

// An endless WAV stream of a 440 Hz tone, made as it is read: a radio station for the tests.
net::ServerResponse endlessTone() {
  auto samples = std::make_shared<std::int64_t>(0);
  auto first = std::make_shared<bool>(true);
  net::ServerResponse response;
  response.headers = {{"Content-Type", "audio/wav"}};
  response.stream = [samples, first]() {
    std::string piece;
    if (*first) {
      *first = false;
      const auto u32 = [&](std::uint32_t v) { piece.append(reinterpret_cast<const char*>(&v), 4); };
      const auto u16 = [&](std::uint16_t v) { piece.append(reinterpret_cast<const char*>(&v), 2); };
      piece += "RIFF";
      u32(0xFFFFFFFF);
      piece += "WAVEfmt ";
      u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
      piece += "data";
      u32(0xFFFFFFFF);
    }
    for (int i = 0; i < kRate / 10; ++i, ++*samples) {
      const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 440 * *samples / kRate));
      piece.append(reinterpret_cast<const char*>(&v), 2);
      piece.append(reinterpret_cast<const char*>(&v), 2);
    }
    base::Completer<std::string> done;
    done.complete(std::move(piece));
    return done.task();
  };
  return response;
}

TEST_F(PlayerTest, SeeksInALiveStreamWaitForTheCacheAndRestoreItsLength) {
  support::StandInServer server;
  server.answer("/live", [](const net::ServerRequest&) { return endlessTone(); });
  auto bridge = makeBridge(true);
  bridge->settings().mpvProperties = {{"cache-on-disk", "no"}, {"cache-secs", "3"}, {"demuxer-readahead-secs", "3"}};
  auto player = await(bridge->createPlayer("main"));
  await(player->play());
  await(player->load({Source{server.url("/live/radio.wav"), {}, 0}}, std::nullopt, std::nullopt));
  ASSERT_EQ(await(player->property("seekable")), "no");
  // libmpv reports the place once it has moved there, and plays on in real time: the place is the target, or after
  // it by no more than the time since the seek was asked, however long a loaded machine took over it.
  auto seekTo = [&](std::chrono::seconds target) {
    const auto asked = std::chrono::steady_clock::now();
    await(player->seek(target));
    const auto wanted = static_cast<double>(target.count());
    double at = -1;
    EXPECT_TRUE(base::runUntil(
        [&] {
          at = realNumber(await(player->property("time-pos"))).value_or(-1);
          return at >= wanted - 0.2;
        },
        std::chrono::seconds(30)))
        << "seek to " << wanted << " is at " << at;
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_LE(at, wanted + since + 0.2) << "seek to " << wanted << ", " << since << " s after it was asked";
  };

  seekTo(std::chrono::seconds(2));  // already cached: at once

  // Ahead of what is cached: the cache is widened until it holds the place, then set back.
  seekTo(std::chrono::seconds(20));
  EXPECT_EQ(realNumber(await(player->property("demuxer-readahead-secs"))), 3.0);
  EXPECT_EQ(realNumber(await(player->property("cache-secs"))), 3.0);
  await(bridge->disposeAllPlayers());
}

// A finished file as a transcoding server sends it: no length and no ranges, a piece at a time, so libmpv cannot
// seek in it beyond what it has read.
base::Task<std::string> nextPiece(std::shared_ptr<const std::string> bytes, std::shared_ptr<std::size_t> at) {
  co_await base::sleepFor(std::chrono::milliseconds(20));
  std::string piece = bytes->substr(std::min(*at, bytes->size()), 4096);
  *at += piece.size();
  co_return piece;
}

net::ServerResponse pacedFile(std::shared_ptr<const std::string> bytes) {
  auto at = std::make_shared<std::size_t>(0);
  net::ServerResponse response;
  response.headers = {{"Content-Type", "audio/flac"}};
  response.stream = [bytes, at] { return nextPiece(bytes, at); };
  return response;
}

TEST_F(PlayerTest, AKeptPlaceInAStreamThatCannotSeekIsReachedOnceReadWithNoErrorInTheLog) {
  support::makeTone(file("a.flac"), 440, 4.0);
  std::ifstream in(file("a.flac"), std::ios::binary);
  auto bytes =
      std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  support::StandInServer server;
  server.answer("/stream", [bytes](const net::ServerRequest&) { return pacedFile(bytes); });
  auto bridge = makeBridge(false);
  auto player = await(bridge->createPlayer("main"));
  base::LogCapture log;
  // Paused, so that the output does not decode up to the place as fast as the stream arrives.
  await(player->load({Source{server.url("/stream?id=1"), {}, 0}}, std::chrono::seconds(2), 0));
  EXPECT_EQ(await(player->property("seekable")), "no");
  ASSERT_TRUE(base::runUntil([&] { return realNumber(await(player->property("time-pos"))).value_or(0) >= 1.9; }));
  await(player->play());
  ASSERT_TRUE(base::runUntil([&] { return player->processingState() == ProcessingState::completed; }));
  await(bridge->disposeAllPlayers());
  // Played from the kept place on: the last two of its four seconds.
  EXPECT_NEAR(static_cast<double>(played().size()) / kRate, 2.0, 0.3);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("[error]"), std::string::npos) << line;
}

}  // namespace
}  // namespace player
