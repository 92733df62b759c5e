// The small polygon meshes the tunnel can show as solids it flies past: ten kinds assembled from boxes, pyramids,
// prisms, bipyramids, plates and a capsule, centred and scaled into the unit sphere, with outward face normals.
// Built once on first use and immutable afterwards; UI thread.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ui::visualizer {

using Point3 = std::array<double, 3>;

/// A building block: corner points and faces listing them in order around each face.
struct MeshPart {
  std::vector<Point3> points;
  std::vector<std::vector<int>> faces;

  static MeshPart box(double a, double b, double c);
  static MeshPart pyramid(int n, double r, double baseZ, double apexZ);
  static MeshPart prism(int n, double r, double h);
  static MeshPart bipyramid(double r, double h);
  static MeshPart capsule();
  /// A plate of outline points (x, z) between y and 0.03.
  static MeshPart slab(const std::vector<std::array<double, 2>>& outline, double y);
  MeshPart at(double dx, double dy, double dz) const;
  /// Turned about x by a, then about y by b, then about z by c (right-handed).
  MeshPart turned(double a, double b, double c) const;
};

struct SolidMesh {
  std::string name;
  bool single = false;
  std::vector<Point3> vertices;
  std::vector<std::vector<int>> faces;
  std::vector<Point3> normals;

  static SolidMesh of(std::string name, const std::vector<MeshPart>& parts);
  static Point3 centre(const std::vector<Point3>& vertices, const std::vector<int>& face);
  static Point3 newell(const std::vector<Point3>& vertices, const std::vector<int>& face);

  static const SolidMesh& probe();
  static const SolidMesh& pod();
  static const SolidMesh& ringGate();
  static const SolidMesh& reactor();
  static const SolidMesh& crystals();
  static const SolidMesh& fighter();
  static const SolidMesh& habStack();
  static const SolidMesh& wheelStation();
  static const SolidMesh& satellite();
  static const SolidMesh& monolith();
  /// The ten, in the order the painter picks them by number.
  static const std::vector<const SolidMesh*>& all();
};

}  // namespace ui::visualizer
