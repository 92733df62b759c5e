// Real tracks for the analysis: a kick drum at 120 beats a minute made by ffmpeg, and a player service over a real
// libmpv player that plays them into a private sound server's null sink.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_source.hpp"
#include "support/pulse_server.hpp"

namespace visualizer {

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(60));
}

inline bool waitFor(const std::function<bool()>& condition) {
  return base::runUntil(condition, std::chrono::seconds(60));
}

/// A kick (a falling 60 Hz thump with a click) every half second over a quiet hum, `seconds` long, as FLAC.
inline std::filesystem::path makeKicks(const std::filesystem::path& dir, const std::string& name, double seconds) {
  const auto path = dir / (name + ".flac");
  if (std::filesystem::exists(path)) return path;
  const std::string kick =
      "0.8*exp(-25*mod(t\\,0.5))*sin(2*PI*(55+80*exp(-40*mod(t\\,0.5)))*mod(t\\,0.5))"
      "+0.25*exp(-300*mod(t\\,0.5))*sin(2*PI*2500*t)+0.01*sin(2*PI*330*t)";
  std::string errors;
  const int status =
      fixtures::run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     fmt::format("aevalsrc={}|{}:s=44100:d={}", kick, kick, seconds), "-c:a", "flac", path.string()},
                    nullptr, &errors);
  EXPECT_EQ(status, 0) << errors;
  return path;
}

class PlayingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    dir_ = fixtures::testFolder();
    player::BridgeSettings settings;
    settings.title = "test";
    settings.options = {{"ao", "pulse"}};
    bridge_ = std::make_shared<player::PlayerBridge>(settings);
    auto local = await(bridge_->createPlayer("main"));
    service_ = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(local));
    service_->start();
  }

  void TearDown() override {
    service_.reset();
    await(bridge_->disposeAllPlayers());
  }

  kz::Track track(const std::string& id, const std::filesystem::path& file, double seconds) {
    kz::Track out({.id = "f~" + id,
                   .title = id,
                   .duration = std::chrono::milliseconds(static_cast<int>(seconds * 1000)),
                   .mediaKey = file.string(),
                   .file = file.string()});
    auto all = source_->all();
    all.push_back(out);
    source_->setTracks(all);
    return out;
  }

  support::PulseServer pulse_;
  std::filesystem::path dir_;
  std::shared_ptr<player::PlayerBridge> bridge_;
  std::shared_ptr<support::FakeSource> source_ = base::make<support::FakeSource>();
  std::shared_ptr<playback::PlayerService> service_;
};

}  // namespace visualizer
