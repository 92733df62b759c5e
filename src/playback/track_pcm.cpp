#include "playback/track_pcm.hpp"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "player/bridge.hpp"

namespace playback {
namespace {

constexpr auto kStaleAfter = std::chrono::minutes(30);
constexpr const char* kExtension = ".pcm";

/// The decodes running or held now, by key. UI thread only.
std::map<PcmKey, std::weak_ptr<TrackPcm>>& running() {
  static std::map<PcmKey, std::weak_ptr<TrackPcm>> decodes;
  return decodes;
}

}  // namespace

std::filesystem::path newPcmPath() {
  const auto folder = base::privateTempDir();
  static bool swept = false;
  if (!swept) {
    swept = true;
    base::spawn(base::runInWorker([folder] { sweepStalePcm(folder); }));
  }
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  static int serial = 0;
  return folder / (std::to_string(::getpid()) + "-" + std::to_string(micros.count()) + "-" + std::to_string(++serial) +
                   kExtension);
}

player::BridgeSettings decodeSettings(const std::filesystem::path& path, int rate, const std::string& channels,
                                      std::string title) {
  player::BridgeSettings settings;
  settings.title = std::move(title);
  settings.prefetchPlaylist = false;
  settings.options = player::pcmFileOptions(path.string(), "s16", rate, channels);
  // Set after the player's own defaults, which ask for a disk cache that a decode has no folder for (libmpv
  // logs an error for each file otherwise).
  settings.mpvProperties = {{"cache-on-disk", "no"}};
  return settings;
}

void sweepStalePcm(const std::filesystem::path& folder) {
  const auto own = std::to_string(::getpid()) + "-";
  const auto cutoff = std::filesystem::file_time_type::clock::now() - kStaleAfter;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) {
    base::log("track pcm sweep: {}", error.message());
    return;
  }
  for (const auto& entry : entries) {
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    const auto name = entry.path().filename().string();
    if (name.starts_with(own) || entry.path().extension() != kExtension) continue;
    if (entry.last_write_time(ignored) < cutoff) std::filesystem::remove(entry.path(), ignored);
  }
}

std::shared_ptr<TrackPcm> TrackPcm::start(PcmKey key, std::string uri) {
  auto& decodes = running();
  if (auto found = decodes.find(key); found != decodes.end()) {
    if (auto held = found->second.lock(); held && !held->closed_) {
      ++held->count_;
      return held;
    }
  }
  auto decode = base::make<TrackPcm>(key, newPcmPath());
  decodes[key] = decode;
  base::spawn(decode->decode(std::move(uri)));
  return decode;
}

TrackPcm::TrackPcm(PcmKey key, std::filesystem::path path) : key_(std::move(key)), path_(std::move(path)) {}

TrackPcm::~TrackPcm() {
  if (file_ >= 0) ::close(file_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::vector<float> TrackPcm::read(double from, double to) {
  constexpr int kFrameBytes = 4;  // two 16-bit samples
  const auto first = static_cast<std::int64_t>(std::llround(from * kPcmRate));
  const auto end = static_cast<std::int64_t>(std::llround(to * kPcmRate));
  std::vector<float> out(static_cast<std::size_t>(2 * std::max<std::int64_t>(0, end - first)), 0.0f);
  if (end <= 0 || first >= end || closed_) return out;
  if (file_ < 0) {
    file_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_ < 0) return out;  // libmpv has not made it yet: the next read tries again
  }
  const std::int64_t start = std::max<std::int64_t>(first, 0);
  buffer_.resize(static_cast<std::size_t>((end - start) * kFrameBytes));
  std::size_t got = 0;
  while (got < buffer_.size()) {
    const auto n = ::pread(file_, buffer_.data() + got, buffer_.size() - got,
                           static_cast<off_t>(start * kFrameBytes + static_cast<std::int64_t>(got)));
    if (n <= 0) break;  // the end of what is decoded, or an error: the rest stays silent
    got += static_cast<std::size_t>(n);
  }
  got -= got % kFrameBytes;
  const std::size_t offset = static_cast<std::size_t>(2 * (start - first));
  for (std::size_t i = 0; i < got / 2; ++i) {
    const auto sample = static_cast<std::int16_t>(buffer_[2 * i] | (buffer_[2 * i + 1] << 8));
    out[offset + i] = static_cast<float>(sample) / 32768.0f;
  }
  return out;
}

void TrackPcm::finish(bool complete) {
  if (!done_.done()) done_.complete(complete);
}

base::Task<> TrackPcm::decode(std::string uri) {
  try {
    bridge_ = base::make<player::PlayerBridge>(decodeSettings(path_, kPcmRate, "stereo", "track pcm"));
    player_ = co_await bridge_->createPlayer("pcm");
    if (closed_) co_return finish(false);
    auto* player = player_.get();
    watch_ = player->playbackEvents().listen([this, player](const player::PlaybackEvent& event) {
      // Only a decode that reached the end counts; a stop, a shutdown or an error before it is a failure.
      if (event.processingState == player::ProcessingState::completed) finish(true);
      if (event.errorCode) finish(false);
      if (player->released()) finish(false);
    });
    co_await player_->load({player::Source{.uri = uri}}, std::nullopt, std::nullopt);
    co_await player_->play();
  } catch (const std::exception& error) {
    base::log("track pcm: {}", error.what());
    finish(false);
  }
}

void TrackPcm::dispose() {
  if (closed_) return;
  if (--count_ > 0) return;
  base::spawn(close());
}

base::Task<> TrackPcm::closeAll() {
  std::vector<base::Task<>> closing;
  // A copy: each close takes its decode out of the map.
  for (const auto& [key, decode] : std::map(running()))
    if (auto held = decode.lock(); held && !held->closed_) closing.push_back(held->close());
  for (auto& task : closing) co_await task;
}

base::Task<> TrackPcm::close() {
  if (closed_) co_return;
  closed_ = true;
  if (file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }
  auto& decodes = running();
  if (auto found = decodes.find(key_); found != decodes.end() && found->second.lock().get() == this)
    decodes.erase(found);
  watch_.reset();
  finish(false);
  const auto self = base::sharedFrom(this);
  try {
    if (bridge_) co_await bridge_->disposeAllPlayers();
  } catch (const std::exception& error) {
    base::log("track pcm: {}", error.what());
  }
  player_.reset();
  // A whole track's decode is tens of megabytes, whose freeing can hold the thread for milliseconds: a worker
  // removes it, and the close ends once it is gone.
  try {
    co_await base::runInWorker([path = path_] {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    });
  } catch (const std::exception& error) {
    base::log("track pcm: {}", error.what());
  }
}

}  // namespace playback
