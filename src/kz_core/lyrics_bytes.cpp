// Turning the bytes of a lyrics file into text, whatever encoding it was saved in.
#include <array>
#include <cstdint>

#include "base/text.hpp"
#include "kz_core/lyrics.hpp"

namespace kz {
namespace {

std::string fromUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto a = std::uint8_t(bytes[at]), b = std::uint8_t(bytes[at + 1]);
    units.push_back(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
  }
  std::string out = base::text::fromUtf16(units);
  if (bytes.size() % 2 != 0) out += base::text::kReplacement;
  return out;
}

/// Windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined stand for the C1 control of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string fromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char byte : bytes) {
    const auto b = std::uint8_t(byte);
    if (b < 0x80) {
      out += byte;
    } else if (b < 0xA0) {
      base::text::appendUtf8(out, kCp1252High[b - 0x80]);
    } else {
      base::text::appendUtf8(out, b);
    }
  }
  return out;
}

}  // namespace

std::string decodeLyricsBytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return base::text::repairUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return fromUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return fromUtf16(bytes.substr(2), true);
  if (base::text::isValidUtf8(bytes)) return std::string(bytes);
  return fromWindows1252(bytes);
}

}  // namespace kz
