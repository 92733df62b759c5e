// Text: styles with variable-font axes, exact line heights, tracking and OpenType features; plain and rich text
// views with line limits and ellipsis; text layouts for measuring and painting; and the program's font files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/color.hpp"
#include "view/core.hpp"

namespace view {

/// One axis of a variable font ("wght", "wdth") and its value.
struct FontAxis {
  std::string tag;
  double value = 0;
  friend bool operator==(const FontAxis&, const FontAxis&) = default;
};

struct TextStyle {
  std::string family = "Geist";
  double size = 13;
  /// Weight from 100 to 900 (400 regular, 700 bold).
  int weight = 400;
  /// The line box as a factor of the size (18 / 13 for 13 px text on 18 px lines); 0 keeps the font's own.
  double height = 0;
  /// Extra space between characters, in pixels.
  double tracking = 0;
  /// Extra width of each space, as a factor of the size: a display face whose own space is narrow keeps its words
  /// apart at every size.
  double wordSpacing = 0;
  Color color = 0xFFFFFFFF;
  bool italic = false;
  bool underline = false;
  /// OpenType features switched on ("tnum" for tabular figures).
  std::vector<std::string> features;
  /// Variable-font axes, in the order given.
  std::vector<FontAxis> axes;

  /// The line height in pixels (0 when the font's own is kept).
  double lineHeight() const { return size * height; }
  /// The value of an axis, when set.
  std::optional<double> axis(std::string_view tag) const;

  // Derived styles: the size changes keep the height factor; the axes stay unless replaced.
  TextStyle withSize(double s) const;
  TextStyle withColor(Color c) const;
  TextStyle withWeight(int w) const;
  TextStyle withTracking(double pixels) const;
  TextStyle withHeight(double factor) const;
  TextStyle withAxis(std::string tag, double value) const;
  TextStyle withFeature(std::string feature) const;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

enum class TextAlign { start, center, end, left, right, justify };

/// How a text is laid out besides its style.
struct TextOptions {
  /// At most this many lines (0: no limit).
  int maxLines = 0;
  /// Cut the last line that fits with "…".
  bool ellipsis = false;
  /// Break lines at the available width (else one line per paragraph).
  bool wrap = true;
  TextAlign align = TextAlign::start;
  /// Each paragraph reads in the direction of its first letter that has one, as what the user types in a field does:
  /// a Hebrew one from the right, starting at the right edge. Otherwise every paragraph reads left to right like the
  /// interface around it, with right-to-left runs reordered inside it.
  bool ownDirection = false;
  friend bool operator==(const TextOptions&, const TextOptions&) = default;
};

/// One line, cut with "…" where it does not fit: how labels, titles and the texts of rows are set.
inline constexpr TextOptions kSingleLine{.maxLines = 1, .ellipsis = true, .wrap = false};
/// The same line held to the left edge whatever its script's direction: how the cells and names of rows and cards
/// are set, so that they line up in a column.
inline constexpr TextOptions kSingleLineLeft{.maxLines = 1, .ellipsis = true, .wrap = false, .align = TextAlign::left};

/// A run of rich text: its own style (else the text's), and an action when tapped.
struct Span {
  std::string text;
  std::optional<TextStyle> style;
  Action onTap;
};

/// A laid-out paragraph, for measuring and painting. Immutable; cheap to copy. UI thread only.
class TextLayout {
 public:
  TextLayout() = default;
  TextLayout(const std::string& text, const TextStyle& style, const TextOptions& options = {},
             double maxWidth = kInfinity);
  TextLayout(const std::vector<Span>& spans, const TextStyle& style, const TextOptions& options = {},
             double maxWidth = kInfinity);

  /// The size of the laid-out text (its longest line, its lines' heights).
  Size size() const;
  /// The distance from the top to the first line's baseline.
  double baseline() const;
  /// True when the first paragraph reads from the right (only with `TextOptions::ownDirection`).
  bool rightToLeft() const;
  int lineCount() const;
  /// True when lines were cut (by the line limit or the ellipsis).
  bool truncated() const;
  /// Characters no installed font can show (drawn as boxes).
  int missingGlyphs() const;
  /// The byte index of the character under a point, and the span it belongs to (-1 when none).
  int indexAt(Point p) const;
  int spanAt(Point p) const;
  /// The caret's rectangle before the character at a byte index (where text of the paragraph's direction typed
  /// there would go, when a change of direction gives the place two edges).
  Rect caretAt(int index) const;
  /// The box of the character (as a reader sees it) at a byte index, and the byte index of the one under a point
  /// (the nearest of its line).
  Rect characterAt(int index) const;
  int characterIndexAt(Point p) const;
  /// The caret place one character to the left (`direction` < 0) or to the right of the one at `index`, as the
  /// text shows (a right-to-left run reads from its right); `index` itself at the start or end of the text.
  int visualStep(int index, int direction) const;
  /// The byte index at which each line after the first starts.
  std::vector<int> lineStarts() const;
  /// What a selection of the bytes from `from` to `to` covers on screen: one rectangle for each piece of a line
  /// it holds, several on a line where it takes in parts of runs of both directions.
  std::vector<Rect> rangeRects(int from, int to) const;
  /// Lays the same text out again at another width.
  TextLayout relaidAt(double maxWidth) const;
  double layoutWidth() const;
  void* native() const;
  explicit operator bool() const { return impl_ != nullptr; }

  /// The laid-out paragraph (private to the layer).
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

/// The size a text takes on one line (or within `maxWidth`), without making a view.
Size measureText(const std::string& text, const TextStyle& style, double maxWidth = kInfinity,
                 const TextOptions& options = {.wrap = false});

/// Plain text in one style.
struct Text {
  std::string text;
  TextStyle style;
  TextOptions options;
  /// What assistive technology reads (the text itself when empty).
  std::string label;
  /// The same text laid out beforehand in the same style, for a line that neither wraps nor ends in "…": the view
  /// shows this layout as it is, so that what was measured with it is exactly what is drawn, and nothing is shaped
  /// twice. Ignored when the options make the layout depend on the width.
  TextLayout laidOut;
  std::unique_ptr<Element> createElement() const;
};

/// Text of several runs; a run with `onTap` is a link.
struct RichText {
  std::vector<Span> spans;
  TextStyle style;
  TextOptions options;
  std::string label;
  std::unique_ptr<Element> createElement() const;
};

/// Registers the font files of a folder (and the program's family names for them) with the font system. Call it
/// once at start, before any text is laid out; the headless renderer does it for the program's own fonts.
void registerFonts(const std::string& folder);

}  // namespace view
