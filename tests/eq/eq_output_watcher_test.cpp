// The output in use: read from `pactl list sinks` texts, and followed on a private sound server through its
// events, a restart of the server and a system without `pactl`.
#include "eq/eq_output_watcher.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "eq/wait_for.hpp"
#include "support/audio_fixtures.hpp"
#include "support/pulse_server.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

// Two sinks as `pactl list sinks` prints them under LC_ALL=C (shortened).
constexpr std::string_view kSinks = R"(Sink #0
	State: SUSPENDED
	Name: alsa_output.pci-0000_00_1f.3.analog-stereo
	Description: Built-in Audio Analog Stereo
	Driver: module-alsa-card.c
	Properties:
		alsa.resolution_bits = "16"
		device.form_factor = "internal"
		device.description = "Built-in Audio Analog Stereo"
	Ports:
		analog-output-speaker: Speakers (type: Speaker, priority: 10000, availability unknown)
		analog-output-headphones: Headphones (type: Headphones, priority: 9900, available)
	Active Port: analog-output-headphones
	Formats:
		pcm

Sink #1
	State: RUNNING
	Name: bluez_output.00_1B_66_AA_BB_CC.1
	Description: Living room speaker
	Properties:
		device.form_factor = "speaker"
	Active Port: speaker-output

Sink #2
	Name: alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo
	Description: Scarlett 2i2 Analog Stereo
	Active Port: analog-output

Sink #3
	Name: alsa_output.pci-0000_01_00.1.hdmi-stereo
	Description: GA102 High Definition Audio Controller Digital Stereo (HDMI)
	Properties:
		device.form_factor = ""
	Active Port: hdmi-output-0

Sink #4
	Name: alsa_output.usb-Generic_Headset-00.analog-stereo
	Description: Generic Headset
	Properties:
		device.form_factor = "headset"

Sink #5
	Name: alsa_output.usb-Generic_Headset-01.analog-stereo
	Description: Generic Headset
)";

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  out.replace(out.find(from), from.size(), to);
  return out;
}

TEST(EqOutputTest, TheDefaultSinksBlockGivesIdNameAndKind) {
  const auto speakerPort =
      replaced(kSinks, "Active Port: analog-output-headphones", "Active Port: analog-output-speaker");
  struct Case {
    std::string sink;
    std::string sinks;
    std::string id;
    std::string name;
    EqOutputKind kind;
  };
  const std::string builtIn = "alsa_output.pci-0000_00_1f.3.analog-stereo";
  const Case cases[] = {
      {builtIn, std::string(kSinks), builtIn + ":analog-output-headphones", "Built-in Audio Analog Stereo, headphones",
       EqOutputKind::headphones},
      // The form factor says "internal"; the word "speaker" in the port decides.
      {builtIn, speakerPort, builtIn + ":analog-output-speaker", "Built-in Audio Analog Stereo",
       EqOutputKind::speakers},
      // Bluetooth by the sink's name, whatever its form factor says.
      {"bluez_output.00_1B_66_AA_BB_CC.1", std::string(kSinks), "bluez_output.00_1B_66_AA_BB_CC.1:speaker-output",
       "Living room speaker", EqOutputKind::bluetooth},
      {"alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo", std::string(kSinks),
       "alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo:analog-output", "Scarlett 2i2 Analog Stereo",
       EqOutputKind::usb},
      {"alsa_output.pci-0000_01_00.1.hdmi-stereo", std::string(kSinks),
       "alsa_output.pci-0000_01_00.1.hdmi-stereo:hdmi-output-0",
       "GA102 High Definition Audio Controller Digital Stereo (HDMI)", EqOutputKind::hdmi},
      // A headset by its form factor is headphones; by its words alone, Bluetooth.
      {"alsa_output.usb-Generic_Headset-00.analog-stereo", std::string(kSinks),
       "alsa_output.usb-Generic_Headset-00.analog-stereo", "Generic Headset", EqOutputKind::headphones},
      {"alsa_output.usb-Generic_Headset-01.analog-stereo", std::string(kSinks),
       "alsa_output.usb-Generic_Headset-01.analog-stereo", "Generic Headset", EqOutputKind::bluetooth},
      // A sink the list lacks, or no list at all: the sink's name alone.
      {"alsa_output.usb-FiiO_K3-00", std::string(kSinks), "alsa_output.usb-FiiO_K3-00", "alsa_output.usb-FiiO_K3-00",
       EqOutputKind::usb},
      {"bluez_sink.AA_BB", "", "bluez_sink.AA_BB", "bluez_sink.AA_BB", EqOutputKind::bluetooth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    const auto output = linuxOutputFrom(c.sink, c.sinks);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->id, c.id);
    EXPECT_EQ(output->name, c.name);
    EXPECT_EQ(output->kind, c.kind);
  }
  EXPECT_EQ(linuxOutputFrom("", kSinks), std::nullopt);
}

TEST(EqOutputTest, KindsByWordsInTheirOrder) {
  const std::pair<std::string_view, EqOutputKind> cases[] = {
      {"Galaxy Buds Pro Headphones", EqOutputKind::bluetooth},  // row 1 comes first
      {"Earbuds", EqOutputKind::bluetooth},
      {"Sennheiser HDPN", EqOutputKind::headphones},
      {"DisplayPort 2", EqOutputKind::hdmi},
      {"Hermes Output", EqOutputKind::usb},  // "rme" inside a word
      {"Realtek ALC897", EqOutputKind::speakers},
      {"Null Output", EqOutputKind::other},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(kindFromName(text), kind) << text;
}

// The `pactl` processes whose parent is `parent` and that have not ended.
std::vector<pid_t> pactlChildren(pid_t parent = ::getpid()) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.substr(line.find('(') + 1, close - line.find('(') - 1) != "pactl") continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

