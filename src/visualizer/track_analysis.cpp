#include "visualizer/track_analysis.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "playback/track_pcm.hpp"
#include "player/bridge.hpp"
#include "visualizer/feature_builder.hpp"

namespace visualizer {
namespace {

constexpr base::Duration kStep{40};
constexpr std::size_t kReadBytes = 262144;

/// The analyses running now. UI thread only.
std::map<TrackAnalysis*, std::weak_ptr<TrackAnalysis>>& running() {
  static std::map<TrackAnalysis*, std::weak_ptr<TrackAnalysis>> analyses;
  return analyses;
}

}  // namespace

/// The decoded file as it grows and the frames cut from it: used only by jobs on the analysis thread, one at a time.
struct TrackAnalysis::Reader {
  explicit Reader(std::filesystem::path path) : path(std::move(path)) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    if (file >= 0) ::close(file);
  }

  /// Reads what the decoder has written since the last step and takes the frames that became ready.
  FeatureChunk step(bool end) {
    readPcm();
    return builder.take(end);
  }

  void readPcm() {
    if (file < 0) {
      file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (file < 0) {
        if (errno == ENOENT) return;  // the decoder has not made it yet
        throw std::filesystem::filesystem_error("could not open", path,
                                                std::error_code(errno, std::generic_category()));
      }
    }
    for (;;) {
      bytes.resize(kReadBytes + 1);
      std::size_t have = 0;
      if (carried) bytes[have++] = *carried;
      const auto n = ::read(file, bytes.data() + have, kReadBytes);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::filesystem::filesystem_error("could not read", path,
                                                std::error_code(errno, std::generic_category()));
      }
      if (n == 0) return;
      have += static_cast<std::size_t>(n);
      // A sample cut in two by the writer waits for its second byte.
      carried.reset();
      if (have % 2 != 0) carried = bytes[--have];
      samples.resize(have / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      builder.add(samples);
    }
  }

  std::filesystem::path path;
  int file = -1;
  std::optional<unsigned char> carried;
  std::vector<unsigned char> bytes;
  std::vector<std::int16_t> samples;
  FeatureBuilder builder;
};

std::shared_ptr<TrackAnalysis> TrackAnalysis::start(std::string uri) {
  auto analysis = base::make<TrackAnalysis>(std::move(uri));
  running()[analysis.get()] = analysis;
  base::spawn(analysis->run());
  return analysis;
}

TrackAnalysis::TrackAnalysis(std::string uri) : uri_(std::move(uri)) {}

TrackAnalysis::~TrackAnalysis() { running().erase(this); }

void TrackAnalysis::cancel() { cancelled_ = true; }

void TrackAnalysis::end(bool ok, const std::string& failure) {
  if (!failure.empty()) base::log("track analysis: {}", failure);
  succeeded_ = ok && !cancelled_;
  running().erase(this);
  if (!finished_.done()) finished_.complete();
  notifyListeners();
}

base::Task<> TrackAnalysis::run() {
  std::shared_ptr<Reader> reader;
  try {
    path_ = playback::newPcmPath();
    bridge_ =
        base::make<player::PlayerBridge>(playback::decodeSettings(path_, kAnalysisRate, "mono", "track analysis"));
    worker_ = std::make_unique<base::Worker>("track analysis");
    reader = std::make_shared<Reader>(path_);
  } catch (const std::exception& error) {
    base::log("track analysis could not start: {}", error.what());
    co_return end(false, "");
  }

  base::Subscription watch;
  try {
    auto player = co_await bridge_->createPlayer("analysis");
    watch = player->playbackEvents().listen([this, raw = player.get()](const player::PlaybackEvent& event) {
      if (event.processingState == player::ProcessingState::completed) decoded_ = true;
      if (event.errorCode && !failure_)
        failure_ = "could not decode (mpv error " + std::to_string(*event.errorCode) + ")";
      if (raw->released()) shutDown_ = true;
    });
    if (!cancelled_ && !shutDown_) {
      co_await player->load({player::Source{.uri = uri_}}, std::nullopt, std::nullopt);
      co_await player->play();
    }
    while (!cancelled_ && !decoded_ && !failure_ && !shutDown_) {
      auto chunk = co_await worker_->run([reader] { return reader->step(false); });
      if (cancelled_) break;
      append(chunk);
      co_await base::sleepFor(kStep);
    }
  } catch (const std::exception& error) {
    if (!failure_) failure_ = error.what();
  }
  watch.reset();
  // Only a decode that reached the end of the track before anything stopped it is whole; a stop of the decoder
  // without a cause of its own (the quit, libmpv going away) is a failure too.
  const bool whole = decoded_ && !failure_ && !cancelled_;
  if (!decoded_ && !failure_ && !cancelled_ && shutDown_) failure_ = "the decoder stopped before the end of the track";
  try {
    co_await bridge_->disposeAllPlayers();
  } catch (const std::exception& error) {
    base::log("track analysis: {}", error.what());
  }
  if (whole) {
    // The output writes what it still held when its player goes: the last frames are read after that.
    try {
      append(co_await worker_->run([reader] { return reader->step(true); }));
    } catch (const std::exception& error) {
      failure_ = error.what();
    }
  }
  worker_->stop();
  worker_.reset();
  reader.reset();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  const bool ok = features_->complete() && !failure_;
  end(ok, cancelled_ ? "" : failure_.value_or(""));
}

void TrackAnalysis::append(const FeatureChunk& chunk) {
  if (chunk.frames() == 0 && chunk.lateBeats.empty() && !chunk.end) return;
  features_->append(chunk);
  notifyListeners();
}

base::Task<> TrackAnalysis::shutDown() {
  shutDown_ = true;
  try {
    if (bridge_) co_await bridge_->disposeAllPlayers();
  } catch (const std::exception& error) {
    base::log("track analysis: {}", error.what());
  }
  co_await finished();
}

base::Task<> TrackAnalysis::closeAll() {
  std::vector<base::Task<>> closing;
  for (const auto& [raw, weak] : std::map(running()))
    if (auto analysis = weak.lock()) closing.push_back(analysis->shutDown());
  for (auto& task : closing) co_await task;
}

}  // namespace visualizer
