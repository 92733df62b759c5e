/*
 * Runs side A of the SPAKE2 key exchange on P-256, with the base64url and comparison helpers that
 * go with it. `wFrom` turns the code into the scalar w, `a` draws x and builds the message for the
 * peer, and `finish` combines the peer's message with the kept w and x into the keys. Both sides
 * must build the same transcript byte for byte, so the order and encoding of its parts are part of
 * the protocol. A wrong code raises no error in `finish`; it shows only when the confirmations
 * differ.
 */
#include "backends/kzserver/spake2.hpp"

#include <array>
#include <cstring>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

namespace backends::kzserver {
namespace {

// The two fixed points of the protocol for P-256, compressed.
constexpr std::string_view kM = "02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f";
constexpr std::string_view kN = "03d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49";
// One tag byte, then x and y with 32 bytes each.
constexpr std::size_t kPointBytes = 65;
constexpr std::size_t kScalarBytes = 32;

// The clearing variant wipes the number before freeing it, as w, x and the blinded scalars pass
// through here.
struct BnFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

// Reports a failed library call; malformed input from the peer raises `Spake2FormatError` instead.
[[noreturn]] void failed(const char* what) {
  throw std::runtime_error(std::string("P-256 arithmetic failed: ") + what);
}

template <class T>
T checked(T value, const char* what) {
  if (!value) failed(what);
  return value;
}

void secureRandom(std::span<std::uint8_t> into) {
  if (RAND_bytes(into.data(), static_cast<int>(into.size())) != 1) failed("no random bytes");
}

Bn newBn() { return Bn(checked(BN_new(), "BN_new")); }

Bn bnOf(std::span<const std::uint8_t> bytes) {
  return Bn(checked(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), "BN_bin2bn"));
}

// Pads on the left to 32 bytes, so 5 becomes 31 zero bytes and 0x05. Without the padding, a w with
// leading zeros would give a shorter transcript part than the peer's.
Bytes fixed(const BIGNUM* n) {
  Bytes out(kScalarBytes);
  if (BN_bn2binpad(n, out.data(), static_cast<int>(out.size())) < 0) failed("BN_bn2binpad");
  return out;
}

Bytes fromHexText(std::string_view hex) {
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

// The curve with its constants, made once.
struct Curve {
  Group group;
  // Borrowed from `group`, which frees it, so it must not get an owner of its own.
  const BIGNUM* order = nullptr;
  Bn p, a, b;
  Point m, n;

  Curve()
      : group(checked(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), "P-256")), p(newBn()), a(newBn()), b(newBn()) {
    Ctx ctx(checked(BN_CTX_new(), "BN_CTX_new"));
    order = EC_GROUP_get0_order(group.get());
    if (EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), ctx.get()) != 1) failed("curve");
    m = decodeCompressed(kM, ctx.get());
    n = decodeCompressed(kN, ctx.get());
  }

  // The compressed form holds x and the parity of y (66 hex digits, 33 bytes); the library works
  // out y from them.
  Point decodeCompressed(std::string_view hex, BN_CTX* ctx) const {
    const Bytes bytes = fromHexText(hex);
    Point point(checked(EC_POINT_new(group.get()), "EC_POINT_new"));
    if (EC_POINT_oct2point(group.get(), point.get(), bytes.data(), bytes.size(), ctx) != 1) failed("fixed point");
    return point;
  }
};

const Curve& curve() {
  // Built on first use, and only once even when threads race for it. Should the constructor throw,
  // the next call tries again.
  static const Curve c;
  return c;
}

// A scalar drawn as `bits` random bits; for 256 bits drawn again until it lies strictly between 0 and the order.
Bn scalar(RandomBytes random, int bits = 256) {
  Bytes drawn(static_cast<std::size_t>(bits / 8));
  for (;;) {
    random(drawn);
    Bn value = bnOf(drawn);
    // The 64-bit value only blinds, so it needs no range check; zero would merely leave k as it
    // is.
    if (bits != 256) return value;
    // Drawing again, instead of reducing, keeps all scalars equally likely. `random` must give new
    // bytes on each call, or a rejected value would repeat for ever.
    if (!BN_is_zero(value.get()) && BN_cmp(value.get(), curve().order) < 0) return value;
  }
}

