// Tracks a speaker cannot take, converted and served: what arrives is decoded with ffmpeg, and no converted file
// outlives the cast, whether its conversion finished, failed or was stopped, or past the next cast when the copy of
// the program that made it was killed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "host_fixture.hpp"
#include "support/audio_fixtures.hpp"

namespace cast::testing {
namespace {

/// What ffprobe reads of the answer to `url`, fetched as the speaker.
std::string served(const std::string& url, const std::filesystem::path& dir) {
  const auto got = fetch(url);
  EXPECT_EQ(got.status, 200);
  const auto file = dir / "served.bin";
  std::ofstream(file, std::ios::binary) << got.body;
  auto facts = probe(file);
  std::filesystem::remove(file);
  return facts;
}

std::string wavFacts(int rate) {
  return fmt::format("codec_name=pcm_s24le\nsample_rate={}\nchannels=2\nbits_per_sample=24\n", rate);
}

/// A FLAC tone at `rate`, 1 s long.
std::filesystem::path flacAt(const std::filesystem::path& dir, int rate) {
  const auto path = dir / fmt::format("tone-{}.flac", rate);
  ffmpeg(fmt::format("-f lavfi -i 'sine=frequency=440:sample_rate={}:duration=1' -ac 2 -c:a flac '{}'", rate,
                     path.string()));
  return path;
}

TEST_F(HostTest, ConvertsWhatTheSpeakerCannotTakeAndDeletesItWithTheCast) {
  open({.flac = "audio/flac", .mp3 = "audio/mpeg", .wav = "audio/wav", .maxRate = 48000, .maxBits = 24});
  const auto dir = folder.path();
  const auto ogg = dir / "tone.ogg";
  ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' -ac 2 -c:a libvorbis '" + ogg.string() + "'");
  const auto aac = dir / "tone.aac";
  ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' -ac 2 -c:a aac -f adts '" + aac.string() + "'");
  // FLAC behind an ID3 tag of 20 bytes.
  const auto plain = flacAt(dir, 44100);
  const auto tagged = dir / "tagged.flac";
  std::ofstream(tagged, std::ios::binary)
      << std::string("ID3\x03\0\0\0\0\0\x0A", 10) << std::string(10, '\0') << readWhole(plain);
  const auto mp3 = fixtures::makeAudio(dir, "tagged", {.extension = "mp3", .metadata = {{"title", "Tagged"}}});

  struct Case {
    std::filesystem::path file;
    std::string contentType;
    std::string facts;
  };
  const std::vector<Case> cases = {
      {ogg, "audio/wav", wavFacts(48000)},
      {flacAt(dir, 96000), "audio/wav", wavFacts(48000)},
      {flacAt(dir, 88200), "audio/wav", wavFacts(44100)},
      {aac, "audio/wav", wavFacts(48000)},
      {tagged, "audio/wav", wavFacts(48000)},
  };
  int id = 0;
  for (const auto& [file, contentType, facts] : cases) {
    SCOPED_TRACE(file.filename().string());
    const auto load = prepare(itemOf(std::to_string(++id), file));
    EXPECT_EQ(load.contentType, contentType);
    EXPECT_TRUE(load.url.ends_with("/track.wav"));
    EXPECT_EQ(served(load.url, dir), facts);
  }
  // A tagged MP3 and a FLAC file the speaker takes go as they are.
  const auto asMp3 = prepare(itemOf("mp3", mp3));
  EXPECT_EQ(asMp3.contentType, "audio/mpeg");
  EXPECT_EQ(fetch(asMp3.url).body, readWhole(mp3));
  const auto asFlac = prepare(itemOf("flac", plain));
  EXPECT_TRUE(asFlac.url.ends_with("/track.flac"));
  EXPECT_EQ(fetch(asFlac.url).body, readWhole(plain));

  // At most three conversions are kept; the folder is emptied when the cast ends.
  EXPECT_LE(castFiles().size(), 3u);
  base::runSync(host->close(), 30s);
  EXPECT_TRUE(castFiles().empty());
  EXPECT_TRUE(std::filesystem::exists(ogg));
}

TEST_F(HostTest, NeverEvictsTheConversionBehindWhatPlaysOrIsLinedUp) {
  open();
  std::vector<CastItem> items;
  for (int i = 0; i < 5; ++i) {
    const auto path = folder.path() / fmt::format("tone-{}.wav", i);
    ffmpeg(fmt::format("-f lavfi -i 'sine=frequency={}:sample_rate=44100:duration=0.5' -ac 2 '{}'", 300 + 100 * i,
                       path.string()));
    items.push_back(itemOf(std::to_string(i), path));
  }
  const auto current = prepare(items[0]);
  // The next track changes three times while the first plays.
  for (int i = 1; i <= 4; ++i) host->keepOnly({current, prepare(items[static_cast<std::size_t>(i)])});
  EXPECT_EQ(fetch(current.url).status, 200);
  EXPECT_EQ(host->conversions(), 3u);
  EXPECT_EQ(castFiles().size(), 3u);
}

/// A source that answers the sniffer's range request with the start of an Ogg stream, and takes every other request
/// and never answers it: a conversion of it stalls.
class StallingSource {
 public:
  StallingSource() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
      throw std::system_error(errno, std::generic_category(), "the stalling source cannot listen");
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        char request[4096];
        const auto n = ::read(client, request, sizeof request);
        if (n > 0 && std::string_view(request, static_cast<std::size_t>(n)).find("bytes=0-41") != std::string::npos) {
          const std::string body = "OggS" + std::string(38, '\0');
          const auto answer = fmt::format(
              "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-41/100000\r\nContent-Length: 42\r\n"
              "Connection: close\r\n\r\n{}",
              body);
          [[maybe_unused]] const auto w = ::write(client, answer.data(), answer.size());
          ::close(client);
          continue;
        }
        const std::lock_guard lock(mutex_);
        held_.push_back(client);
        ++requests_;
        base::post([] {});  // wakes a loop that waits for the request
      }
    });
  }
  ~StallingSource() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (const int fd : held_) ::close(fd);
  }
  StallingSource(const StallingSource&) = delete;
  StallingSource& operator=(const StallingSource&) = delete;
  std::string url() const { return fmt::format("http://127.0.0.1:{}/track", port_); }
  int requests() const { return requests_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> held_;
  std::atomic<int> requests_ = 0;
};

