/*
 * Checks how hosts are sorted into those on the home network and those outside it, and how a
 * computer recognises itself. The first table gives bare hosts to isLanHost, the second gives
 * whole server addresses to isOnHomeNetwork, which also reads an IPv4 address written with dashes
 * in a host name. The last test gives ThisComputer a fixed name and addresses, then tries one
 * collected from the real machine.
 */
#include "kz_core/lan_host.hpp"

#include <gtest/gtest.h>

TEST(LanHost, Table) {
  // The cases sit on both sides of the range limits: 172.16 to 172.31 is private, so 172.15 and
  // 172.32 are not, and link-local IPv6 runs from fe80 to febf, so fec0 is out. A home suffix
  // counts only at the end of a name.
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST", true},
      {"nas", true},
      {"nas.local", true},
      {"Nas.Local.", true},
      {"box.lan", true},
      {"tv.home.arpa", true},
      {"10.1.2.3", true},
      {"127.0.0.1", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.0.1", false},
      {"192.168.1.9", true},
      {"192.169.1.9", false},
      {"169.254.3.4", true},
      {"8.8.8.8", false},
      {"::1", true},
      {"[::1]", true},
      {"fe80::1", true},
      {"fe80::1%eth0", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"fc00::1", true},
      {"fd12:3456::1", true},
      {"2001:db8::1", false},
      {"::ffff:192.168.0.2", true},
      {"::ffff:8.8.8.8", false},
      {"example.com", false},
      {"local", true},
      {".local", false},
      {"", false},
      {"my.local.example.com", false},
  };
  for (const auto& [host, lan] : cases) EXPECT_EQ(kz::isLanHost(host), lan) << host;
}

TEST(LanHost, ServerAddresses) {
  // Scheme and port may be absent. With dashes the numbers decide: 192-168-1-20 reads as a private
  // address, 8-8-8-8 as a public one, and 999-1-1-1 as none.
  const std::pair<const char*, bool> cases[] = {
      {"https://192.168.1.5:3650/", true},
      {"http://[fe80::2]:8096", true},
      {"192.168.1.5:3650", true},
      {"https://music.example.com", false},
      {"https://192-168-1-20.abc.relay.example.net:443", true},
      {"https://8-8-8-8.abc.relay.example.net", false},
      {"https://ip-10-0-0-5.relay.example.net", true},
      {"https://999-1-1-1.relay.example.net", false},
      {"not a url at all", false},
  };
  for (const auto& [address, home] : cases) EXPECT_EQ(kz::isOnHomeNetwork(address), home) << address;
  EXPECT_EQ(kz::dashedAddressIn("10-0-0-7.x.example"), "10.0.0.7");
  EXPECT_EQ(kz::dashedAddressIn("1-2-3.x.example"), std::nullopt);
}

TEST(ThisComputer, KnowsItsOwnNamesAndAddresses) {
  const kz::ThisComputer self({"Studio"}, {"192.168.1.40", "fe80::1234"});
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"::1", true},
      {"127.0.1.1", true},
      {"studio", true},
      {"STUDIO.local", true},
      {"studio.lan", true},
      {"studio.home.arpa", true},
      {"studio.example", false},
      {"192.168.1.40", true},
      {"[FE80::1234]", true},
      {"192.168.1.41", false},
      {"other", false},
      {"192-168-1-40.x.relay.example", true},
      {"192-168-1-41.x.relay.example", false},
      {"", false},
  };
  for (const auto& [host, own] : cases) EXPECT_EQ(self.has(host), own) << host;

  // The names depend on the machine running the test, so the check is that the result recognises
  // its own first name.
  const auto collected = kz::ThisComputer::collect();
  EXPECT_FALSE(collected.names().empty());
  EXPECT_TRUE(collected.has(collected.names().front()));
}