// point · k, computed as point · (k + r·n) with a fresh random r of 64 bits, so that the bits the multiplication
// walks change every time while the result does not. A null point stands for the generator.
Point mul(const EC_POINT* point, const BIGNUM* k, RandomBytes random, BN_CTX* ctx) {
  const Curve& c = curve();
  Bn blinded = newBn();
  const Bn r = scalar(random, 64);
  // The order times any point of the curve is the neutral point, so adding r·n to k changes
  // nothing. With an order of 7, k = 3 and r = 2 give 17, which is again 3 modulo 7.
  if (BN_mul(blinded.get(), r.get(), c.order, ctx) != 1 || BN_add(blinded.get(), blinded.get(), k) != 1)
    failed("blinding");
  Point out(checked(EC_POINT_new(c.group.get()), "EC_POINT_new"));
  // The library takes the generator's scalar and another point's scalar in separate arguments,
  // hence the two calls.
  const int ok = point == nullptr ? EC_POINT_mul(c.group.get(), out.get(), blinded.get(), nullptr, nullptr, ctx)
                                  : EC_POINT_mul(c.group.get(), out.get(), nullptr, point, blinded.get(), ctx);
  if (ok != 1) failed("EC_POINT_mul");
  return out;
}

Bytes encode(const EC_POINT* point, BN_CTX* ctx) {
  Bytes out(kPointBytes);
  // The point at infinity encodes to a single byte, so the length test rejects it too.
  if (EC_POINT_point2oct(curve().group.get(), point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx) !=
      kPointBytes)
    failed("EC_POINT_point2oct");
  return out;
}

// The peer's point, checked by hand: exactly 65 bytes beginning 0x04, both coordinates below p, and on the curve.
Point decode(std::span<const std::uint8_t> bytes, BN_CTX* ctx) {
  // The size is tested first, so the first byte of an empty message is never read.
  if (bytes.size() != kPointBytes || bytes[0] != 0x04) throw Spake2FormatError("not an uncompressed P-256 point");
  const Curve& c = curve();
  const Bn x = bnOf(bytes.subspan(1, kScalarBytes));
  const Bn y = bnOf(bytes.subspan(1 + kScalarBytes, kScalarBytes));
  // Without this bound, a small x and x + p would be two encodings of one point.
  if (BN_cmp(x.get(), c.p.get()) >= 0 || BN_cmp(y.get(), c.p.get()) >= 0)
    throw Spake2FormatError("not a point on P-256");
  // y² = x³ + a·x + b (mod p)
  Bn left = newBn(), right = newBn(), t = newBn();
  // Computes the right side as (x² + a)·x + b, which saves a multiplication: t holds x² + a.
  if (BN_mod_sqr(left.get(), y.get(), c.p.get(), ctx) != 1 || BN_mod_sqr(t.get(), x.get(), c.p.get(), ctx) != 1 ||
      BN_mod_add(t.get(), t.get(), c.a.get(), c.p.get(), ctx) != 1 ||
      BN_mod_mul(right.get(), t.get(), x.get(), c.p.get(), ctx) != 1 ||
      BN_mod_add(right.get(), right.get(), c.b.get(), c.p.get(), ctx) != 1)
    failed("curve equation");
  // P-256 has prime order, so a point that is on the curve needs no further subgroup check.
  if (BN_cmp(left.get(), right.get()) != 0) throw Spake2FormatError("not a point on P-256");
  Point point(checked(EC_POINT_new(c.group.get()), "EC_POINT_new"));
  if (EC_POINT_set_affine_coordinates(c.group.get(), point.get(), x.get(), y.get(), ctx) != 1)
    throw Spake2FormatError("not a point on P-256");
  return point;
}

