// The value types of the tunnel's 3D world: points and directions, and the moving frame along a course.
#pragma once

#include <cmath>

namespace visualizer::tunnel {

/// An immutable point or direction; every operation returns a new value.
struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;

  constexpr Vec3() = default;
  constexpr Vec3(double xValue, double yValue, double zValue) : x(xValue), y(yValue), z(zValue) {}

  constexpr Vec3 operator+(const Vec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  constexpr Vec3 operator-(const Vec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  constexpr double dot(const Vec3& b) const { return x * b.x + y * b.y + z * b.z; }
  constexpr Vec3 cross(const Vec3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
  double length() const { return std::sqrt(x * x + y * y + z * z); }
  /// This vector scaled to length 1; a zero vector stays as it is.
  Vec3 unit() const {
    double l = length();
    return l == 0 ? *this : Vec3{x / l, y / l, z / l};
  }
  /// The straight blend toward b; t is not clamped.
  constexpr Vec3 lerp(const Vec3& b, double t) const {
    return {x + (b.x - x) * t, y + (b.y - y) * t, z + (b.z - z) * t};
  }
  /// This vector rotated about the unit vector `axis` by `angle` radians, counter-clockwise seen from the axis's tip.
  Vec3 turned(const Vec3& axis, double angle) const {
    double c = std::cos(angle);
    double s = std::sin(angle);
    return *this * c + axis.cross(*this) * s + axis * (axis.dot(*this) * (1 - c));
  }

  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

/// A point on a course with its orthonormal, right-handed axes: binormal = tangent × normal.
struct PathFrame {
  Vec3 position;
  Vec3 tangent;   ///< the unit direction of travel
  Vec3 normal;    ///< the side axis
  Vec3 binormal;  ///< the up axis
};

}  // namespace visualizer::tunnel
