/*
 * Looks up named icons in a JSON table, turns their shapes into SVG path data and paints them. A
 * lookup through namedIcon goes to one table that cuts its file into raw spans on first use and
 * parses an icon's span when that icon is first requested. FxIcon settles the colour and leaves
 * the drawing to paintFxIcon, which takes ready paths from a second cache keyed by path data. Both
 * caches are function statics used without locks, and entries are never removed, so references
 * into them stay valid for the run. The dashed border at the end uses none of this.
 */
#include "ui/fx/icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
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

// Gives an empty path when the data file is not found; opening that fails, so IconTable logs it
// and stays empty.
std::string defaultIconFile() {
  const auto file = dataFile("icons/icon-nodes.json");
  return file ? file->string() : std::string();
}

// Accepts an attribute as a JSON number or as text, so 24 and "24" read the same. A missing
// attribute, or one of another type, counts as 0, which is how rect learns that a corner radius
// was not given.
double num(const nlohmann::json& attrs, const char* key) {
  const auto it = attrs.find(key);
  if (it == attrs.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return std::atof(it->get<std::string>().c_str());
  return 0;
}

// Draws two half turns, because an SVG arc that ends where it starts draws nothing. For centre
// (12, 12) and radius 10 it starts at (2, 12), goes 20 right and then 20 back.
std::string ellipse(double cx, double cy, double rx, double ry) {
  return fmt::format("M{} {}a{} {} 0 1 0 {} 0a{} {} 0 1 0 {} 0z", cx - rx, cy, rx, ry, 2 * rx, rx, ry, -2 * rx);
}

std::string rect(double x, double y, double w, double h, double rx, double ry) {
  // A single given radius serves for both directions, as in SVG; with neither given both stay 0
  // and the corners are square.
  if (rx <= 0 && ry > 0) rx = ry;
  if (ry <= 0) ry = rx;
  // A radius over half the side is cut to half, so the straight run between two corners never gets
  // a negative length: width 10 with radius 8 gives radius 5 and a run of 0.
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0) return fmt::format("M{} {}h{}v{}h{}z", x, y, w, h, -w);
  // Runs clockwise from the left end of the top edge, a quarter arc after each side. With x 2, y
  // 4, width 20 and radius 2 it starts at (4, 4) and first goes 16 right.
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
    // Coordinate pairs that follow the first one after an M are read as line ends, so the point
    // list needs no further commands.
    return "M" + points + (tag == "polygon" ? "z" : "");
  }
  // An unknown tag gives no data, and iconOf then leaves the shape out.
  return {};
}

/// One icon's nodes: its shapes as path data.
FxIconData iconOf(const nlohmann::json& nodes) {
  FxIconData icon;
  // A span that failed to parse is not an array either, so a damaged icon ends up empty here.
  if (!nodes.is_array()) return icon;
  for (const auto& node : nodes) {
    // A node is a pair of tag and attribute object; one of another form is skipped and the icon
    // keeps its other shapes.
    if (!node.is_array() || node.size() < 2 || !node[0].is_string() || !node[1].is_object()) continue;
    auto d = pathOf(node[0].get<std::string>(), node[1]);
    if (!d.empty()) icon.paths.push_back(std::move(d));
  }
  return icon;
}

/// Where a JSON string that starts at `at` (its opening quote) ends: just after its closing quote, or npos.
std::size_t afterString(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    // The character after a backslash is passed over, so an escaped quote does not end the string.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Returns the text's size when only white space is left, so callers check the bound before they
// index.
std::size_t afterSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
  return at;
}

using Spans = std::unordered_map<std::string, std::string_view>;

