// What the file host's tests share: a speaker that listens and never answers (the host only needs to reach it),
// curl run as the speaker, or from another address, while the loop runs, and what ffprobe reads of a file.
#pragma once

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "cast/cast_file_host.hpp"
#include "player/library.hpp"
#include "support/temp_folder.hpp"

namespace cast::testing {

using namespace std::chrono_literals;

/// A TCP port on 127.0.0.1 that takes connections into its backlog and never answers.
class ListeningSpeaker {
 public:
  ListeningSpeaker() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 64);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~ListeningSpeaker() { ::close(fd_); }
  ListeningSpeaker(const ListeningSpeaker&) = delete;
  ListeningSpeaker& operator=(const ListeningSpeaker&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Fetched {
  /// curl's exit code: 0, 18 for a body cut short, 52 for no answer at all.
  int exit = -1;
  int status = 0;
  std::string head;
  std::string body;

  /// A header's value as sent, or "" without it.
  std::string header(std::string_view name) const {
    std::string lowerHead = head;
    for (auto& c : lowerHead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = std::string(name) + ":";
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lowerHead.rfind("\n" + key);
    if (at == std::string::npos) return "";
    const auto start = at + 1 + key.size();
    const auto end = head.find('\r', start);
    auto value = head.substr(start, end - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }
};

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Fetches `url` with curl from `from` while the UI loop runs.
inline Fetched fetch(const std::string& url, std::vector<std::string> options = {}, const std::string& from = "") {
  static int serial = 0;
  const auto stem = std::filesystem::temp_directory_path() / fmt::format("curl-{}-{}", ::getpid(), ++serial);
  std::string command = "curl -s --max-time 30 --noproxy '*' -D '" + stem.string() + ".head' -o '" + stem.string() +
                        ".body' -w '%{http_code}'";
  if (!from.empty()) command += " --interface " + from;
  for (const auto& option : options) command += " '" + option + "'";
  command += " '" + url + "' > '" + stem.string() + ".code'";
  std::promise<int> ran;
  auto running = ran.get_future();
  std::thread curl([command, &ran] {
    ran.set_value(std::system(command.c_str()));
    base::post([] {});  // wakes the loop that waits for it
  });
  base::runUntil([&] { return running.wait_for(0ms) == std::future_status::ready; }, 40s);
  curl.join();
  const int status = running.get();
  Fetched out;
  out.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.status = std::atoi(readWhole(stem.string() + ".code").c_str());
  out.head = readWhole(stem.string() + ".head");
  out.body = readWhole(stem.string() + ".body");
  for (const char* ext : {".head", ".body", ".code"}) std::filesystem::remove(stem.string() + ext);
  return out;
}

/// ffprobe's "key=value" lines for the first audio stream of a file: codec_name, sample_rate, channels,
/// bits_per_sample.
inline std::string probe(const std::filesystem::path& file) {
  const auto out = file.string() + ".probe";
  const auto command = fmt::format(
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bits_per_sample "
      "-of default=noprint_wrappers=1 '{}' > '{}'",
      file.string(), out);
  std::system(command.c_str());
  auto text = readWhole(out);
  std::filesystem::remove(out);
  return text;
}

/// Runs ffmpeg with `arguments` (quoted as given); fails the test when it fails.
inline void ffmpeg(const std::string& arguments) {
  ASSERT_EQ(std::system(("ffmpeg -v error -y " + arguments).c_str()), 0) << arguments;
}

inline CastItem itemOf(const std::string& id, const std::filesystem::path& file) {
  return CastItem{.id = id, .uri = "file://" + file.string(), .title = file.filename().string()};
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { player::ensureInitialized(); }
  void TearDown() override {
    if (host) base::runSync(host->close(), 30s);
  }

  void open(CastAbility ability = {.flac = "audio/flac", .mp3 = "audio/mpeg", .wav = "audio/wav"}) {
    host = base::runSync(CastFileHost::open(ability, folder.path() / "cast", "127.0.0.1", speaker.port()));
  }
  CastLoad prepare(CastItem item) { return base::runSync(host->prepare(std::move(item)), 60s); }
  /// The files the host keeps now.
  std::vector<std::filesystem::path> castFiles() const {
    std::vector<std::filesystem::path> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "cast", ignored))
      out.push_back(entry.path());
    return out;
  }

  support::TempFolder folder;
  ListeningSpeaker speaker;
  std::shared_ptr<CastFileHost> host;
};

}  // namespace cast::testing
