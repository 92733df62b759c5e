// The output in use: formed from what the sound server tells of its default sink, and followed on a private sound
// server through its events, a restart of the server, a server that does not answer and a system without one.
#include "eq/eq_output_watcher.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "eq/wait_for.hpp"
#include "support/audio_fixtures.hpp"
#include "support/pulse_server.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

TEST(EqOutputTest, TheDefaultSinksFactsGiveIdNameAndKind) {
  const std::string builtIn = "alsa_output.pci-0000_00_1f.3.analog-stereo";
  const SinkFacts analog{
      .description = "Built-in Audio Analog Stereo", .port = "analog-output-headphones", .formFactor = "internal"};
  struct Case {
    std::string sink;
    std::optional<SinkFacts> facts;
    std::string id;
    std::string name;
    EqOutputKind kind;
  };
  const Case cases[] = {
      {builtIn, analog, builtIn + ":analog-output-headphones", "Built-in Audio Analog Stereo, headphones",
       EqOutputKind::headphones},
      // The form factor says "internal"; the word "speaker" in the port decides.
      {builtIn, SinkFacts{analog.description, "analog-output-speaker", "internal"}, builtIn + ":analog-output-speaker",
       "Built-in Audio Analog Stereo", EqOutputKind::speakers},
      // Bluetooth by the sink's name, whatever its form factor says.
      {"bluez_output.00_1B_66_AA_BB_CC.1", SinkFacts{"Living room speaker", "speaker-output", "speaker"},
       "bluez_output.00_1B_66_AA_BB_CC.1:speaker-output", "Living room speaker", EqOutputKind::bluetooth},
      {"alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo",
       SinkFacts{"Scarlett 2i2 Analog Stereo", "analog-output", ""},
       "alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo:analog-output", "Scarlett 2i2 Analog Stereo",
       EqOutputKind::usb},
      {"alsa_output.pci-0000_01_00.1.hdmi-stereo",
       SinkFacts{"GA102 High Definition Audio Controller Digital Stereo (HDMI)", "hdmi-output-0", ""},
       "alsa_output.pci-0000_01_00.1.hdmi-stereo:hdmi-output-0",
       "GA102 High Definition Audio Controller Digital Stereo (HDMI)", EqOutputKind::hdmi},
      // A headset by its form factor is headphones; by its words alone, Bluetooth.
      {"alsa_output.usb-Generic_Headset-00.analog-stereo", SinkFacts{"Generic Headset", "", "headset"},
       "alsa_output.usb-Generic_Headset-00.analog-stereo", "Generic Headset", EqOutputKind::headphones},
      {"alsa_output.usb-Generic_Headset-01.analog-stereo", SinkFacts{"Generic Headset", "", ""},
       "alsa_output.usb-Generic_Headset-01.analog-stereo", "Generic Headset", EqOutputKind::bluetooth},
      // No description, or a sink the server no longer describes: the sink's name alone.
      {"alsa_output.usb-FiiO_K3-00", SinkFacts{}, "alsa_output.usb-FiiO_K3-00", "alsa_output.usb-FiiO_K3-00",
       EqOutputKind::usb},
      {"bluez_sink.AA_BB", std::nullopt, "bluez_sink.AA_BB", "bluez_sink.AA_BB", EqOutputKind::bluetooth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    const auto output = linuxOutputFrom(c.sink, c.facts);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->id, c.id);
    EXPECT_EQ(output->name, c.name);
    EXPECT_EQ(output->kind, c.kind);
  }
  EXPECT_EQ(linuxOutputFrom("", analog), std::nullopt);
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

void pactl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ASSERT_EQ(fixtures::run(argv), 0);
}

void addHeadphones(const std::string& name) {
  pactl({"load-module", "module-null-sink", "sink_name=" + name, "sink_properties=device.form_factor=headphone"});
}

/// How many of the server's clients are this program's (a watcher's connection names it).
int ownClients() {
  std::string listed;
  if (fixtures::run({"pactl", "list", "clients"}, &listed) != 0) return -1;
  int count = 0;
  for (auto at = listed.find("application.name = \"Kestrune\""); at != std::string::npos;
       at = listed.find("application.name = \"Kestrune\"", at + 1))
    ++count;
  return count;
}