// Lowest byte first: 300 becomes 2C 01 and six zero bytes.
void appendLe64(Bytes& out, std::size_t length) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(length) >> (8 * i)) & 0xFF));
}

// The length in front keeps the borders between parts distinct: "ab", "c" and "a", "bc" would
// otherwise hash alike. An empty part still adds its eight zero bytes.
void appendPart(Bytes& out, std::span<const std::uint8_t> part) {
  appendLe64(out, part.size());
  out.insert(out.end(), part.begin(), part.end());
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes sha(const EVP_MD* kind, std::span<const std::uint8_t> in) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(in.data(), in.size(), out.data(), &length, kind, nullptr) != 1) failed("digest");
  // The buffer has room for the largest digest and is cut to the real length, 32 bytes for
  // SHA-256.
  out.resize(length);
  return out;
}

Bytes hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
           &length) == nullptr)
    failed("HMAC");
  out.resize(length);
  return out;
}

}  // namespace

struct Spake2::State {
  Bn w;
  Bn x;
  std::string identityA;
  std::string identityB;
  std::string context;
  RandomBytes random = nullptr;
};

// Covers the whole transcript, so it agrees with the peer's value only if both messages, both
// identities, the shared point and w agree. `transcript` must stay as `finish` left it.
Bytes Spake2Keys::confirmA() const { return hmacSha256(kcA, transcript); }
Bytes Spake2Keys::confirmB() const { return hmacSha256(kcB, transcript); }

Bytes Spake2::wFrom(std::string_view keptCode, std::string_view context) {
  Bytes input(context.begin(), context.end());
  // The zero byte marks where the context ends, so moving a letter between context and code
  // changes the hash, provided the context holds no zero byte itself.
  input.push_back(0);
  input.insert(input.end(), keptCode.begin(), keptCode.end());
  const Bn digest = bnOf(sha(EVP_sha512(), input));
  Ctx ctx(checked(BN_CTX_new(), "BN_CTX_new"));
  Bn w = newBn();
  // Reducing 512 bits by an order of 256 bits leaves a negligible bias, and the result fits the 32
  // bytes of `fixed`.
  if (BN_nnmod(w.get(), digest.get(), curve().order, ctx.get()) != 1) failed("BN_nnmod");
  return fixed(w.get());
}

Spake2 Spake2::a(const Bytes& w, std::string_view context, std::string_view identityA, std::string_view identityB,
                 std::optional<Bytes> x, RandomBytes random) {
  auto state = std::make_unique<State>();
  // Set before x is drawn, since `scalar` uses it. With `x` given, the message depends on w and x
  // alone, as blinding does not alter results.
  state->random = random != nullptr ? random : &secureRandom;
  state->w = bnOf(w);
  state->x = x ? bnOf(*x) : scalar(state->random);
  state->identityA = std::string(identityA);
  state->identityB = std::string(identityB);
  state->context = std::string(context);
  Ctx ctx(checked(BN_CTX_new(), "BN_CTX_new"));
  const Curve& c = curve();
  // The message is pA = x·G + w·M; the w·M part hides x·G from anyone who does not know w.
  const Point wm = mul(c.m.get(), state->w.get(), state->random, ctx.get());
  Point pa = mul(nullptr, state->x.get(), state->random, ctx.get());
  if (EC_POINT_add(c.group.get(), pa.get(), pa.get(), wm.get(), ctx.get()) != 1) failed("EC_POINT_add");
  Bytes message = encode(pa.get(), ctx.get());
  return Spake2(std::move(state), std::move(message));
}

Spake2::Spake2(std::unique_ptr<State> state, Bytes message) : state_(std::move(state)), message_(std::move(message)) {}
// Moving leaves the source without its state, so `finish` must not be called on it afterwards.
Spake2::Spake2(Spake2&&) noexcept = default;
Spake2& Spake2::operator=(Spake2&&) noexcept = default;
Spake2::~Spake2() = default;

