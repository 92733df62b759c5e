#include "ui/fx/icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/data_files.hpp"
#include "view/paint.hpp"

namespace fx {

namespace {

constexpr double kGrid = 24;
constexpr double kDash = 3;
constexpr double kDashGap = 2.5;

std::string& iconFolder() {
  static std::string folder;
  return folder;
}

std::string defaultIconFile() {
  if (!iconFolder().empty()) return (std::filesystem::path(iconFolder()) / "icon-nodes.json").string();
  const auto file = dataFile("icons/icon-nodes.json");
  return file ? file->string() : std::string();
}

double num(const nlohmann::json& attrs, const char* key) {
  const auto it = attrs.find(key);
  if (it == attrs.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return std::atof(it->get<std::string>().c_str());
  return 0;
}

std::string ellipse(double cx, double cy, double rx, double ry) {
  return fmt::format("M{} {}a{} {} 0 1 0 {} 0a{} {} 0 1 0 {} 0z", cx - rx, cy, rx, ry, 2 * rx, rx, ry, -2 * rx);
}

std::string rect(double x, double y, double w, double h, double rx, double ry) {
  if (rx <= 0 && ry > 0) rx = ry;
  if (ry <= 0) ry = rx;
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0) return fmt::format("M{} {}h{}v{}h{}z", x, y, w, h, -w);
  return fmt::format("M{} {}h{}a{} {} 0 0 1 {} {}v{}a{} {} 0 0 1 {} {}h{}a{} {} 0 0 1 {} {}v{}a{} {} 0 0 1 {} {}z",
                     x + rx, y, w - 2 * rx, rx, ry, rx, ry, h - 2 * ry, rx, ry, -rx, ry, -(w - 2 * rx), rx, ry, -rx,
                     -ry, -(h - 2 * ry), rx, ry, rx, -ry);
}

/// One shape of the set as SVG path data (circles, rectangles, lines and polygons become paths).
std::string pathOf(const std::string& tag, const nlohmann::json& a) {
  if (tag == "path") return a.value("d", std::string());
  if (tag == "circle") return ellipse(num(a, "cx"), num(a, "cy"), num(a, "r"), num(a, "r"));
  if (tag == "ellipse") return ellipse(num(a, "cx"), num(a, "cy"), num(a, "rx"), num(a, "ry"));
  if (tag == "rect") {
    return rect(num(a, "x"), num(a, "y"), num(a, "width"), num(a, "height"), num(a, "rx"), num(a, "ry"));
  }
  if (tag == "line") return fmt::format("M{} {}L{} {}", num(a, "x1"), num(a, "y1"), num(a, "x2"), num(a, "y2"));
  if (tag == "polyline" || tag == "polygon") {
    const std::string points = a.value("points", std::string());
    return "M" + points + (tag == "polygon" ? "z" : "");
  }
  return {};
}

using IconTable = std::unordered_map<std::string, FxIconData>;

IconTable readTable() {
  IconTable table;
  const std::string file = defaultIconFile();
  std::ifstream in(file);
  if (!in) {
    base::log("icons: cannot read {}", file);
    return table;
  }
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object()) {
    base::log("icons: {} is not an icon table", file);
    return table;
  }
  for (const auto& [name, nodes] : doc.items()) {
    FxIconData icon;
    if (!nodes.is_array()) continue;
    for (const auto& node : nodes) {
      if (!node.is_array() || node.size() < 2 || !node[0].is_string() || !node[1].is_object()) continue;
      auto d = pathOf(node[0].get<std::string>(), node[1]);
      if (!d.empty()) icon.paths.push_back(std::move(d));
    }
    table.emplace(name, std::move(icon));
  }
  return table;
}

/// Parsed paths by their data, made on first use and kept for the run (UI thread only).
const view::Path& parsed(const std::string& data) {
  static std::unordered_map<std::string, view::Path> cache;
  auto it = cache.find(data);
  if (it == cache.end()) {
    view::Path p;
    try {
      p = view::Path::svg(data);
    } catch (const std::invalid_argument&) {
      base::log("icons: malformed path data {}", data);
    }
    it = cache.emplace(data, std::move(p)).first;
  }
  return it->second;
}

}  // namespace

void setIconFolder(std::string folder) { iconFolder() = std::move(folder); }

const FxIconData& namedIcon(const std::string& name) {
  static const IconTable table = readTable();
  static const FxIconData none;
  const auto it = table.find(name);
  if (it != table.end()) return it->second;
  base::log("icons: no icon named {}", name);
  return none;
}

void paintFxIcon(view::Canvas& canvas, const FxIconData& icon, Color color, double size, double strokeWidth) {
  canvas.save();
  canvas.scale(size / kGrid, size / kGrid);
  const view::Stroke stroke{
      .width = strokeWidth, .color = color, .cap = view::LineCap::round, .join = view::LineJoin::round};
  for (std::size_t i = 0; i < icon.paths.size(); ++i) {
    const auto& path = parsed(icon.paths[i]);
    if (std::find(icon.filled.begin(), icon.filled.end(), static_cast<int>(i)) != icon.filled.end()) {
      canvas.fillPath(path, color);
    }
    canvas.strokePath(path, stroke);
  }
  canvas.restore();
}

view::View FxIcon::build(view::Context& context) const {
  Color ink = theme::fxOf(context).colors.text;
  if (color) {
    ink = *color;
  } else if (const auto* ambient = context.maybeWatch<IconTheme>()) {
    ink = ambient->color;
  }
  return view::CustomPaint{
      .painter = [icon = icon, ink, size = size, width = strokeWidth](
                     view::Canvas& canvas, view::Size) { paintFxIcon(canvas, icon, ink, size, width); },
      .size = view::Size{size, size}};
}

void paintDashedBorder(view::Canvas& canvas, view::Size size, Color color, double radius) {
  canvas.strokeRounded(view::Rect::of({0.5, 0.5}, {size.width - 1, size.height - 1}), view::Radii::all(radius),
                       view::Stroke{.width = 1, .color = color, .dashes = {kDash, kDashGap}});
}

view::View DashedBorder::build(view::Context&) const {
  return view::CustomPaint{
      .foreground = [color = color, radius = radius](
                        view::Canvas& canvas, view::Size size) { paintDashedBorder(canvas, size, color, radius); },
      .child = child};
}

}  // namespace fx
