// Colours written as 0xAARRGGBB, as the theme and every view name them.
#pragma once

#include <cstdint>

namespace view {

struct Color {
  std::uint32_t argb = 0;

  static const Color transparent;
  static const Color black;
  static const Color white;

  constexpr Color() = default;
  constexpr Color(std::uint32_t value) : argb(value) {}  // NOLINT: a literal 0xAARRGGBB reads as a colour

  constexpr double alpha() const { return ((argb >> 24) & 0xFF) / 255.0; }
  constexpr double red() const { return ((argb >> 16) & 0xFF) / 255.0; }
  constexpr double green() const { return ((argb >> 8) & 0xFF) / 255.0; }
  constexpr double blue() const { return (argb & 0xFF) / 255.0; }
  constexpr bool visible() const { return (argb >> 24) != 0; }

  /// The same colour at `opacity` times its own alpha.
  constexpr Color withOpacity(double opacity) const {
    const double a = alpha() * (opacity < 0 ? 0 : opacity > 1 ? 1 : opacity);
    return Color((static_cast<std::uint32_t>(a * 255 + 0.5) << 24) | (argb & 0xFFFFFF));
  }
  constexpr Color withAlpha(std::uint8_t a) const { return Color((std::uint32_t{a} << 24) | (argb & 0xFFFFFF)); }
  /// The colour `t` of the way from `a` to `b`, channel by channel.
  static constexpr Color lerp(Color a, Color b, double t) {
    auto ch = [t](std::uint32_t x, std::uint32_t y, int shift) {
      const double u = ((x >> shift) & 0xFF), v = ((y >> shift) & 0xFF);
      const double r = u + (v - u) * t;
      return static_cast<std::uint32_t>(r < 0 ? 0 : r > 255 ? 255 : r + 0.5) << shift;
    };
    return Color(ch(a.argb, b.argb, 24) | ch(a.argb, b.argb, 16) | ch(a.argb, b.argb, 8) | ch(a.argb, b.argb, 0));
  }
  friend constexpr bool operator==(Color, Color) = default;
};

inline constexpr Color Color::transparent{0x00000000};
inline constexpr Color Color::black{0xFF000000};
inline constexpr Color Color::white{0xFFFFFFFF};

}  // namespace view
