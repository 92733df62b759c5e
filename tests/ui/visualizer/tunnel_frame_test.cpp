#include "ui/visualizer/tunnel_frame.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace ui::visualizer {
namespace {

/// A scene whose camera stands at the origin looking along +z, so that camera space is world space with y flipped.
struct StraightAhead : ::testing::Test {
  StraightAhead() : scene(7, 0), canvas({900, 900}, 1) {
    scene.camera.position = {0, 0, 0};
    scene.camera.forward = {0, 0, 1};
    scene.camera.right = {1, 0, 0};
    scene.camera.up = {0, 1, 0};
    scene.detail = 1;
  }
  tunnel::TunnelScene scene;
  view::MeshCanvas canvas;
};

/// A closed ring of `count` corners in the x–z plane around depth `z`, radius 1.
std::vector<double> ringAround(double z, int count) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) {
    const double t = 2 * std::numbers::pi * i / count;
    v.insert(v.end(), {std::cos(t), 0, z + std::sin(t)});
  }
  return v;
}

std::size_t fills(const view::MeshFrame& frame) {
  return static_cast<std::size_t>(std::ranges::count_if(frame.draws, [](const view::MeshFrame::Draw& d) {
    return d.kind == view::MeshFrame::Kind::fill && d.blend == view::MeshBlend::over;
  }));
}

TEST_F(StraightAhead, ProjectsAndClipsSegmentsAtTheNearPlane) {
  TunnelFrame f(canvas, scene, 900, 900);
  EXPECT_DOUBLE_EQ(f.focal, 0.62 * 900);
  EXPECT_DOUBLE_EQ(f.unit, 1);
  const CamPoint p = f.camOf({1, 2, 3});
  EXPECT_DOUBLE_EQ(p.y, -2) << "camera y runs downwards";
  std::vector<double> out;
  f.seg(out, 1, 1, 2, -1, 0, 4);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_DOUBLE_EQ(out[0], f.focal / 2);
  EXPECT_DOUBLE_EQ(out[2], -f.focal / 4);
  out.clear();
  f.seg(out, 1, 1, 0.1, 1, 1, 0.19);
  EXPECT_TRUE(out.empty()) << "wholly behind the near plane";
  f.seg(out, 0, 0, 1.0, 2, 0, 0.0);  // clipped at depth 0.2, a fifth of the way from its far end
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(out[2], (2 - 2 * 0.2) * f.focal / 0.2, 1e-9);
}

TEST_F(StraightAhead, RingOutlinesBecomeRuns) {
  TunnelFrame f(canvas, scene, 900, 900);
  Runs runs;
  const auto whole = ringAround(10, 96);
  ASSERT_TRUE(f.runs(whole, 96, nullptr, runs));
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 2u * 97) << "every corner, and the first again";
  EXPECT_EQ(runs[0][0], runs[0][2 * 96]);
  EXPECT_TRUE(f.outline(whole, 96, nullptr).has_value());

  // Around depth 0.5 the far side of the ring lies behind the near plane: the outline opens there, and the piece
  // that passes over corner 0 is one run.
  const auto crossing = ringAround(0.5, 48);
  EXPECT_FALSE(f.runs(crossing, 48, nullptr, runs));
  ASSERT_EQ(runs.size(), 1u);
  const auto& run = runs[0];
  const double startX = run[0] / f.focal, endX = run[run.size() - 2] / f.focal;
  EXPECT_LT(startX * endX, 0) << "from one side of the gap round to the other";

  // A cut mask cuts the whole ring open at its cut corners.
  std::vector<double> cut(96, 1);
  cut[10] = cut[11] = -1;
  EXPECT_FALSE(f.runs(whole, 96, &cut, runs));
  EXPECT_EQ(runs.size(), 1u);
  std::ranges::fill(cut, -1);
  EXPECT_FALSE(f.runs(whole, 96, &cut, runs));
  EXPECT_TRUE(runs.empty());
  EXPECT_FALSE(f.outline(whole, 96, &cut).has_value());

  // Wholly behind the camera: nothing.
  EXPECT_FALSE(f.runs(ringAround(-5, 48), 48, nullptr, runs));
  EXPECT_TRUE(runs.empty());
}

