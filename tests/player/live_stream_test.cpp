#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/completer.hpp"
#include "player_fixture.hpp"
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

}  // namespace
}  // namespace player
