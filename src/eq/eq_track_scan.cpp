/*
 * Measures how loud a decoded track gets through an equalizer chain without filtering all of it
 * for every setting. `trackPeaks` reads the whole file once, takes the peaks before and after the
 * filter and lists the start frames of the blocks loudest overall, in the bass and in the treble.
 * `loudestPeak` then filters only those blocks, each with a run-up, for any other request. It
 * relies on the list being in ascending order, as `trackPeaks` leaves it.
 */
#include "eq/eq_track_scan.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <numeric>
#include <set>
#include <stdexcept>
#include <unistd.h>

#include "eq/eq_dsp.hpp"

namespace eq {
namespace {

constexpr std::int64_t kBlock = 2048;       // frames of one measured block
constexpr std::int64_t kSettle = 4096;      // frames read before a loud block
constexpr std::int64_t kFadeIn = 1024;      // frames faded in at the start of a stretch
constexpr size_t kReadFrames = kEqPcmRate;  // one second per read
constexpr size_t kLoudest = 32;             // blocks taken from each signal

// A PCM file open for reading, closed with it.
class PcmFile {
 public:
  explicit PcmFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // A constructor that throws runs no destructor, so the invalid descriptor is never closed.
    if (fd_ < 0) throw std::runtime_error(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  }
  ~PcmFile() { ::close(fd_); }
  PcmFile(const PcmFile&) = delete;
  PcmFile& operator=(const PcmFile&) = delete;

