/*
 * Checks the reading of pairing links, which yields an id, a secret and a list of addresses, or
 * nothing at all. The tests build links from a head and a query, starting from values that parse
 * and then changing one part at a time. Together they fix what is tolerated, such as outer spaces,
 * letter case and surplus addresses, and what makes the whole link void.
 */
#include "backends/kzserver/pair_link.hpp"

#include <gtest/gtest.h>

using namespace backends::kzserver;

namespace {

const std::string kId(64, 'c');
const std::string kSecret = "Abc_def-0123456789";

std::string link(const std::string& head, const std::string& query) { return head + "?" + query; }

// Spaces around the link are dropped, "%5Bfe80%3A%3A1%5D" is decoded to "[fe80::1]", and the
// repeated a keeps the order of the link.
TEST(KzPairLinkTest, AWholeLinkGivesItsKeyAddressesAndSecret) {
  const auto parsed =
      KzPairLink::parse(link("  kestrune:pair", "id=" + kId + "&s=" + kSecret +
                                                    "&a=192.168.1.5:3650&a=%5Bfe80%3A%3A1%5D:3650&a=nas.local:3650  "));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, kId);
  EXPECT_EQ(parsed->secret, kSecret);
  EXPECT_EQ(parsed->addresses, (std::vector<std::string>{"192.168.1.5:3650", "[fe80::1]:3650", "nas.local:3650"}));
}

TEST(KzPairLinkTest, TheWordMayStandAsHostPathOrFirstSegmentInAnyCase) {
  const auto query = "id=" + kId + "&s=" + kSecret + "&a=10.0.0.2:3650";
  for (const std::string head :
       {"kestrune:pair", "kestrune://pair", "kestrune:///pair", "KESTRUNE://PAIR", "Kestrune:Pair"})
    EXPECT_TRUE(KzPairLink::parse(link(head, query))) << head;
  // Refused are another word, no word, another scheme, and the word as a second segment after a
  // host.
  for (const std::string head : {"kestrune:open", "kestrune://", "https://pair", "kestrune://x/pair"})
    EXPECT_FALSE(KzPairLink::parse(link(head, query))) << head;
}

TEST(KzPairLinkTest, EveryDefectGivesNone) {
  std::string tenAddresses;
  for (int i = 0; i < 10; ++i) tenAddresses += "&a=10.0.0." + std::to_string(i) + ":3650";
  const auto ten = KzPairLink::parse(link("kestrune:pair", "id=" + kId + "&s=" + kSecret + tenAddresses));
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->addresses.size(), 8U);
  EXPECT_EQ(ten->addresses.back(), "10.0.0.7:3650");

  // An id in capitals is accepted and lowered, so that it compares equal to a key written in small
  // letters.
  const auto upper =
      KzPairLink::parse(link("kestrune:pair", "id=" + std::string(64, 'C') + "&s=" + kSecret + "&a=h:1"));
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->id, kId);

  // Each row spoils one thing in a link that would otherwise parse. The plus is written %2B,
  // because a bare one in a query may be read as a space.
  const struct {
    std::string name, query;
  } refused[] = {
      {"an address without a port", "id=" + kId + "&s=" + kSecret + "&a=nas.local"},
      {"no address", "id=" + kId + "&s=" + kSecret},
      {"a secret of 15", "id=" + kId + "&s=" + std::string(15, 'x') + "&a=h:1"},
      {"a secret with a plus", "id=" + kId + "&s=" + kSecret + "%2B" + "&a=h:1"},
      {"a short id", "id=" + std::string(63, 'c') + "&s=" + kSecret + "&a=h:1"},
      {"a key named in capitals", "ID=" + kId + "&s=" + kSecret + "&a=h:1"},
      {"a port of six digits", "id=" + kId + "&s=" + kSecret + "&a=h:123456"},
  };
  for (const auto& c : refused) EXPECT_FALSE(KzPairLink::parse(link("kestrune:pair", c.query))) << c.name;

  // 2048 characters are read, 2049 are not.
  const auto base = link("kestrune:pair", "id=" + kId + "&s=" + kSecret + "&a=h:1&x=");
  // The unknown parameter x is ignored, so its padding changes nothing but the length. The base
  // has 111 characters, so 1937 are added here and 1938 below.
  EXPECT_TRUE(KzPairLink::parse(base + std::string(2048 - base.size(), 'y')));
  EXPECT_FALSE(KzPairLink::parse(base + std::string(2049 - base.size(), 'y')));
}

}  // namespace
