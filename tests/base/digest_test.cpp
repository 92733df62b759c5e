/*
 * Checks hashes, keyed hashes, hex, base64 and UUIDs against published values, and that malformed
 * text is refused. The decoders answer bad input with an empty optional rather than an exception,
 * so callers have to look before they use the result.
 */
#include "base/digest.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/uuid.hpp"

namespace base {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(digestHex(DigestKind::md5, ""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(digestHex(DigestKind::sha1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(digestHex(DigestKind::sha256, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestHex(DigestKind::sha512, "abc").substr(0, 16), "ddaf35a193617aba");
  // RFC 4231, test case 2.
  EXPECT_EQ(hmacHex(DigestKind::sha256, "Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

  Digest pieces(DigestKind::sha256);
  pieces.update("a");
  pieces.update(std::string("bc"));
  EXPECT_EQ(pieces.finishHex(), digestHex(DigestKind::sha256, "abc"));
  // The length is given because a plain "\0" would make an empty string.
  EXPECT_EQ(digest(DigestKind::md5, std::string("\0", 1)).size(), 16u);
}

TEST(Digest, HexAndBase64RoundTripAndRejectDamage) {
  const Bytes bytes = {0x00, 0xff, 0x10, 0x7f, 0x80};
  EXPECT_EQ(toHex(bytes), "00ff107f80");
  EXPECT_EQ(fromHex("00FF107f80"), bytes);
  // An odd number of digits can't form whole bytes.
  EXPECT_EQ(fromHex("abc"), std::nullopt);
  EXPECT_EQ(fromHex("zz"), std::nullopt);

  // Lengths 0 to 6 go through each padding case twice: none, two signs and one.
  for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    const std::string encoded = toBase64(text);
    const auto decoded = fromBase64(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(asText(*decoded), text);
  }
  EXPECT_EQ(toBase64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(toBase64("fo"), "Zm8=");
  // The last one has correct padding but stray bits: "fo" ends in 8, which is 60, and 9 is 61,
  // setting a bit that no byte uses.
  for (const char* damaged : {"Zm8", "Zm=8", "Z===", "Zm9!", "Zm9=Zm8=", "Zm9="})
    EXPECT_EQ(fromBase64(damaged), std::nullopt) << damaged;
}

TEST(Uuid, RandomAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string uuid = randomUuid();
    EXPECT_TRUE(isUuid(uuid)) << uuid;
    // Position 14 holds the version digit, 4 for a random UUID.
    EXPECT_EQ(uuid[14], '4');
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_FALSE(isUuid("not-a-uuid"));
  // Has 13 digits in the last group instead of 12.
  EXPECT_FALSE(isUuid("123e4567-e89b-12d3-a456-4266141740000"));
}

}  // namespace
}  // namespace base