/// The members of the JSON object that `text` holds, each name with its value's text, found without parsing the
/// values; none when `text` is not an object.
std::optional<Spans> membersOf(std::string_view text) {
  Spans members;
  std::size_t at = afterSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = afterSpace(text, at + 1);
  if (at < text.size() && text[at] == '}') return members;
  while (at < text.size()) {
    if (text[at] != '"') return std::nullopt;
    const std::size_t nameEnd = afterString(text, at);
    if (nameEnd == std::string_view::npos) return std::nullopt;
    // nameEnd lies past the closing quote, hence the 2: for a name ab with its opening quote at 1,
    // nameEnd is 5 and 2 characters are taken from 2.
    std::string name(text.substr(at + 1, nameEnd - at - 2));
    // Only a name with an escape needs the real parser; with exceptions off, a bad one comes back
    // as a value that is not a string.
    if (name.find('\\') != std::string::npos) {
      const auto decoded = nlohmann::json::parse(text.substr(at, nameEnd - at), nullptr, false);
      if (!decoded.is_string()) return std::nullopt;
      name = decoded.get<std::string>();
    }
    at = afterSpace(text, nameEnd);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    const std::size_t valueStart = afterSpace(text, at + 1);
    int depth = 0;
    // Walks to the comma or bracket that ends the value at depth 0. Strings are jumped over whole,
    // so brackets and commas inside them do not count.
    for (at = valueStart; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '"') {
        at = afterString(text, at);
        if (at == std::string_view::npos) return std::nullopt;
        // Steps back onto the closing quote, since the loop is about to advance by one.
        --at;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    if (at >= text.size() || depth != 0) return std::nullopt;
    auto value = text.substr(valueStart, at - valueStart);
    while (!value.empty() && afterSpace(value, value.size() - 1) == value.size()) value.remove_suffix(1);
    // When a name occurs twice, the later value wins.
    members.insert_or_assign(std::move(name), value);
    if (text[at] == '}') return members;
    at = afterSpace(text, at + 1);
  }
  return std::nullopt;
}

/// The icon set: the file read whole and cut into its icons at once, each icon's shapes parsed the first time it is
/// asked for, since a screen shows a few dozen of the set's many hundred. UI thread only.
class IconTable {
 public:
  IconTable() {
    const std::string file = defaultIconFile();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      base::log("icons: cannot read {}", file);
      return;
    }
    in.seekg(0, std::ios::end);
    // A failed tellg gives -1, which is taken as size 0.
    text_.resize(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.resize(static_cast<std::size_t>(in.gcount()));
    // The spans point into text_, so it must not change from here on.
    auto members = membersOf(text_);
    if (!members) {
      base::log("icons: {} is not an icon table", file);
      return;
    }
    spans_ = std::move(*members);
  }

  const FxIconData* find(const std::string& name) {
    if (auto made = icons_.find(name); made != icons_.end()) return &made->second;
    const auto span = spans_.find(name);
    if (span == spans_.end()) return nullptr;
    const auto nodes = nlohmann::json::parse(span->second, nullptr, false);
    // Logged once per damaged icon, because its empty result is stored below and found by the next
    // call.
    if (nodes.is_discarded()) base::log("icons: the icon {} is damaged", name);
    return &icons_.emplace(name, iconOf(nodes)).first->second;
  }

 private:
  std::string text_;
  Spans spans_;  ///< views into text_
  std::unordered_map<std::string, FxIconData> icons_;
};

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
    // A malformed path is stored as an empty one, so it is neither parsed nor logged again at each
    // repaint.
    it = cache.emplace(data, std::move(p)).first;
  }
  return it->second;
}

}  // namespace

const FxIconData& namedIcon(const std::string& name) {
  static IconTable table;
  static const FxIconData none;
  if (const auto* icon = table.find(name)) return *icon;
  base::log("icons: no icon named {}", name);
  return none;
}

void paintFxIcon(view::Canvas& canvas, const FxIconData& icon, Color color, double size, double strokeWidth) {
  canvas.save();
  // The scale applies to the stroke as well: at size 18 a width of 1.75 is drawn 1.3125 wide. The
  // save and restore around it keep it from later drawing.
  canvas.scale(size / kGrid, size / kGrid);
  const view::Stroke stroke{
      .width = strokeWidth, .color = color, .cap = view::LineCap::round, .join = view::LineJoin::round};
  for (std::size_t i = 0; i < icon.paths.size(); ++i) {
    const auto& path = parsed(icon.paths[i]);
    if (std::find(icon.filled.begin(), icon.filled.end(), static_cast<int>(i)) != icon.filled.end()) {
      // Filled before it is stroked, so the outline lies on top of the fill's edge.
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
  // The half pixel inset centres the 1 px line within the outermost pixels: at width 100 it runs
  // from 0.5 to 99.5 and none of it falls outside the area.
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