bool alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  return line[line.rfind(')') + 2] != 'Z';
}

void pactl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ASSERT_EQ(fixtures::run(argv), 0);
}

void addHeadphones(const std::string& name) {
  pactl({"load-module", "module-null-sink", "sink_name=" + name, "sink_properties=device.form_factor=headphone"});
}

class EqOutputWatcherTest : public ::testing::Test {
 protected:
  std::shared_ptr<EqOutputWatcher> start() {
    auto watcher = base::runSync(EqOutputWatcher::platform());
    subscription = watcher->changes().listen([this](const EqOutput& output) { seen.push_back(output); });
    return watcher;
  }

  std::unique_ptr<support::PulseServer> pulse = std::make_unique<support::PulseServer>();
  std::vector<EqOutput> seen;
  base::Subscription subscription;
};

TEST_F(EqOutputWatcherTest, ANewDefaultSinkIsReportedAfterTheEventsSettle) {
  addHeadphones("kestrune_phones");
  pactl({"set-default-sink", support::PulseServer::kSink});
  auto watcher = start();
  const auto first = watcher->current();
  EXPECT_EQ(first.id, support::PulseServer::kSink);
  EXPECT_EQ(first.kind, EqOutputKind::other);

  const auto asked = std::chrono::steady_clock::now();
  pactl({"set-default-sink", "kestrune_phones"});
  ASSERT_TRUE(base::runUntil([&] { return !seen.empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 250ms);
  EXPECT_EQ(seen[0].id, "kestrune_phones");
  EXPECT_EQ(seen[0].kind, EqOutputKind::headphones);
  EXPECT_EQ(watcher->current(), seen[0]);

  pactl({"set-default-sink", support::PulseServer::kSink});
  ASSERT_TRUE(base::runUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1], first);

  // Events that leave the output as it is report nothing: the next report is the next change.
  pactl({"set-sink-volume", support::PulseServer::kSink, "50%"});
  pactl({"set-default-sink", "kestrune_phones"});
  ASSERT_TRUE(base::runUntil([&] { return seen.size() >= 3; }));
  EXPECT_EQ(seen[2].id, "kestrune_phones");
  watcher->dispose();
  EXPECT_TRUE(waitFor([] { return pactlChildren().empty(); }));
}

TEST_F(EqOutputWatcherTest, AfterTheSoundServerRestartsThePollsFindIt) {
  addHeadphones("kestrune_phones");
  pactl({"set-default-sink", "kestrune_phones"});
  auto watcher = start();
  ASSERT_EQ(watcher->current().id, "kestrune_phones");

  pulse.reset();
  pulse = std::make_unique<support::PulseServer>();  // a new server, whose default is its one null sink
  ASSERT_TRUE(base::runUntil([&] { return !seen.empty(); }, 15s));
  EXPECT_EQ(seen[0].id, support::PulseServer::kSink);

  // And its events are followed again.
  ASSERT_TRUE(waitFor([] { return pactlChildren().size() == 1; }));
  addHeadphones("kestrune_phones_2");
  pactl({"set-default-sink", "kestrune_phones_2"});
  ASSERT_TRUE(base::runUntil([&] { return seen.size() == 2; }, 3s));
  EXPECT_EQ(seen[1].kind, EqOutputKind::headphones);
  watcher->dispose();
}

TEST_F(EqOutputWatcherTest, WithoutPactlTheOutputIsThisComputer) {
  const std::string path = std::getenv("PATH");
  const auto empty = fixtures::testFolder() / "bin";
  std::filesystem::create_directories(empty);
  setenv("PATH", empty.c_str(), 1);
  auto watcher = start();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(watcher->current(), fallbackOutput());
  EXPECT_EQ(watcher->current().name, "This computer");
  EXPECT_TRUE(pactlChildren().empty());
  watcher->dispose();
}

TEST_F(EqOutputWatcherTest, ASoundServerThatDoesNotAnswerLeavesThisComputer) {
  std::shared_ptr<EqOutputWatcher> watcher;
  {
    const auto frozen = pulse->freeze();
    watcher = start();
    EXPECT_TRUE(pactlChildren().empty());  // the client that waited was stopped
  }
  EXPECT_EQ(watcher->current(), fallbackOutput());
  watcher->dispose();
}

// Run as a program of its own by the test below: it follows the events of that test's server until it is killed.
TEST(EqOutputWatcherProgram, DISABLED_HoldsAWatcherUntilKilled) {
  const char* report = std::getenv("KESTRUNE_WATCHER_PID_FILE");
  ASSERT_NE(report, nullptr);
  auto watcher = base::runSync(EqOutputWatcher::platform());
  ASSERT_TRUE(waitFor([] { return pactlChildren().size() == 1; }));
  std::ofstream(report) << pactlChildren()[0] << '\n';
  (void)base::runUntil([] { return false; }, 60s);
}

TEST_F(EqOutputWatcherTest, EventChildrenEndWithTheProgram) {
  const auto file = fixtures::testFolder() / "pactl.pid";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  setenv("KESTRUNE_WATCHER_PID_FILE", file.c_str(), 1);
  const pid_t program = ::fork();
  if (program == 0) {
    ::execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
            "--gtest_filter=EqOutputWatcherProgram.DISABLED_HoldsAWatcherUntilKilled", nullptr);
    ::_exit(127);
  }
  unsetenv("KESTRUNE_WATCHER_PID_FILE");
  ASSERT_GT(program, 0);
  pid_t child = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> child);
      },
      30s));
  ASSERT_TRUE(alive(child));
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  EXPECT_TRUE(waitFor([&] { return !alive(child); }));
}

}  // namespace
}  // namespace eq
