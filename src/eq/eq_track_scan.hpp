// The playing track's peaks after the equalizer, for the automatic preamp: the track is decoded once through the
// shared decode and its whole length filtered in a worker, which also finds its loudest short blocks; when the curve
// changes, those blocks alone are filtered first for a quick estimate, and the whole scan follows once the curve has
// been still for 250 ms. The bookkeeping runs on the UI thread; each kind of scan runs on a thread of its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "base/worker.hpp"
#include "eq/eq_chain.hpp"
#include "eq/eq_live.hpp"

namespace eq {

class EqController;

/// What a whole scan finds: the peaks without and with the filters, and the start frames of the loudest blocks.
struct EqTrackPeaks {
  double flat = 0;
  double filtered = 0;
  std::vector<std::int64_t> loud;
};

/// The request a scan filters with: the profile's bands and active correction alone, without preamp or limiter.
EqChainRequest eqScanRequest(const EqProfile& profile);
/// Reads a decoded PCM file (16-bit stereo at 44,100 frames a second) through the filters of `request`: its peaks
/// and the loudest 2048-frame blocks of the raw, bass and treble signal (up to 32 of each). Throws when the file
/// cannot be read. Any thread.
EqTrackPeaks trackPeaks(const std::filesystem::path& pcm, const EqChainRequest& request);
/// The highest filtered sample within the blocks starting at `loud` (frames, ascending), each read with up to 4096
/// frames before it for the filters to settle. Throws when the file cannot be read. Any thread.
double loudestPeak(const std::filesystem::path& pcm, const EqChainRequest& request,
                   const std::vector<std::int64_t>& loud);
/// A peak in dB: −120 for none.
inline double eqPeakDb(double peak) { return peak > 0 ? 20 * std::log10(peak) : -120; }

/// `Player` is the player service, `Controller` the equalizer controller, which asks for the scans it wants and
/// takes their results. Made once at start and kept for the whole run.
template <class Player, class Controller>
class EqTrackScanOf : public base::Object {
 public:
  EqTrackScanOf(std::shared_ptr<Player> player, std::shared_ptr<Controller> eq, EqPcmStart start)
      : player_(std::move(player)), eq_(std::move(eq)), start_(std::move(start)) {}

  /// Follows the player and the controller from now on.
  void attach() {
    playerChanges_ = player_->listen([this] { changed(); });
    eqChanges_ = eq_->listen([this] { changed(); });
    changed();
  }

  /// The decode held for the followed track, for tests and the panel's memory figures.
  const std::shared_ptr<playback::TrackPcm>& pcm() const { return pcm_; }
  bool scanning() const { return quick_.running || whole_.running; }

 private:
  struct Run {
    bool running = false;
    bool again = false;
  };

  void changed() {
    const auto track = player_->current();
    const std::optional<std::string> id = track ? std::optional((*track)->id) : std::nullopt;
    if (id != trackId_) {
      release();
      trackId_ = id;
    }
    if (!track || !eq_->scanWanted()) return;
    if (!pcm_) {
      try {
        const auto uri = player_->uriFor(*track);
        if (!uri) throw std::runtime_error("the track has no stream");
        pcm_ = start_(player_->pcmKeyOf(*track), *uri);
      } catch (const std::exception& error) {
        base::log("equalizer scan: {}", error.what());
        return;
      }
      base::spawn(awaitDecode(pcm_));
      return;
    }
    const auto profile = eq_->scanProfile();
    if (decoded_ && profile && !eq_->hasScanned(profile)) {
      if (!eq_->hasEstimated(profile)) runQuick();
      wholeTimer_ = base::after(base::Duration(250), [this] { runWhole(); });
    }
  }

  base::Task<> awaitDecode(std::shared_ptr<playback::TrackPcm> pcm) {
    const bool complete = co_await pcm->done();
    if (!complete || pcm != pcm_) co_return;
    decoded_ = true;
    runWhole();
  }

  void release() {
    wholeTimer_.cancel();
    if (pcm_) released_.push_back(std::move(pcm_));
    pcm_.reset();
    decoded_ = false;
    loud_.reset();
    letGo();
  }

  /// Disposes the released decodes once no scan may read them.
  void letGo() {
    if (scanning()) return;
    for (const auto& pcm : released_) pcm->dispose();
    released_.clear();
  }

  void runQuick() {
    if (quick_.running) {
      quick_.again = true;
      return;
    }
    const auto profile = eq_->scanProfile();
    if (!pcm_ || !trackId_ || !profile || !loud_ || eq_->hasEstimated(profile)) return;
    quick_.running = true;
    base::spawn(quick(pcm_->path(), *trackId_, profile, *loud_));
  }

  base::Task<> quick(std::filesystem::path path, std::string trackId, EqProfilePtr profile,
                     std::vector<std::int64_t> loud) {
    try {
      const auto peak = co_await quickWorker_.run(
          [path, request = eqScanRequest(*profile), loud] { return loudestPeak(path, request, loud); });
      eq_->setEstimated(trackId, profile, eqPeakDb(peak));
    } catch (const std::exception& error) {
      base::log("equalizer scan: {}", error.what());
    }
    quick_.running = false;
    letGo();
    if (std::exchange(quick_.again, false)) runQuick();
  }

  void runWhole() {
    if (whole_.running) {
      whole_.again = true;
      return;
    }
    const auto profile = eq_->scanProfile();
    if (!pcm_ || !decoded_ || !trackId_ || !profile || (eq_->hasScanned(profile) && loud_)) return;
    whole_.running = true;
    base::spawn(whole(pcm_->path(), *trackId_, profile));
  }

  base::Task<> whole(std::filesystem::path path, std::string trackId, EqProfilePtr profile) {
    try {
      struct Found {
        EqTrackPeaks peaks;
        double quick = 0;
      };
      const auto found = co_await wholeWorker_.run([path, request = eqScanRequest(*profile)] {
        auto peaks = trackPeaks(path, request);
        const double quick = loudestPeak(path, request, peaks.loud);
        return Found{std::move(peaks), quick};
      });
      // A stale scan's blocks belong to another track.
      if (trackId_ == trackId && !loud_) loud_ = found.peaks.loud;
      eq_->setScanned(trackId, profile, eqPeakDb(found.peaks.filtered), eqPeakDb(found.quick),
                      eqPeakDb(found.peaks.flat));
    } catch (const std::exception& error) {
      base::log("equalizer scan: {}", error.what());
    }
    whole_.running = false;
    letGo();
    if (std::exchange(whole_.again, false)) runWhole();
  }

  std::shared_ptr<Player> player_;
  std::shared_ptr<Controller> eq_;
  EqPcmStart start_;
  std::optional<std::string> trackId_;
  std::shared_ptr<playback::TrackPcm> pcm_;
  bool decoded_ = false;
  std::optional<std::vector<std::int64_t>> loud_;
  base::Timer wholeTimer_;
  Run quick_;
  Run whole_;
  std::vector<std::shared_ptr<playback::TrackPcm>> released_;
  // One thread for each kind of scan, so that a quick estimate never waits behind a whole scan.
  base::Worker quickWorker_{"equalizer quick scan"};
  base::Worker wholeWorker_{"equalizer scan"};
  base::Subscription playerChanges_;
  base::Subscription eqChanges_;
};

}  // namespace eq

namespace playback {
class PlayerService;
}

namespace eq {
using EqTrackScan = EqTrackScanOf<playback::PlayerService, EqController>;
}  // namespace eq
