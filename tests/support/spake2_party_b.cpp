/*
 * Plays party B of SPAKE2 on P-256. The constructor turns w and a secret y into the message for
 * the other side. `finish` then takes that side's message, recovers the shared point K and derives
 * the session key, the confirmation keys and both confirmation values from a transcript of all
 * inputs. It changes no member, so one object can finish with several messages. Each computation
 * keeps its OpenSSL objects in a local Scratch and carries its results out as plain bytes.
 */
#include "support/spake2_party_b.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace support {
namespace {

// Both points are in compressed form: 02 or 03 for the parity of the y coordinate, then 32 bytes
// of x.
const char* const kPointM = "02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f";
const char* const kPointN = "03d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49";

// One set of OpenSSL objects for one computation, freed together.
struct Scratch {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  BN_CTX* ctx = BN_CTX_new();
  std::vector<BIGNUM*> numbers;
  std::vector<EC_POINT*> points;
  ~Scratch() {
    for (auto* n : numbers) BN_free(n);
    for (auto* p : points) EC_POINT_free(p);
    BN_CTX_free(ctx);
    EC_GROUP_free(group);
  }
  // The pointers that `number` and `point` return belong to the Scratch: callers neither free them
  // nor keep them beyond its life.
  BIGNUM* number(const Octets& bytes) {
    numbers.push_back(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    return numbers.back();
  }
  EC_POINT* point() {
    points.push_back(EC_POINT_new(group));
    return points.back();
  }
  EC_POINT* point(const Octets& bytes) {
    EC_POINT* p = point();
    // Null means that the bytes encode no point of the curve. The allocated point stays in the
    // list, so it is still freed.
    return EC_POINT_oct2point(group, p, bytes.data(), bytes.size(), ctx) == 1 ? p : nullptr;
  }
  Octets octets(const EC_POINT* p) {
    // An uncompressed point takes 1 + 32 + 32 bytes: the form byte 04, then x and y.
    Octets out(65);
    EC_POINT_point2oct(group, p, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx);
    return out;
  }
};

Octets hmac256(const Octets& key, const Octets& data) {
  Octets out(32);
  unsigned int size = 32;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &size);
  return out;
}

// Writes the length as eight bytes, lowest first, so a part of 65 bytes starts with 41 and seven
// zero bytes. The lengths keep the borders between parts: "ab", "c" and "a", "bc" give different
// results, and an empty part still leaves its eight zeros.
void lengthPrefixed(Octets& into, const Octets& part) {
  std::uint64_t size = part.size();
  for (int i = 0; i < 8; ++i, size >>= 8) into.push_back(static_cast<std::uint8_t>(size));
  into.insert(into.end(), part.begin(), part.end());
}

Octets octetsOf(std::string_view text) { return Octets(text.begin(), text.end()); }

}  // namespace

Octets octetsOfHex(std::string_view hex) {
  Octets out;
  // A lone last digit is left out: "0af" gives the single byte 0a.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string hexOfOctets(const Octets& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

Octets Spake2PartyB::wOf(std::string_view keptCode, std::string_view context) {
  Octets input = octetsOf(context);
  // The zero byte marks where the context ends, so "ab" with code "c" does not hash like "a" with
  // code "bc".
  input.push_back(0);
  input.insert(input.end(), keptCode.begin(), keptCode.end());
  Octets digest(64);
  unsigned int size = 64;
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha512(), nullptr);
  Scratch s;
  BIGNUM* w = s.number(digest);
  BN_nnmod(w, w, EC_GROUP_get0_order(s.group), s.ctx);
  Octets out(32);
  // Padding keeps leading zeros. The length must stay 32, because w itself goes into the
  // transcript with its length.
  BN_bn2binpad(w, out.data(), 32);
  return out;
}

Spake2PartyB::Spake2PartyB(Octets w, std::string context, std::string identityA, std::string identityB,
                           std::optional<Octets> y)
    : w_(std::move(w)),
      context_(std::move(context)),
      identityA_(std::move(identityA)),
      identityB_(std::move(identityB)) {
  Scratch s;
  if (y) {
    y_ = *y;
  } else {
    BIGNUM* drawn = BN_new();
    BN_rand_range(drawn, EC_GROUP_get0_order(s.group));
    y_.resize(32);
    BN_bn2binpad(drawn, y_.data(), 32);
    BN_free(drawn);
  }
  EC_POINT* pb = s.point();
  // One call computes both terms: the first factor applies to the group's generator, the second to
  // the point N.
  EC_POINT_mul(s.group, pb, s.number(y_), s.point(octetsOfHex(kPointN)), s.number(w_), s.ctx);
  message_ = s.octets(pb);
}

std::optional<Spake2PartyB::Keys> Spake2PartyB::finish(const Octets& pA) const {
  Scratch s;
  // Only the uncompressed form is taken. OpenSSL's decoder would also accept compressed points and
  // the one-byte encoding of infinity.
  if (pA.size() != 65 || pA[0] != 4) return std::nullopt;
  EC_POINT* a = s.point(pA);
  if (a == nullptr) return std::nullopt;
  // K = y · (pA − w·M)
  EC_POINT* wm = s.point();
  EC_POINT_mul(s.group, wm, nullptr, s.point(octetsOfHex(kPointM)), s.number(w_), s.ctx);
  // Subtraction is done as adding the inverse: `wm` holds w·M, then −w·M, then pA − w·M. If the
  // client sent x·G + w·M with the same w, x·G is left and K becomes xy·G. Another w still yields
  // keys, but ones that do not match the client's.
  EC_POINT_invert(s.group, wm, s.ctx);
  EC_POINT_add(s.group, wm, wm, a, s.ctx);
  EC_POINT* k = s.point();
  EC_POINT_mul(s.group, k, nullptr, wm, s.number(y_), s.ctx);
  // Reached when pA equals w·M, for instance; infinity has no coordinates to put into the
  // transcript.
  if (EC_POINT_is_at_infinity(s.group, k) == 1) return std::nullopt;

  Keys keys;
  // Both sides must hash these parts in this same order, or their keys differ.
  for (const auto& part : {octetsOf(identityA_), octetsOf(identityB_), pA, message_, s.octets(k), w_})
    lengthPrefixed(keys.transcript, part);
  Octets hash(32);
  unsigned int size = 32;
  EVP_Digest(keys.transcript.data(), keys.transcript.size(), hash.data(), &size, EVP_sha256(), nullptr);
  keys.ke.assign(hash.begin(), hash.begin() + 16);
  // HKDF with SHA-256 written out: this is the extract step, fed with the second half of the hash,
  // since the first half is already `ke`. The expand step below needs just one block, numbered by
  // the trailing byte 1, as its 32 bytes cover two keys of 16.
  const Octets prk = hmac256(Octets(32, 0), Octets(hash.begin() + 16, hash.end()));
  Octets info = octetsOf("ConfirmationKeys");
  info.insert(info.end(), context_.begin(), context_.end());
  info.push_back(1);
  const Octets okm = hmac256(prk, info);
  keys.kcA.assign(okm.begin(), okm.begin() + 16);
  keys.kcB.assign(okm.begin() + 16, okm.end());
  keys.confirmA = hmac256(keys.kcA, keys.transcript);
  keys.confirmB = hmac256(keys.kcB, keys.transcript);
  return keys;
}

}  // namespace support