TEST_F(StraightAhead, TintKeepsOffTheGreens) {
  scene.saturation = 1;
  TunnelFrame f(canvas, scene, 900, 900);
  const Ink grey = f.tint(120, 0.5);
  EXPECT_DOUBLE_EQ(grey.r, grey.g) << "full green loses its colour";
  EXPECT_EQ(f.tint(0, 0.5).packed(), 0xFFFF0000u);
  EXPECT_GT(f.tint(0, 0.5, 1).g, 0.1) << "a boost pales and lightens";
}

TEST_F(StraightAhead, SolidsShowTheirNearFacesOnly) {
  const auto& monolith = SolidMesh::monolith();
  auto facesShown = [&](double turnY, double visibility, double z) {
    TunnelFrame f(canvas, scene, 900, 900);
    f.solid(monolith, 0, 0, z, 1, 0, turnY, 0, 200, 0.9, visibility, 0.2);
    return fills(*canvas.finish());
  };
  EXPECT_EQ(facesShown(0, 1, 5), 1u) << "straight ahead, only its face toward the camera";
  EXPECT_EQ(facesShown(0.5, 1, 5), 2u) << "turned about y, a side too";
  EXPECT_EQ(facesShown(0, 0.019, 5), 0u);
  EXPECT_EQ(facesShown(0, 0.02, 5), 1u);
  // Its corners reach 0.9 / √0.98 in depth: at 1.2 one lies nearer than 0.3 and nothing is drawn.
  EXPECT_EQ(facesShown(0, 1, 1.2), 0u);
  scene.detail = 0.2;  // no glow: no halo either
  TunnelFrame f(canvas, scene, 900, 900);
  f.solid(monolith, 0, 0, 5, 1, 0, 0, 0, 200, 0.9, 1, 0.2);
  EXPECT_EQ(canvas.finish()->draws.size(), 1u + 2u) << "one face, a body and a core";
}

TEST(SolidMeshes, AssemblyNormalisesAndFacesOutward) {
  const auto& m = SolidMesh::monolith();
  const double k = 1 / std::sqrt(0.98);
  for (const auto& v : m.vertices) {
    EXPECT_NEAR(std::hypot(v[0], v[1], v[2]), 1, 1e-12);
    EXPECT_NEAR(std::abs(v[0]), 0.1 * k, 1e-12);
  }
  EXPECT_EQ(m.faces[0], (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(m.normals[0], (Point3{0, 0, -1}));
  for (const auto* mesh : SolidMesh::all()) {
    EXPECT_EQ(mesh->single, mesh->name == "pod" || mesh->name == "monolith") << mesh->name;
    double reach = 0;
    for (const auto& v : mesh->vertices) reach = std::max(reach, std::hypot(v[0], v[1], v[2]));
    EXPECT_NEAR(reach, 1, 1e-12) << mesh->name;
    EXPECT_EQ(mesh->faces.size(), mesh->normals.size());
  }
  EXPECT_EQ(SolidMesh::all().size(), 10u);
  EXPECT_EQ(SolidMesh::all()[0]->name, "monolith");
  EXPECT_EQ(SolidMesh::wheelStation().vertices.size(), 128u);
  EXPECT_EQ(SolidMesh::wheelStation().faces.size(), 94u);

  // The satellite's dish: its hexagon faces +z although its apex lies below the rim; its sides face outward and back.
  const auto& sat = SolidMesh::satellite();
  const std::size_t dish = sat.faces.size() - 7;
  EXPECT_GT(sat.normals[dish][2], 0.99);
  for (std::size_t i = dish + 1; i < sat.faces.size(); ++i) EXPECT_LT(sat.normals[i][2], 0) << i;
}

TEST(SolidMeshes, PartsTurnRightHanded) {
  const MeshPart point{{{1, 0, 0}}, {}};
  const auto z = point.turned(0, 0, std::numbers::pi / 2).points[0];
  EXPECT_NEAR(z[0], 0, 1e-12);
  EXPECT_NEAR(z[1], 1, 1e-12);
  const MeshPart up{{{0, 1, 0}}, {}};
  const auto x = up.turned(std::numbers::pi / 2, 0, 0).points[0];
  EXPECT_NEAR(x[1], 0, 1e-12);
  EXPECT_NEAR(x[2], 1, 1e-12);
  EXPECT_EQ(SolidMesh::newell({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2}), (Point3{0, 0, 1}));
}

}  // namespace
}  // namespace ui::visualizer