TEST_F(HostTest, ClosingStopsAConversionNothingElseWouldEnd) {
  open();
  const StallingSource source;
  auto preparing = host->prepare(CastItem{.id = "1", .uri = source.url(), .title = "Stalled"});
  // The decoder has asked for the track and waits for it.
  ASSERT_TRUE(base::runUntil([&] { return source.requests() > 0; }, 20s));
  EXPECT_FALSE(preparing.ready());
  const auto start = std::chrono::steady_clock::now();
  base::runSync(host->close(), 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(base::runUntil([&] { return preparing.ready(); }, 5s));
  EXPECT_TRUE(preparing.failed());
  EXPECT_TRUE(castFiles().empty());
}

TEST_F(HostTest, AFailedConversionLeavesNoFileAndIsTriedAgain) {
  open();
  const auto broken = folder.path() / "broken.ogg";
  std::ofstream(broken, std::ios::binary) << "OggS" << std::string(5000, 'x');
  // The failure says what libmpv made of it.
  try {
    prepare(itemOf("1", broken));
    ADD_FAILURE() << "prepared";
  } catch (const std::exception& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("could not decode (mpv error -")) << error.what();
  }
  EXPECT_TRUE(castFiles().empty());
  EXPECT_EQ(host->conversions(), 0u);
  // A speaker without WAV gets a clear refusal.
  base::runSync(host->close());
  open({.flac = "audio/flac"});
  try {
    prepare(itemOf("2", broken));
    ADD_FAILURE() << "prepared";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "This speaker takes no WAV to convert to");
  }
}

TEST_F(HostTest, OpeningRemovesWhatAKilledCopyOfTheProgramLeftAndKeepsALiveOnesFiles) {
  // A process that has ended: its pid names no live process now.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const auto cast = folder.path() / "cast";
  std::filesystem::create_directories(cast);
  const std::vector<std::string> left = {fmt::format("{}-a1b2.wav", gone), fmt::format("{}-a1b2.wav.pcm", gone)};
  const std::vector<std::string> kept = {fmt::format("{}-c3d4.wav", ::getppid()), "notes.txt"};
  for (const auto& name : left) std::ofstream(cast / name) << "converted";
  for (const auto& name : kept) std::ofstream(cast / name) << "converted";
  open();
  std::vector<std::string> names;
  for (const auto& file : castFiles()) names.push_back(file.filename().string());
  std::ranges::sort(names);
  auto expected = kept;
  std::ranges::sort(expected);
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace cast::testing