/// Runs `fn` with the search path emptied: no command-line client can be started meanwhile.
template <class Fn>
auto withoutPath(Fn fn) {
  const std::string path = std::getenv("PATH");
  const auto empty = fixtures::testFolder() / "bin";
  std::filesystem::create_directories(empty);
  setenv("PATH", empty.c_str(), 1);
  struct Restore {
    std::string path;
    ~Restore() { setenv("PATH", path.c_str(), 1); }
  } restore{path};
  return fn();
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
  // Read and followed through the server's own protocol: no command-line client is needed.
  auto watcher = withoutPath([&] { return start(); });
  const auto first = watcher->current();
  EXPECT_EQ(first.id, support::PulseServer::kSink);
  EXPECT_EQ(first.kind, EqOutputKind::other);
  EXPECT_EQ(ownClients(), 1);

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
  EXPECT_TRUE(waitFor([] { return ownClients() == 0; }));
}

TEST_F(EqOutputWatcherTest, ADefaultSinkChosenElsewhereMovesTheEqualizer) {
  addHeadphones("kestrune_phones");
  pactl({"set-default-sink", support::PulseServer::kSink});
  const auto folder = fixtures::testFolder() / "equalizer";
  std::filesystem::create_directories(folder);
  auto preferences = base::runSync(base::Preferences::open(folder / "preferences.db"));
  int applied = 0;
  auto controller =
      base::make<EqController>(preferences, EqCapabilities::permissive(), EqChainTarget([&](EqChainPtr) { ++applied; }),
                               base::runSync(EqOutputWatcher::platform()));
  ASSERT_EQ(controller->inUse().id, support::PulseServer::kSink);
  const int before = applied;

  pactl({"set-default-sink", "kestrune_phones"});
  ASSERT_TRUE(base::runUntil([&] { return controller->inUse().id == "kestrune_phones"; }));
  EXPECT_EQ(controller->inUse().kind, EqOutputKind::headphones);
  EXPECT_EQ(controller->outputs().size(), 2u);
  EXPECT_GT(applied, before);
  base::runSync(controller->close());
  EXPECT_TRUE(waitFor([] { return ownClients() == 0; }));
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

  // And its events are followed again, over one connection.
  EXPECT_EQ(ownClients(), 1);
  addHeadphones("kestrune_phones_2");
  pactl({"set-default-sink", "kestrune_phones_2"});
  ASSERT_TRUE(base::runUntil([&] { return seen.size() == 2; }, 3s));
  EXPECT_EQ(seen[1].kind, EqOutputKind::headphones);
  watcher->dispose();
}

TEST_F(EqOutputWatcherTest, WithoutASoundServerTheOutputIsThisComputer) {
  const std::string address = pulse->address();
  setenv("PULSE_SERVER", ("unix:" + (fixtures::testFolder() / "no-server").string()).c_str(), 1);
  auto watcher = start();
  setenv("PULSE_SERVER", address.c_str(), 1);
  EXPECT_EQ(watcher->current(), fallbackOutput());
  EXPECT_EQ(watcher->current().name, "This computer");
  // Its polls find the server once there is one.
  ASSERT_TRUE(base::runUntil([&] { return !seen.empty(); }, 15s));
  EXPECT_EQ(seen[0].id, support::PulseServer::kSink);
  watcher->dispose();
}

TEST_F(EqOutputWatcherTest, AStoppedServerHoldsNothingWhileItsAnswerIsAwaited) {
  auto watcher = start();
  int ticks = 0;
  const auto ticker = base::every(base::Duration(10), [&] { ++ticks; });
  std::optional<base::Task<std::optional<EqOutput>>> read;
  {
    const auto frozen = pulse->freeze();
    read = linuxOutput();
    // The call has returned with the question asked and unanswered, and the loop goes on turning meanwhile.
    EXPECT_FALSE(read->ready());
    ASSERT_TRUE(base::runUntil([&] { return ticks >= 20; }));
    EXPECT_FALSE(read->ready());
  }
  const auto output = base::runSync(std::move(*read));
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, watcher->current());
  watcher->dispose();
}

TEST_F(EqOutputWatcherTest, ASoundServerThatDoesNotAnswerLeavesThisComputer) {
  std::shared_ptr<EqOutputWatcher> watcher;
  {
    const auto frozen = pulse->freeze();
    watcher = start();
  }
  EXPECT_EQ(watcher->current(), fallbackOutput());
  // The connection that waited was given up.
  EXPECT_TRUE(waitFor([] { return ownClients() == 0; }));
  watcher->dispose();
}

}  // namespace
}  // namespace eq
