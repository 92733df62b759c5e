/*
 * Runs both halves of a SPAKE2 exchange in one process and compares what they derive with
 * published numbers and with each other. Spake2 plays party A and a test helper plays party B:
 * each is built from w, a context and two identities, then takes the other's message in finish,
 * which yields the keys and confirmations. Further tests pin how a typed code becomes w, which
 * peer messages finish throws on, and how base64url text is read. The tests share nothing but the
 * vector constants, so their order does not matter.
 */
#include "backends/kzserver/spake2.hpp"

#include <gtest/gtest.h>

#include "backends/kzserver/door.hpp"
#include "support/spake2_party_b.hpp"

using namespace backends::kzserver;
using support::hexOfOctets;
using support::octetsOfHex;

namespace {

// The first P-256 vector of the published SPAKE2 test vectors (identities "server" and "client", no context).
constexpr std::string_view kW = "2ee57912099d31560b3a44b1184b9b4866e904c49d12ac5042c97dca461b1a5f";
// Fixed scalars, passed as the last argument: x to party A, y to party B. Without x, Spake2::a
// draws a fresh one, and its message could not be compared with a constant.
constexpr std::string_view kX = "43dd0fd7215bdcb482879fca3220c6a968e66d70b1356cac18bb26c84a78d729";
constexpr std::string_view kY = "dcb60106f276b02606d8ef0a328c02e4b629f84f89786af5befb0bc75b6e66be";
constexpr std::string_view kPa =
    "04a56fa807caaa53a4d28dbb9853b9815c61a411118a6fe516a8798434751470f9010153ac33d0d5f2047ffdb1a3e42c9b4e6be662766e1eeb"
    "4116988ede5f912c";
constexpr std::string_view kPb =
    "0406557e482bd03097ad0cbaa5df82115460d951e3451962f1eaf4367a420676d09857ccbc522686c83d1852abfa8ed6e4a1155cf8f1543cec"
    "a528afb591a1e0b7";
constexpr std::string_view kTt =
    "06000000000000007365727665720600000000000000636c69656e74410000000000000004a56fa807caaa53a4d28dbb9853b9815c61a411"
    "118a6fe516a8798434751470f9010153ac33d0d5f2047ffdb1a3e42c9b4e6be662766e1eeb4116988ede5f912c41000000000000000406557e"
    "482bd03097ad0cbaa5df82115460d951e3451962f1eaf4367a420676d09857ccbc522686c83d1852abfa8ed6e4a1155cf8f1543ceca528afb5"
    "91a1e0b741000000000000000412af7e89717850671913e6b469ace67bd90a4df8ce45c2af19010175e37eed69f75897996d539356e2fa6a40"
    "6d528501f907e04d97515fbe83db277b715d332520000000000000002ee57912099d31560b3a44b1184b9b4866e904c49d12ac5042c97dca46"
    "1b1a5f";

TEST(Spake2Test, EveryStepGivesThePublishedVector) {
  const auto w = octetsOfHex(kW);
  const auto a = Spake2::a(w, "", "server", "client", octetsOfHex(kX));
  EXPECT_EQ(hexOfOctets(a.message()), kPa);

  const support::Spake2PartyB b(w, "", "server", "client", octetsOfHex(kY));
  EXPECT_EQ(hexOfOctets(b.message()), kPb);

  // finish leaves party A unchanged (a is const), so one party A can be tried against several peer
  // messages, as tests below do.
  const auto keys = a.finish(b.message());
  EXPECT_EQ(hexOfOctets(keys.transcript), kTt);
  EXPECT_EQ(hexOfOctets(keys.ke), "0e0672dc86f8e45565d338b0540abe69");
  EXPECT_EQ(hexOfOctets(keys.kcA), "00c12546835755c86d8c0db7851ae86f");
  EXPECT_EQ(hexOfOctets(keys.kcB), "a9fa3406c3b781b93d804485430ca27a");
  EXPECT_EQ(hexOfOctets(keys.confirmA()), "58ad4aa88e0b60d5061eb6b5dd93e80d9c4f00d127c65b3b35b1b5281fee38f0");
  EXPECT_EQ(hexOfOctets(keys.confirmB()), "d3e2e547f1ae04f2dbdbf0fc4b79f8ecff2dff314b5d32fe9fcef2fb26dc459b");

  const auto server = b.finish(a.message());
  ASSERT_TRUE(server);
  EXPECT_EQ(server->confirmA, keys.confirmA());
  EXPECT_EQ(server->confirmB, keys.confirmB());
}

TEST(Spake2Test, AFreshExchangeAgreesWithTheServerOnlyForTheSameCode) {
  const auto key = std::string(64, 'a');
  const auto w = Spake2::wFrom("ABCDEFGHJKLM");
  const auto a = Spake2::a(w, kKzExchangeContext, kKzClientIdentity, key);
  const auto b = support::Spake2PartyB(w, std::string(kKzExchangeContext), std::string(kKzClientIdentity), key);
  EXPECT_EQ(a.finish(b.message()).confirmB(), b.finish(a.message())->confirmB);
  EXPECT_NE(Spake2::a(w, kKzExchangeContext, kKzClientIdentity, key).message(), a.message()) << "x is drawn afresh";

  // The two codes differ in their last letter alone. Both finish calls still complete without an
  // error: a wrong code shows only when the confirmations are compared.
  const auto other = support::Spake2PartyB(Spake2::wFrom("ABCDEFGHJKLN"), std::string(kKzExchangeContext),
                                           std::string(kKzClientIdentity), key);
  EXPECT_NE(a.finish(other.message()).confirmB(), other.finish(a.message())->confirmB);
}

TEST(Spake2Test, WComesFromTheKeptCode) {
  // SHA-512 over the context, a zero byte and the code, modulo the group's order (worked out apart).
  const struct {
    // The typed text goes through kzKeptCode first, so "abcd-efgh jklm" is hashed as ABCDEFGHJKLM.
    // The 64-octet digest, reduced by the order, gives the 32 octets written here as 64 hex
    // digits.
    std::string typed;
    std::string w;
  } cases[] = {
      {"abcd-efgh jklm", "990ab027965e468dca166dcf384e4363b17ca75f04aa904eca74f77469a444b4"},
      {" K7Q2X\t", "2da5243ea5c9215dd045b47b0a998d6a2c2634d7ba70a85bb7ac237d1d7b63c7"},
      {"årsta", "3e7e97b6327df16f69961db4f0d774f5a63026d9b068bd820aa2654cb9f783a5"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOfOctets(Spake2::wFrom(kzKeptCode(c.typed))), c.w) << c.typed;
  EXPECT_EQ(kzKeptCode("ab-cd ef\ngh"), "ABCDEFGH");
}

TEST(Spake2Test, PeerPointsThatAreNotUncompressedCurvePointsAreRefused) {
  const auto w = octetsOfHex(kW);
  const auto a = Spake2::a(w, "", "server", "client", octetsOfHex(kX));
  auto pb = octetsOfHex(kPb);
  auto offCurve = pb;
  // Flipping the lowest bit of Y keeps the length and the 04 tag right, so it is the curve
  // equation that has to fail.
  offCurve.back() ^= 1;
  auto compressed = Bytes(pb.begin(), pb.begin() + 33);
  // Tag 02 stands for an even Y and 03 for an odd one. pB ends in b7, which is odd, so this is a
  // well-formed compressed point, refused for its form alone.
  compressed[0] = 0x02 | (pb.back() & 1);
  auto tagged = pb;
  tagged[0] = 0x03;
  // Both coordinates become 2^256 - 1, above the field's prime. Length and tag pass, so the second
  // message is expected, not the first.
  Bytes beyondP(65, 0xFF);
  beyondP[0] = 0x04;
  const struct {
    std::string name;
    Bytes peer;
    std::string error;
  } cases[] = {
      {"64 bytes", Bytes(pb.begin() + 1, pb.end()), "not an uncompressed P-256 point"},
      {"66 bytes",
       [&] {
         auto longer = pb;
         longer.push_back(0);
         return longer;
       }(),
       "not an uncompressed P-256 point"},
      {"compressed", compressed, "not an uncompressed P-256 point"},
      {"compressed tag on 65 bytes", tagged, "not an uncompressed P-256 point"},
      {"off the curve", offCurve, "not a point on P-256"},
      {"coordinates past p", beyondP, "not a point on P-256"},
      // pB = w·N exactly (y = 0), so that K is the point at infinity.
      {"nothing", support::Spake2PartyB(w, "", "server", "client", Bytes(32, 0)).message(),
       "the exchange came to nothing"},
  };
  for (const auto& c : cases) {
    try {
      a.finish(c.peer);
      ADD_FAILURE() << c.name << " was taken";
    } catch (const Spake2FormatError& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.name;
    }
  }
}

TEST(Spake2Test, Base64UrlTakesPaddingAndRefusesOtherAlphabets) {
  const Bytes bytes = {0xfb, 0xff, 0x01, 0x02};
  EXPECT_EQ(toBase64Url(bytes), "-_8BAg");
  EXPECT_EQ(fromBase64Url("-_8BAg"), bytes);
  EXPECT_EQ(fromBase64Url("-_8BAg=="), bytes);
  EXPECT_EQ(fromBase64Url("+/8BAg"), std::nullopt);
  // Seven characters carry 42 bits: five octets and two spare bits, here zero. The lone character
  // below carries six bits, too few for one octet.
  EXPECT_EQ(fromBase64Url("-_8BAgA"), (Bytes{0xfb, 0xff, 0x01, 0x02, 0x00}));
  EXPECT_EQ(fromBase64Url("-"), std::nullopt);
  EXPECT_TRUE(sameBytes(bytes, bytes));
  EXPECT_FALSE(sameBytes(bytes, Bytes{0xfb, 0xff, 0x01}));
}

}  // namespace