Spake2Keys Spake2::finish(std::span<const std::uint8_t> peer) const {
  const Curve& c = curve();
  Ctx ctx(checked(BN_CTX_new(), "BN_CTX_new"));
  // Decoded before any secret is used, so a malformed message ends the exchange here.
  const Point pb = decode(peer, ctx.get());
  // K = x · (pB − w·N)
  Point base = mul(c.n.get(), state_->w.get(), state_->random, ctx.get());
  // `base` turns from w·N into its negative and then into pB − w·N. As the peer sent y·G + w·N, an
  // equal w leaves y·G, and K becomes x·y·G on both sides.
  if (EC_POINT_invert(c.group.get(), base.get(), ctx.get()) != 1 ||
      EC_POINT_add(c.group.get(), base.get(), base.get(), pb.get(), ctx.get()) != 1)
    failed("pB - w·N");
  const Point k = mul(base.get(), state_->x.get(), state_->random, ctx.get());
  // Happens when the peer sends exactly w·N, which would make K the same whatever x is.
  if (EC_POINT_is_at_infinity(c.group.get(), k.get()) == 1) throw Spake2FormatError("the exchange came to nothing");

  Spake2Keys keys;
  // Fixed order: identity A, identity B, pA, pB, K, w. The peer has to append its parts in this
  // order too, whichever message is its own.
  appendPart(keys.transcript, bytesOf(state_->identityA));
  appendPart(keys.transcript, bytesOf(state_->identityB));
  appendPart(keys.transcript, message_);
  appendPart(keys.transcript, peer);
  appendPart(keys.transcript, encode(k.get(), ctx.get()));
  appendPart(keys.transcript, fixed(state_->w.get()));

  const Bytes hash = sha(EVP_sha256(), keys.transcript);
  // The 32-byte hash is halved: the first 16 bytes become the session key, the last 16 feed only
  // the confirmation keys.
  keys.ke.assign(hash.begin(), hash.begin() + 16);
  const Bytes ka(hash.begin() + 16, hash.end());
  // HKDF-SHA256 with an empty salt, then its first expansion block under the info "ConfirmationKeys" || context.
  const Bytes prk = hmacSha256(Bytes(32, 0), ka);
  Bytes info;
  const auto label = bytesOf("ConfirmationKeys");
  info.insert(info.end(), label.begin(), label.end());
  info.insert(info.end(), state_->context.begin(), state_->context.end());
  // The block counter of HKDF's expansion. One block gives 32 bytes, just enough for two keys of
  // 16, so no second round is needed.
  info.push_back(0x01);
  const Bytes okm = hmacSha256(prk, info);
  keys.kcA.assign(okm.begin(), okm.begin() + 16);
  keys.kcB.assign(okm.begin() + 16, okm.begin() + 32);
  return keys;
}

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}  // namespace

std::string toBase64Url(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The length without padding, rounded up: 65 bytes take (260 + 2) / 3 = 87 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make four groups of six bits: 4D 61 6E becomes "TWFu".
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 0x3F]);
  }
  // One byte left over gives two characters and two give three, with no "=" added: FF becomes
  // "_w".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 0x3F]);
  }
  return out;
}

std::optional<Bytes> fromBase64Url(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  // A single character left over carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char ch : text) {
    const auto at = kAlphabet.find(ch);
    if (at == std::string_view::npos) return std::nullopt;
    // Older bits are pushed out at the top, which does no harm because only the lowest `bits` bits
    // are still unread.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(at);
    bits += 6;
    // For "_w" the values 63 and 48 make 12 bits, FF0; the upper eight give FF and the last four
    // are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  // `CRYPTO_memcmp` takes the same time wherever the bytes differ, so timing does not tell how
  // much of a guess was right. Empty spans are answered without it, as their pointers may be null.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace backends::kzserver
