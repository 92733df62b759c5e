/*
 * Reads a track's first bytes to recognise MP3 or FLAC, judges the result against a speaker's
 * abilities, and decodes a track to a 24-bit stereo WAV. A conversion has two steps: a player
 * bridge decodes the source into a raw 32-bit PCM file beside the target, then a worker repacks
 * that file as WAV. The decode result, the stop flag and the end of the run are shared between the
 * running coroutine, its event listener and stop(). After a failure or a cancelled run neither
 * file is kept; after success only the WAV is.
 */
#include "cast/cast_format.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "player/bridge.hpp"

namespace cast {
namespace {

constexpr std::uint64_t kMostBeforeAudio = 0x200000;  // tags or metadata past 2 MiB: converted
constexpr int kMostBlocks = 4096;

unsigned byteAt(const std::string& bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

/// Whether the four bytes are an MPEG audio frame header: the sync, a known version and layer, and bit-rate and
/// rate indexes that are not the reserved ones. ADTS (layer 00) and any other stream with a sync-like start fail.
bool isMpegFrameHeader(const std::string& bytes) {
  // A short read is a plain no, so callers may pass whatever the reader gave. For FF FB 90 the
  // fields come out as version 3, layer 1, bit rate 9 and rate 0, which passes; FF F1 gives layer
  // 0 and fails.
  if (bytes.size() < 4) return false;
  const unsigned b1 = byteAt(bytes, 1);
  const unsigned b2 = byteAt(bytes, 2);
  if (byteAt(bytes, 0) != 0xFF || (b1 & 0xE0) != 0xE0) return false;
  const unsigned version = (b1 >> 3) & 3;
  const unsigned layer = (b1 >> 1) & 3;
  const unsigned bitRate = b2 >> 4;
  const unsigned rate = (b2 >> 2) & 3;
  return version != 1 && layer != 0 && bitRate != 15 && rate != 3;
}

// With no mime set, playsOn() answers false for this value on every speaker.
const CastFormat kUnrecognised{};

// Call this straight after the failing system call: it takes errno, which a later call may
// overwrite. Inside the braces errno is read before the message is formatted.
std::system_error fileError(const std::string& what, const std::filesystem::path& path) {
  return {errno, std::generic_category(), fmt::format("{} {}", what, path.string())};
}

struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// write() may take only part of the data, so this goes on from where it stopped, and a signal only
// causes a retry.
void writeAll(int fd, const unsigned char* data, std::size_t size, const std::filesystem::path& path) {
  while (size > 0) {
    const auto n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError("Can't write", path);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void putLittle(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

void putText(std::vector<unsigned char>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Expects interleaved stereo samples of 32 bits, little-endian, and drops the lowest byte of each
// without rounding. The header is written first, so its sizes come from the PCM file's length,
// which must be final by now.
void writeWavFile(const std::filesystem::path& pcm, const std::filesystem::path& wav, int rate) {
  FileCloser in{::open(pcm.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw fileError("Can't open", pcm);
  const auto length = ::lseek(in.fd, 0, SEEK_END);
  if (length < 0 || ::lseek(in.fd, 0, SEEK_SET) < 0) throw fileError("Can't read", pcm);
  // Four bytes in become three out, whole samples only: 10 bytes hold 2 samples, giving 6 bytes of
  // data.
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(length) / 4 * 3;
  // The RIFF size field holds the data size plus 36 in 32 bits. 0xFFFFFFDB + 36 is exactly
  // 0xFFFFFFFF, so one byte more would wrap.
  if (dataBytes > 0xFFFFFFDBull)
    throw std::filesystem::filesystem_error("Too long for a WAV", std::make_error_code(std::errc::file_too_large));
  FileCloser out{::open(wav.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (out.fd < 0) throw fileError("Can't create", wav);
  std::vector<unsigned char> header;
  header.reserve(44);
  putText(header, "RIFF");
  putLittle(header, static_cast<std::uint32_t>(dataBytes + 36), 4);
  putText(header, "WAVEfmt ");
  putLittle(header, 16, 4);
  putLittle(header, 1, 2);
  putLittle(header, 2, 2);
  putLittle(header, static_cast<std::uint32_t>(rate), 4);
  // A stereo frame is 2 × 3 = 6 bytes, so 48000 Hz gives 288000 bytes a second.
  putLittle(header, static_cast<std::uint32_t>(rate) * 6, 4);
  putLittle(header, 6, 2);
  putLittle(header, 24, 2);
  putText(header, "data");
  putLittle(header, static_cast<std::uint32_t>(dataBytes), 4);
  writeAll(out.fd, header.data(), header.size(), wav);

  constexpr std::size_t kChunk = 256 * 1024;  // a multiple of 4, so no sample is split between reads
  std::vector<unsigned char> chunk(kChunk);
  std::vector<unsigned char> packed(kChunk / 4 * 3);
  std::uint64_t left = static_cast<std::uint64_t>(length) / 4 * 4;  // a part sample at the end is dropped
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    std::size_t got = 0;
    // Fills the chunk completely before repacking, since a short read could otherwise end inside a
    // sample.
    while (got < want) {
      const auto n = ::read(in.fd, chunk.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw fileError("Can't read", pcm);
      got += static_cast<std::size_t>(n);
    }
    std::size_t o = 0;
    for (std::size_t i = 0; i < got; i += 4) {
      // The sample 0x12345678 lies in the file as 78 56 34 12; skipping the first byte leaves 56
      // 34 12, which is 0x123456.
      packed[o++] = chunk[i + 1];
      packed[o++] = chunk[i + 2];
      packed[o++] = chunk[i + 3];
    }
    writeAll(out.fd, packed.data(), o, wav);
    left -= got;
  }
  // Closed by hand because a late write error may show up only here, and the destructor could not
  // report it. Setting fd to -1 on both paths keeps FileCloser from closing the descriptor twice.
  if (::close(out.fd) != 0) {
    out.fd = -1;
    throw fileError("Can't write", wav);
  }
  out.fd = -1;
}

}  // namespace

// A FLAC whose rate, bits or channels are unknown is refused, and values equal to the speaker's
// limits are accepted.
bool CastFormat::playsOn(const CastAbility& ability) const {
  if (audioStart > kMostBeforeAudio) return false;
  if (mime == "audio/mpeg") return ability.mp3.has_value();
  if (mime == "audio/flac")
    return ability.flac && rate && bits && channels && *rate <= ability.maxRate && *bits <= ability.maxBits &&
           *channels <= 2;
  return false;
}

// The first 42 bytes are the FLAC marker (4), a block header (4) and the stream information (34).
// Shorter input can still pass as MP3, but not as FLAC.
base::Task<CastFormat> castFormatOf(ByteReader reader) {
  const auto head = co_await reader(0, 42);
  if (!head || head->size() < 4) co_return kUnrecognised;
  const std::string& b = *head;
  if (b.starts_with("ID3")) {
    if (b.size() < 10) co_return kUnrecognised;
    // The tag size has 7 bits a byte and leaves out the 10-byte tag header: size bytes 0, 0, 2, 1
    // give 257, so audio is looked for at 267.
    const std::uint64_t start =
        ((static_cast<std::uint64_t>(byteAt(b, 6)) << 21) | (byteAt(b, 7) << 14) | (byteAt(b, 8) << 7) | byteAt(b, 9)) +
        10;
    // A tag says nothing of what follows it: only an MPEG frame there makes it MP3.
    const auto frame = co_await reader(start, 4);
    if (frame && isMpegFrameHeader(*frame)) co_return CastFormat{.mime = "audio/mpeg", .audioStart = start};
    co_return kUnrecognised;
  }
  if (isMpegFrameHeader(b)) co_return CastFormat{.mime = "audio/mpeg"};
  if (b.starts_with("fLaC") && b.size() >= 42) {
    CastFormat format{.mime = "audio/flac"};
    // Rate takes 20 bits, channels less one 3 bits, and sample size less one 5 bits. Bytes 0A C4
    // 42 F0 give 44100 Hz, 2 channels and 16 bits.
    format.rate = static_cast<int>((byteAt(b, 18) << 12) | (byteAt(b, 19) << 4) | (byteAt(b, 20) >> 4));
    format.channels = static_cast<int>(((byteAt(b, 20) >> 1) & 7) + 1);
    format.bits = static_cast<int>((((byteAt(b, 20) & 1) << 4) | (byteAt(b, 21) >> 4)) + 1);
    // Hops from one metadata header to the next, reading 4 bytes each time. The first block, 34
    // bytes long, moves the offset from 4 to 42; the block with the top bit set is the last, and
    // audio starts after it.
    std::uint64_t offset = 4;
    for (int i = 0; i < kMostBlocks; ++i) {
      const auto block = co_await reader(offset, 4);
      if (!block || block->size() < 4) co_return kUnrecognised;
      offset +=
          ((static_cast<std::uint64_t>(byteAt(*block, 1)) << 16) | (byteAt(*block, 2) << 8) | byteAt(*block, 3)) + 4;
      if ((byteAt(*block, 0) & 0x80) != 0) break;
    }
    format.audioStart = offset;
    co_return format;
  }
  co_return kUnrecognised;
}

// Keeps to the 44100 family where the division is whole: 88200 becomes 44100, while 96000, 22050
// and an unknown rate become 48000.
int castTargetRate(std::optional<int> rate) {
  if (rate == 44100 || rate == 48000) return *rate;
  if (rate && *rate > 0 && *rate % 44100 == 0) return 44100;
  return 48000;
}

// On any failure the file at the WAV path is deleted, after unwinding has closed it, and the error
// goes on to the caller. The PCM file is left to the caller.
void writeWav24(const std::filesystem::path& pcm, const std::filesystem::path& wav, int rate) {
  try {
    writeWavFile(pcm, wav, rate);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(wav, ignored);
    throw;
  }
}

// ---- the conversion ----

namespace {

/// The failure of a decode, with libmpv's code for it when it gave one.
std::runtime_error undecodable(std::optional<int> code) {
  if (code) return std::runtime_error(fmt::format("could not decode (mpv error {})", *code));
  return std::runtime_error("could not decode the track");
}

}  // namespace

// The run is spawned only once the object is shared, because it takes a shared reference to
// itself.
std::shared_ptr<CastConversion> CastConversion::start(std::string uri, std::filesystem::path wav, int rate) {
  auto conversion = base::make<CastConversion>(std::move(wav), rate);
  base::spawn(conversion->run(std::move(uri)));
  return conversion;
}

CastConversion::CastConversion(std::filesystem::path wav, int rate)
    : wav_(std::move(wav)), pcm_(wav_.string() + ".pcm"), rate_(rate) {}

CastConversion::~CastConversion() {
  if (!done_.done()) removeFiles();
}

void CastConversion::removeFiles() const {
  std::error_code ignored;
  std::filesystem::remove(pcm_, ignored);
  std::filesystem::remove(wav_, ignored);
}

// Files go before the failure is announced, so whoever waits on the result finds nothing
// half-written.
void CastConversion::fail(std::exception_ptr error) {
  removeFiles();
  done_.fail(std::move(error));
}

base::Task<> CastConversion::run(std::string uri) {
  // Keeps the object alive across every suspension, which the listener's plain pointer to it
  // relies on.
  const auto self = base::sharedFrom(this);
  try {
    player::BridgeSettings settings;
    settings.title = "cast convert";
    settings.prefetchPlaylist = false;
    // As fast as the decoder goes.
    settings.options = player::pcmFileOptions(pcm_.string(), "s32", rate_, "stereo");
    settings.options.emplace_back("untimed", "yes");
    bridge_ = base::make<player::PlayerBridge>(settings);
    player_ = co_await bridge_->createPlayer("convert");
    // A stop may arrive during any wait, so the flag is checked again after the long ones; the
    // throw leads to the catch below, which deletes the files.
    if (stopped_) throw base::Cancelled();
    auto* player = player_.get();
    watch_ = player->playbackEvents().listen([this, player](const player::PlaybackEvent& event) {
      // Only a decode that reached the end counts; a stop, a shutdown or an error before it fails.
      if (event.processingState == player::ProcessingState::completed && !decoded_.done()) decoded_.complete(true);
      if ((event.errorCode || player->released()) && !decoded_.done()) decoded_.complete(false);
    });
    try {
      co_await player_->load({player::Source{.uri = uri}}, std::nullopt, std::nullopt);
    } catch (const player::PlayerError&) {
      throw undecodable(player_->entryError());
    }
    co_await player_->play();
    const bool decoded = co_await decoded_.task();
    // The code is read before the player is released below, as the error message needs it
    // afterwards.
    const auto failedWith = player_->entryError();
    watch_.reset();
    if (stopped_) throw base::Cancelled();
    // The decoder lets go of the PCM file only once it is gone.
    co_await bridge_->disposeAllPlayers();
    player_.reset();
    if (!decoded) throw undecodable(failedWith);
    if (stopped_) throw base::Cancelled();
    // The repacking runs off this thread and works on copies of the paths and rate, not on the
    // object.
    co_await base::runInWorker([pcm = pcm_, wav = wav_, rate = rate_] {
      writeWav24(pcm, wav, rate);
      std::error_code ignored;
      std::filesystem::remove(pcm, ignored);
    });
    if (stopped_) throw base::Cancelled();
    done_.complete(wav_);
  } catch (...) {
    const auto error = std::current_exception();
    if (!base::isCancelled(error)) base::log("cast convert: {}", base::describe(error));
    fail(error);
  }
  watch_.reset();
  // Reached after success and failure alike; stop() waits for it.
  ran_.complete();
}

// The first call returns once the run has ended; a repeated call returns at once, without waiting.
base::Task<> CastConversion::stop() {
  const auto self = base::sharedFrom(this);
  if (stopped_) co_return;
  stopped_ = true;
  // Wakes a run that is waiting for the decode; the check keeps a result already given from being
  // completed twice.
  if (!decoded_.done()) decoded_.complete(false);
  try {
    if (bridge_) co_await bridge_->disposeAllPlayers();
  } catch (const std::exception& error) {
    base::log("cast convert: {}", error.what());
  }
  player_.reset();
  // The run ends by itself now, deleting what it wrote unless it had finished before the stop.
  co_await ran_.task();
}

}  // namespace cast
