// A bridge whose players write their sound to a PCM file, for tests that judge playback by what was played.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/task.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/media_files.hpp"
#include "support/pulse_server.hpp"

namespace player {

constexpr int kRate = 44100;

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(60));
}

/// libmpv options that write 16-bit stereo PCM at 44.1 kHz, as fast as it decodes, to `file`.
inline std::vector<std::pair<std::string, std::string>> pcmOutput(const std::filesystem::path& file) {
  return {{"audio-format", "s16"}, {"audio-samplerate", "44100"},  {"audio-channels", "stereo"},
          {"ao", "pcm"},           {"ao-pcm-file", file.string()}, {"ao-pcm-waveheader", "no"}};
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureInitialized();
    dir_ = std::filesystem::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }

  /// A bridge whose players write 16-bit stereo PCM at 44.1 kHz. Not in real time: libmpv's PCM output writes
  /// to out.pcm as fast as it decodes. In real time: players play into a private sound server's null sink, and
  /// `record()` captures it to out.pcm.
  std::shared_ptr<PlayerBridge> makeBridge(bool realTime) {
    BridgeSettings settings;
    settings.title = "test";
    if (realTime) {
      pulse_ = std::make_unique<support::PulseServer>();
      settings.options = {
          {"audio-format", "s16"}, {"audio-samplerate", "44100"}, {"audio-channels", "stereo"}, {"ao", "pulse"}};
    } else {
      settings.options = pcmOutput(pcm());
    }
    settings.mpvProperties = {{"gapless-audio", "yes"}, {"cache-on-disk", "no"}};
    return std::make_shared<PlayerBridge>(settings);
  }

  /// Starts recording what the real-time bridge plays.
  void record() { recorder_ = std::make_unique<support::PulseRecorder>(*pulse_, pcm()); }
  void stopRecording() { recorder_->stop(); }

  /// Waits until the last half second recorded is silent: what the output still held has been played.
  bool waitForSilence() {
    return base::runUntil([&] {
      const auto all = played();
      const std::size_t tail = kRate / 2;
      if (all.size() < tail) return false;
      return std::none_of(all.end() - tail, all.end(), [](double x) { return std::abs(x) > 0.02; });
    });
  }

  /// The recorded samples from the first to the last that is not silent.
  std::vector<double> sounding() const {
    auto all = played();
    auto loud = [](double x) { return std::abs(x) > 0.02; };
    auto first = std::find_if(all.begin(), all.end(), loud);
    auto last = std::find_if(all.rbegin(), all.rend(), loud).base();
    return first < last ? std::vector<double>(first, last) : std::vector<double>{};
  }

  std::filesystem::path pcm() const { return dir_ / "out.pcm"; }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  std::vector<double> played() const { return support::leftChannel(support::readPcm(pcm())); }

  static std::vector<Source> sources(const std::vector<std::string>& paths) {
    std::vector<Source> out;
    for (std::size_t i = 0; i < paths.size(); ++i) out.push_back(Source{paths[i], {}, static_cast<int>(i)});
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<support::PulseServer> pulse_;
  std::unique_ptr<support::PulseRecorder> recorder_;
};

}  // namespace player
