/*
 * Checks how a resolved network service becomes a server entry, how the list of entries tells its
 * listeners of changes, and how both work with a real announcement. The first two tests feed
 * services and entries in by hand, so they need no network. The last one publishes a service
 * through Avahi, waits on the event loop for it to be listed, then withdraws it and waits for the
 * list to empty.
 */
#include "backends/kzserver/discovery.hpp"

#include <gtest/gtest.h>

#include "base/log_tap.hpp"
#include "base/loop.hpp"
#include "support/avahi_network.hpp"

using namespace backends::kzserver;

namespace {

TEST(KzDiscoveryTest, AResolvedServiceIsListedUnderItsBestAddress) {
  const std::string key(64, 'd');
  // The announced name wins over the service's own unless it is blank, and an id that isn't a key
  // is left out, while a valid one is put in small letters. The host name is used only without
  // addresses and loses its closing dot.
  const struct {
    std::string name;
    KzResolvedService service;
    std::optional<KzFound> found;
  } cases[] = {
      {"IPv4 before IPv6",
       {"Attic",
        "attic.local",
        {"fe80::1", "192.168.1.9"},
        3650,
        {{"id", std::string(64, 'D')}, {"name", "Attic music"}}},
       KzFound{"Attic music", "192.168.1.9:3650", key}},
      {"an IPv6 literal alone",
       {"Attic", "attic.local", {"fe80::1"}, 3650, {}},
       KzFound{"Attic", "[fe80::1]:3650", {}}},
      {"a host name with a dot",
       {"Attic", "attic.local.", {}, 3650, {{"id", "not-a-key"}, {"name", " "}}},
       KzFound{"Attic", "attic.local:3650", {}}},
      {"no address", {"Attic", "", {}, 3650, {}}, std::nullopt},
      {"no port", {"Attic", "attic.local", {"192.168.1.9"}, 0, {}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KzDiscovery::fromService(c.service), c.found) << c.name;
}

TEST(KzDiscoveryTest, ListenersHearOfChangesOnly) {
  auto discovery = base::make<KzDiscovery>();
  int heard = 0;
  const auto listening = discovery->listen([&] { ++heard; });
  discovery->put("b", {"beta", "10.0.0.2:3650", {}});
  discovery->put("b", {"beta", "10.0.0.2:3650", {}});
  discovery->put("a", {"Alpha", "10.0.0.1:3650", {}});
  discovery->put("c", {"alpha2", "10.0.0.3:3650", {}});
  // Four puts but three calls, because repeating the same entry under "b" changes nothing.
  EXPECT_EQ(heard, 3);
  std::vector<std::string> names;
  for (const auto& found : discovery->found()) names.push_back(found.name);
  // Sorted by name, not by key or arrival: "c" comes before "b" here.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha2", "beta"}));
  // Losing an unknown key is silent, so only "a" brings the count to four.
  discovery->lose("x");
  discovery->lose("a");
  EXPECT_EQ(heard, 4);
  discovery->dispose();
  discovery->put("d", {"delta", "10.0.0.4:3650", {}});
  EXPECT_EQ(heard, 4);
}

TEST(KzDiscoveryTest, AnAnnouncedServerComesAndGoes) {
  auto& network = support::AvahiNetwork::shared();
  std::vector<std::string> logged;
  // Declared after the vector it writes to, so it is gone before the vector is.
  const base::LogTap tap([&](std::string_view line) { logged.emplace_back(line); }, nullptr);
  auto discovery = base::make<KzDiscovery>();
  const auto listening = discovery->listen([] {});
  base::spawn(discovery->start());

  const std::string key(64, 'e');
  const int announced = network.publish("kz-attic", 3650, {{"id", key}, {"name", "Attic music"}});
  // The link-local IPv6 resolution may come first; the IPv4 one, preferred once known, follows.
  ASSERT_TRUE(base::runUntil(
      [&] { return !discovery->found().empty() && discovery->found().front().address.find('[') == std::string::npos; },
      std::chrono::seconds(20)))
      << [&] {
           // Runs only when the wait fails, so the log is joined just for that message.
           std::string all;
           for (const auto& line : logged) all += line + "\n";
           return all;
         }();
  const auto found = discovery->found().front();
  EXPECT_EQ(found.name, "Attic music");
  EXPECT_EQ(found.id, key);
  // Only the port is checked, as the host part depends on the machine running the test.
  EXPECT_TRUE(found.address.ends_with(":3650")) << found.address;
  EXPECT_EQ(found.address.find('['), std::string::npos) << "an IPv4 address is preferred: " << found.address;

  network.withdraw(announced);
  EXPECT_TRUE(base::runUntil([&] { return discovery->found().empty(); }, std::chrono::seconds(20)));
  discovery->dispose();
}

}  // namespace