  /// Reads up to `bytes.size()` bytes at `offset` (or on from the last read); the count read, 0 at the end.
  size_t read(std::vector<unsigned char>& bytes, std::optional<std::int64_t> offset = std::nullopt) {
    size_t got = 0;
    // One system call may return fewer bytes than asked for, so reading goes on until the buffer
    // is full or the file ends. A short count therefore means the end, which `trackPeaks` uses to
    // stop.
    while (got < bytes.size()) {
      const auto n = offset ? ::pread(fd_, bytes.data() + got, bytes.size() - got, *offset + static_cast<off_t>(got))
                            : ::read(fd_, bytes.data() + got, bytes.size() - got);
      if (n < 0) {
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (errno == EINTR) continue;
        throw std::runtime_error(fmt::format("cannot read a decoded track: {}", std::strerror(errno)));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
};

inline float sampleAt(const std::vector<unsigned char>& bytes, size_t index) {
  // Samples are 16-bit with the low byte first: the bytes 00 80 give −32768 and so −1.0, and FF 7F
  // gives 32767, just under 1.0.
  const auto value = static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
  return static_cast<float>(value) / 32768.0f;
}

// The numbers of the `count` largest values, largest first; equal values keep the earlier block first.
std::vector<size_t> loudest(const std::vector<double>& values, size_t count) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  const auto take = std::min(count, order.size());
  // A partial sort does not keep the order of equal values, so the index breaks ties and the same
  // track gives the same blocks on each run.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                    [&](size_t a, size_t b) { return values[a] > values[b] || (values[a] == values[b] && a < b); });
  order.resize(take);
  return order;
}

}  // namespace

EqChainRequest eqScanRequest(const EqProfile& profile) {
  // The preamp is held at 0 dB, so the peaks measured with this request hold no preamp gain.
  return EqChainRequest{.bands = profile.bands,
                        .correctionBands = profile.activeCorrectionBands(),
                        .preampDb = 0,
                        .dynamicOk = false,
                        .latencyOk = true};
}

EqTrackPeaks trackPeaks(const std::filesystem::path& pcm, const EqChainRequest& request) {
  PcmFile file(pcm);
  EqDsp dsp(request, kEqPcmRate);
  // A frame is 4 bytes: two channels of one 16-bit sample.
  std::vector<unsigned char> bytes(kReadFrames * 4);
  std::vector<float> block(kReadFrames * 2);
  // Coefficients of one-pole low-pass filters at 150 Hz and 2000 Hz. They only rank the blocks and
  // do not touch the samples that go through the chain.
  const double bassK = 1 - std::exp(-2 * std::numbers::pi * 150 / kEqPcmRate);
  const double midK = 1 - std::exp(-2 * std::numbers::pi * 2000 / kEqPcmRate);
  double bass = 0;
  double mid = 0;
  double rawMax = 0;
  double bassMax = 0;
  double trebleMax = 0;
  std::int64_t inBlock = 0;
  std::vector<double> raws;
  std::vector<double> basses;
  std::vector<double> trebles;
  EqTrackPeaks peaks;
  for (;;) {
    bytes.resize(kReadFrames * 4);
    const size_t got = file.read(bytes);
    // Less than one whole frame is left.
    if (got < 4) break;
    const size_t frames = got / 4;
    block.resize(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
      const float l = sampleAt(bytes, 2 * f);
      const float r = sampleAt(bytes, 2 * f + 1);
      block[2 * f] = l;
      block[2 * f + 1] = r;
      const double raw = std::max(std::abs(l), std::abs(r));
      peaks.flat = std::max(peaks.flat, raw);
      const double m = (static_cast<double>(l) + r) / 2;
      bass += (m - bass) * bassK;
      mid += (m - mid) * midK;
      rawMax = std::max(rawMax, raw);
      bassMax = std::max(bassMax, std::abs(bass));
      // The mono mix minus its part below about 2000 Hz leaves the treble.
      trebleMax = std::max(trebleMax, std::abs(m - mid));
      // The count runs on across reads, because a read need not end on a block boundary. Only full
      // blocks are ranked, while a shorter rest still counts in the `flat` and `filtered` peaks.
      if (++inBlock == kBlock) {
        raws.push_back(rawMax);
        basses.push_back(bassMax);
        trebles.push_back(trebleMax);
        rawMax = bassMax = trebleMax = 0;
        inBlock = 0;
      }
    }
    // The samples are filtered in place, so the raw peaks had to be taken before this. The same
    // `dsp` serves every read, which carries the filter state over and leaves no seam between
    // them.
    dsp.process(block);
    for (const float v : block) peaks.filtered = std::max(peaks.filtered, static_cast<double>(std::abs(v)));
    if (got < kReadFrames * 4) break;
  }
  // The set drops blocks picked by more than one list and sorts them, leaving at most 96 in
  // ascending order.
  std::set<size_t> chosen;
  for (const auto* list : {&raws, &basses, &trebles})
    for (const auto index : loudest(*list, kLoudest)) chosen.insert(index);
  // Block 3 starts at frame 6144.
  for (const auto index : chosen) peaks.loud.push_back(static_cast<std::int64_t>(index) * kBlock);
  return peaks;
}

double loudestPeak(const std::filesystem::path& pcm, const EqChainRequest& request,
                   const std::vector<std::int64_t>& loud) {
  PcmFile file(pcm);
  EqDsp dsp(request, kEqPcmRate);
  double result = 0;
  std::vector<unsigned char> bytes;
  std::vector<float> stretch;
  for (size_t i = 0; i < loud.size();) {
    // A group: blocks close enough that their settling reads would overlap are filtered as one stretch.
    const size_t first = i;
    std::int64_t end = loud[i] + kBlock;
    // With blocks at 8192, 12288 and 20480, the first ends at 10240 and the second's run-up starts
    // at 8192, so they join and end at 14336. The third's run-up starts at 16384, past that end,
    // so it opens a new group.
    for (++i; i < loud.size() && loud[i] - kSettle <= end; ++i) end = loud[i] + kBlock;
    // A block near the start of the track has a shorter run-up, as there is nothing before frame
    // 0.
    const std::int64_t from = std::max<std::int64_t>(0, loud[first] - kSettle);
    bytes.resize(static_cast<size_t>(end - from) * 4);
    // The read may come up short at the end of the file, so the stretch is sized by the frames
    // actually read.
    const size_t frames = file.read(bytes, from * 4) / 4;
    stretch.resize(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
      // Starting in the middle of a waveform would be a jump from silence, and the filters would
      // ring on it. The fade removes that jump.
      const float fade = f < static_cast<size_t>(kFadeIn) ? static_cast<float>(f) / kFadeIn : 1.0f;
      stretch[2 * f] = sampleAt(bytes, 2 * f) * fade;
      stretch[2 * f + 1] = sampleAt(bytes, 2 * f + 1) * fade;
    }
    // Filter state left from the stretch before would otherwise sound into this one.
    dsp.reset();
    dsp.process(stretch);
    for (size_t k = first; k < i; ++k) {
      // Only the listed blocks are measured, not the run-up. With a block at 8192 and the stretch
      // from 4096, samples 8192 to 12287 count, cut to what was read.
      const auto a = static_cast<size_t>(loud[k] - from) * 2;
      const auto b = std::min(stretch.size(), static_cast<size_t>(loud[k] - from + kBlock) * 2);
      for (size_t s = a; s < b; ++s) result = std::max(result, static_cast<double>(std::abs(stretch[s])));
    }
  }
  return result;
}

}  // namespace eq
