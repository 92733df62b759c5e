/*
 * Lays out text with Pango and draws it through Cairo. A TextLayout is made by build(), which
 * joins the spans, adds attributes with addStyle() and applies width, limits and alignment in
 * configure(); its queries then convert between Pango units and pixels and between points and byte
 * offsets. TextElement keeps one such layout for a Text or RichText view, replaces it when the
 * width or the description changes, and sizes, paints and hit-tests from it. Layouts come from one
 * shared Pango context, which registerFonts() notifies of new fonts. A default TextLayout has
 * nothing behind it, and its queries give neutral answers.
 */
#include "view/text.hpp"

#include <cmath>
#include <fontconfig/fontconfig.h>

#include <fmt/format.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "view/canvas.hpp"
#include "view/stage.hpp"

namespace view {

// ---- TextStyle ----

std::optional<double> TextStyle::axis(std::string_view tag) const {
  // An absent axis gives nullopt, which a caller can tell from an axis set to 0.
  for (const auto& a : axes) {
    if (a.tag == tag) return a.value;
  }
  return std::nullopt;
}

namespace {

/// `style` with one field set to `value`.
template <typename Field>
TextStyle withField(TextStyle style, Field TextStyle::* field, Field value) {
  // `style` is a copy, so the with... methods leave the style they are called on unchanged.
  style.*field = value;
  return style;
}

}  // namespace

TextStyle TextStyle::withSize(double s) const { return withField(*this, &TextStyle::size, s); }
TextStyle TextStyle::withColor(Color c) const { return withField(*this, &TextStyle::color, c); }
TextStyle TextStyle::withWeight(int w) const { return withField(*this, &TextStyle::weight, w); }
TextStyle TextStyle::withTracking(double pixels) const { return withField(*this, &TextStyle::tracking, pixels); }
TextStyle TextStyle::withHeight(double factor) const { return withField(*this, &TextStyle::height, factor); }
TextStyle TextStyle::withAxis(std::string tag, double value) const {
  TextStyle t = *this;
  // An axis already present is overwritten: "wght" set to 400 and then to 700 leaves one entry of
  // 700.
  for (auto& a : t.axes) {
    if (a.tag == tag) {
      a.value = value;
      return t;
    }
  }
  t.axes.push_back({std::move(tag), value});
  return t;
}
TextStyle TextStyle::withFeature(std::string feature) const {
  TextStyle t = *this;
  // A feature is kept once, in the place where it was first added.
  if (std::find(t.features.begin(), t.features.end(), feature) == t.features.end()) t.features.push_back(feature);
  return t;
}

// ---- fonts ----

namespace {

/// The family names the program uses, for the names the font files give themselves.
constexpr const char* kAliases = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>GeistMono</family><prefer><family>Geist Mono</family></prefer></alias>
  <alias binding="same"><family>Archivo</family><prefer><family>Archivo SemiBold</family></prefer></alias>
</fontconfig>
)";

// Created on first use and kept for the life of the process. Its settings reach each layout made
// from it.
PangoContext* sharedContext() {
  // One context for the UI thread, with metrics that do not snap to device pixels, so that measuring gives the
  // same widths at every scale.
  static PangoContext* context = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, options);
    // Pango has taken its own copy of the options.
    cairo_font_options_destroy(options);
    // Otherwise glyph positions would be rounded to whole pixels, and the widths of a line would
    // no longer scale evenly.
    pango_context_set_round_glyph_positions(c, FALSE);
    // The interface reads left to right: every paragraph does too, with runs of right-to-left scripts reordered
    // inside it, so that "start" is the left edge and a title lines up with the labels around it.
    pango_context_set_base_dir(c, PANGO_DIRECTION_LTR);
    return c;
  }();
  return context;
}

}  // namespace

void registerFonts(const std::string& folder) {
  // The folder is added to this process's fontconfig setup only; nothing is installed on the
  // system.
  FcConfig* config = FcConfigGetCurrent();
  FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()));
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliases), FcTrue);
  PangoFontMap* map = pango_cairo_font_map_get_default();
  // The font map caches what it found, so it has to hear of the change. The check is needed
  // because the default Cairo font map need not be a fontconfig one.
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  // Makes layouts that already use the shared context recompute with the new fonts.
  pango_context_changed(sharedContext());
}

// ---- TextLayout ----

struct TextLayout::Impl {
  // An owned reference, released by the destructor. Copies of a TextLayout share this Impl and so
  // the same Pango layout.
  PangoLayout* layout = nullptr;
  // Half-open and one per span, empty ones included: "Hi " and "you" give 0 to 3 and 3 to 6.
  std::vector<std::pair<int, int>> spanRanges;  // byte ranges of spans
  std::string text;
  std::vector<Span> spans;
  TextStyle style;
  TextOptions options;
  // The width asked for, not the width the text takes up; infinity means no limit.
  double width = kInfinity;
  // Set by configure() when lines exist beyond the limit. Pango still holds those lines, so
  // size(), lineCount() and drawText() have to account for them.
  bool clipped = false;
  // The bottom of the last allowed line in pixels, with meaning only while `clipped` is true.
  double clipHeight = 0;
  ~Impl() {
    if (layout) g_object_unref(layout);
  }
};

namespace {

// The caller owns the description and must free it.
PangoFontDescription* fontOf(const TextStyle& s) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, s.family.c_str());
  // An absolute size counts in device units instead of points, so the desktop's font resolution
  // does not change it: 16 becomes 16 * 1024.
  pango_font_description_set_absolute_size(d, s.size * PANGO_SCALE);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(s.weight, 100, 1000)));
  pango_font_description_set_style(d, s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Builds a list such as "wdth=80,wght=600" from one width axis and a weight of 600.
  std::string variations;
  bool hasWeightAxis = false;
  for (const auto& a : s.axes) {
    if (!variations.empty()) variations += ',';
    variations += fmt::format("{}={}", a.tag, a.value);
    if (a.tag == "wght") hasWeightAxis = true;
  }
  // A variable font follows its weight axis; without one given, the weight itself drives it.
  if (!hasWeightAxis) variations += fmt::format("{}wght={}", variations.empty() ? "" : ",", s.weight);
  pango_font_description_set_variations(d, variations.c_str());
  return d;
}

// `start` and `end` are byte offsets. Where attributes of one kind overlap, the one inserted later
// wins, so the base style must go in before the spans.
void addStyle(PangoAttrList* list, const TextStyle& s, std::string_view text, guint start, guint end) {
  // The list takes ownership of each attribute, so none is freed here.
  auto put = [&](PangoAttribute* a) {
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(list, a);
  };
  PangoFontDescription* d = fontOf(s);
  put(pango_attr_font_desc_new(d));
  // The attribute holds its own copy.
  pango_font_description_free(d);
  // Maps 0 to 1 onto Pango's 16-bit channels: 0.5 becomes 32768.
  auto c16 = [](double v) { return static_cast<guint16>(std::lround(v * 65535)); };
  put(pango_attr_foreground_new(c16(s.color.red()), c16(s.color.green()), c16(s.color.blue())));
  put(pango_attr_foreground_alpha_new(c16(s.color.alpha())));
  put(pango_attr_letter_spacing_new(static_cast<int>(std::lround(s.tracking * PANGO_SCALE))));
  // Word spacing is a share of the font size added to the tracking: size 20, spacing 0.25 and
  // tracking 1 give 6 pixels after each space.
  if (s.wordSpacing != 0) {
    // The narrower range of each space wins over the text's own spacing.
    const int spaced = static_cast<int>(std::lround((s.tracking + s.wordSpacing * s.size) * PANGO_SCALE));
    // `end` may be Pango's marker for the end of the text, a huge number, so the scan is bounded
    // by the real length.
    const auto last = std::min<std::size_t>(end, text.size());
    for (auto i = static_cast<std::size_t>(start); i < last; ++i) {
      // Comparing bytes is enough, because in UTF-8 a space byte is never part of a longer
      // character.
      if (text[i] != ' ') continue;
      PangoAttribute* a = pango_attr_letter_spacing_new(spaced);
      a->start_index = static_cast<guint>(i);
      a->end_index = static_cast<guint>(i + 1);
      pango_attr_list_insert(list, a);
    }
  }
  if (!s.features.empty()) {
    std::string f;
    for (const auto& x : s.features) f += (f.empty() ? "" : ",") + x;
    put(pango_attr_font_features_new(f.c_str()));
  }
  // A height of zero leaves the font's own line height in force.
  if (s.height > 0)
    put(pango_attr_line_height_new_absolute(static_cast<int>(std::lround(s.lineHeight() * PANGO_SCALE))));
  if (s.underline) put(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
}

// Needs the text and attributes in place, since it counts the resulting lines. It also decides
// whether the text is clipped.
void configure(TextLayout::Impl& impl) {
  PangoLayout* l = impl.layout;
  const TextOptions& o = impl.options;
  const bool finite = impl.width < kInfinity;
  const bool limited = o.maxLines > 0 || !o.wrap;
  // A width is passed only when wrapping or an ellipsis can use it; -1 means none. A single line
  // without an ellipsis therefore comes out the same at every width, which TextElement::prepared()
  // relies on.
  pango_layout_set_width(l, finite && (o.wrap || o.ellipsis) ? static_cast<int>(impl.width * PANGO_SCALE) : -1);
  // Breaks between words, and inside a word only when it does not fit on a line by itself.
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  if (o.ellipsis && finite) {
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    // A negative height is a number of lines per paragraph: wrapped text limited to 3 gets -3 and
    // unwrapped text -1. Wrapped text without a limit needs the large number, since -1 would put
    // the ellipsis on its first line.
    pango_layout_set_height(l, -(limited ? (o.wrap ? std::max(1, o.maxLines) : 1) : 0x7FFF));
  } else {
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(l, -1);
  }
  PangoAlignment a = PANGO_ALIGN_LEFT;
  bool justify = false;
  switch (o.align) {
    case TextAlign::start:
    case TextAlign::left:
      a = PANGO_ALIGN_LEFT;
      break;
    case TextAlign::center:
      a = PANGO_ALIGN_CENTER;
      break;
    case TextAlign::end:
    case TextAlign::right:
      a = PANGO_ALIGN_RIGHT;
      break;
    case TextAlign::justify:
      // The alignment stays left, which is where a last line that is not stretched ends up.
      justify = true;
      break;
  }
  // A paragraph of its own direction that reads from the right swaps the sides of its alignment.
  pango_layout_set_auto_dir(l, o.ownDirection);
  pango_layout_set_alignment(l, a);
  pango_layout_set_justify(l, justify);
  // A line limit without an ellipsis cuts after the last allowed line.
  impl.clipped = false;
  // Counting makes Pango lay the text out, so the settings above must all be made first.
  const int lines = pango_layout_get_line_count(l);
  const int allowed = o.wrap ? o.maxLines : 1;
  // Zero allowed lines means no limit, and with an ellipsis Pango has already kept to it. For 5
  // lines with 2 allowed, the iterator moves on once and the bottom of the second line becomes the
  // height.
  if (allowed > 0 && lines > allowed && !(o.ellipsis && finite)) {
    PangoLayoutIter* it = pango_layout_get_iter(l);
    for (int i = 0; i < allowed - 1; ++i) pango_layout_iter_next_line(it);
    int y0, y1;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    pango_layout_iter_free(it);
    impl.clipped = true;
    impl.clipHeight = y1 / static_cast<double>(PANGO_SCALE);
  }
}

std::shared_ptr<TextLayout::Impl> build(std::string text, std::vector<Span> spans, const TextStyle& style,
                                        const TextOptions& options, double maxWidth) {
  auto impl = std::make_shared<TextLayout::Impl>();
  impl->style = style;
  impl->options = options;
  impl->width = maxWidth;
  impl->layout = pango_layout_new(sharedContext());
  PangoAttrList* attrs = pango_attr_list_new();
  // When there are spans, the `text` argument is discarded and replaced by their joined texts.
  if (!spans.empty()) {
    text.clear();
    for (const auto& s : spans) {
      const int start = static_cast<int>(text.size());
      text += s.text;
      impl->spanRanges.emplace_back(start, static_cast<int>(text.size()));
    }
  }
  // Invalid UTF-8 would make the layout refuse the whole text; show what is valid.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = fixed;
    g_free(fixed);
  }
  pango_layout_set_text(impl->layout, text.data(), static_cast<int>(text.size()));
  // The base style covers the whole text and goes in first, so that the attributes of a span
  // override it.
  addStyle(attrs, style, text, 0, PANGO_ATTR_INDEX_TO_TEXT_END);
  // A word broken at the edge is broken as it is: a hyphen Pango would add reads as a character of the text, and
  // in a field the user edits it would look like one that is saved.
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // A span without a style of its own keeps the base style.
    if (spans[i].style) {
      addStyle(attrs, *spans[i].style, text, static_cast<guint>(impl->spanRanges[i].first),
               static_cast<guint>(impl->spanRanges[i].second));
    }
  }
  // The paragraph's own line height, so that an empty text is one line tall.
  PangoFontDescription* d = fontOf(style);
  pango_layout_set_font_description(impl->layout, d);
  pango_font_description_free(d);
  pango_layout_set_attributes(impl->layout, attrs);
  // The layout holds its own reference to the list.
  pango_attr_list_unref(attrs);
  // Moved only now, after addStyle() has read it. This is the same text Pango was given, so the
  // byte offsets Pango returns can be used on it.
  impl->text = std::move(text);
  impl->spans = std::move(spans);
  // Comes last because it counts lines, which depend on the text, font and attributes.
  configure(*impl);
  return impl;
}

}  // namespace

TextLayout::TextLayout(const std::string& text, const TextStyle& style, const TextOptions& options, double maxWidth)
    : impl_(build(text, {}, style, options, maxWidth)) {}

TextLayout::TextLayout(const std::vector<Span>& spans, const TextStyle& style, const TextOptions& options,
                       double maxWidth)
    : impl_(build({}, spans, style, options, maxWidth)) {}

Size TextLayout::size() const {
  if (!impl_) return {};
  PangoRectangle logical;
  // The logical rectangle measures line boxes, not ink, so the height does not depend on which
  // letters occur.
  pango_layout_get_extents(impl_->layout, nullptr, &logical);
  double h = logical.height / static_cast<double>(PANGO_SCALE);
  // Pango's own extents still include the lines that were cut.
  if (impl_->clipped) h = impl_->clipHeight;
  // An empty text is one line tall.
  if (impl_->text.empty() && impl_->style.height > 0) h = impl_->style.lineHeight();
  return {std::max(0, logical.width) / static_cast<double>(PANGO_SCALE), h};
}

double TextLayout::baseline() const {
  if (!impl_) return 0;
  // The baseline of the first line, measured from the top of the layout.
  return pango_layout_get_baseline(impl_->layout) / static_cast<double>(PANGO_SCALE);
}

bool TextLayout::rightToLeft() const {
  if (!impl_ || pango_layout_get_line_count(impl_->layout) == 0) return false;
  // Looks at the first line only. Without `ownDirection` the paragraph takes the shared context's
  // left-to-right direction, whatever script it holds.
  return pango_layout_get_line_readonly(impl_->layout, 0)->resolved_dir == PANGO_DIRECTION_RTL;
}

int TextLayout::lineCount() const {
  if (!impl_) return 0;
  const int n = pango_layout_get_line_count(impl_->layout);
  const int allowed = impl_->options.wrap ? impl_->options.maxLines : 1;
  // With 5 lines and 2 allowed, Pango still counts 5 and this answers 2.
  return impl_->clipped ? std::min(n, allowed) : n;
}

bool TextLayout::truncated() const {
  if (!impl_) return false;
  // Text is shortened in two ways: configure() cuts whole lines, or Pango puts in an ellipsis.
  return impl_->clipped || pango_layout_is_ellipsized(impl_->layout);
}

int TextLayout::missingGlyphs() const { return impl_ ? pango_layout_get_unknown_glyphs_count(impl_->layout) : 0; }

// Gives the caret position nearest to the point as a byte offset. A point outside the text gets
// the closest place in it.
int TextLayout::indexAt(Point p) const {
  if (!impl_) return 0;
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(impl_->layout, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE),
                           &index, &trailing);
  const char* s = impl_->text.c_str();
  // `trailing` is above zero when the point lies in the far half of the character. Over the far
  // half of a two-byte "é" at offset 3, the result is 5. The test for the terminator keeps the
  // step inside the text.
  for (; trailing > 0 && s[index]; --trailing) index = static_cast<int>(g_utf8_next_char(s + index) - s);
  return index;
}

int TextLayout::spanAt(Point p) const {
  if (!impl_) return -1;
  int index = 0, trailing = 0;
  // Pango still fills in the nearest index when the point is outside the text, so its return value
  // decides: blank space beside a line belongs to no span.
  if (!pango_layout_xy_to_index(impl_->layout, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE),
                                &index, &trailing))
    return -1;
  for (std::size_t i = 0; i < impl_->spanRanges.size(); ++i) {
    // Ranges are half-open, so a shared boundary belongs to the later span and an empty span never
    // matches.
    if (index >= impl_->spanRanges[i].first && index < impl_->spanRanges[i].second) return static_cast<int>(i);
  }
  return -1;
}

Rect TextLayout::caretAt(int index) const {
  if (!impl_) return {};
  PangoRectangle strong;
  // Pango's cursor rectangle has no width, so the result gives it 1 pixel. `index` has to be the
  // start of a character or the end of the text.
  pango_layout_get_cursor_pos(impl_->layout, index, &strong, nullptr);
  const double k = PANGO_SCALE;
  return {strong.x / k, strong.y / k, 1, strong.height / k};
}

Rect TextLayout::characterAt(int index) const {
  if (!impl_) return {};
  PangoRectangle r;
  pango_layout_index_to_pos(impl_->layout, index, &r);
  // A character of a right-to-left run has its box measured from its right.
  if (r.width < 0) {
    // An x of 50 with a width of -8 becomes 42 and 8.
    r.x += r.width;
    r.width = -r.width;
  }
  const double k = PANGO_SCALE;
  return {r.x / k, r.y / k, r.width / k, r.height / k};
}

int TextLayout::characterIndexAt(Point p) const {
  if (!impl_) return 0;
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(impl_->layout, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE),
                           &index, &trailing);
  // The character under the point, with `trailing` ignored: over the far half of an "a" at offset
  // 0 this gives 0, where indexAt() gives 1.
  return index;
}

// Moves the caret one place as seen on screen: left for a negative direction, right otherwise. In
// right-to-left runs a step to the right can lower the offset.
int TextLayout::visualStep(int index, int direction) const {
  if (!impl_) return index;
  int to = index, trailing = 0;
  pango_layout_move_cursor_visually(impl_->layout, TRUE, index, 0, direction < 0 ? -1 : 1, &to, &trailing);
  // Pango reports a step off the start as -1 and off the end as G_MAXINT; the caret then stays
  // put.
  if (to < 0 || to == G_MAXINT) return index;
  // The place after the character `to` names, when the caret stands at its far edge (a line's end).
  const char* s = impl_->text.c_str();
  const auto size = static_cast<int>(impl_->text.size());
  for (; trailing > 0 && to < size; --trailing) to = static_cast<int>(g_utf8_next_char(s + to) - s);
  return std::min(to, size);
}

std::vector<int> TextLayout::lineStarts() const {
  std::vector<int> starts;
  if (!impl_) return starts;
  GSList* lines = pango_layout_get_lines_readonly(impl_->layout);
  // Starts at the second line, since the first begins at 0; a single line gives an empty list.
  // Pango owns the list and its lines, so nothing is freed.
  for (GSList* l = lines ? lines->next : nullptr; l; l = l->next)
    starts.push_back(static_cast<PangoLayoutLine*>(l->data)->start_index);
  return starts;
}

// Returns pixel rectangles for the bytes from `from` up to `to`. A line with mixed directions can
// give several, because a continuous range of bytes may be split on screen.
std::vector<Rect> TextLayout::rangeRects(int from, int to) const {
  std::vector<Rect> rects;
  if (!impl_ || from >= to) return rects;
  const double k = PANGO_SCALE;
  PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    const int start = line->start_index, end = line->start_index + line->length;
    // In a do-while loop `continue` goes to the condition, so the iterator still moves to the next
    // line.
    if (to < start || from > end) continue;
    int top, bottom;
    pango_layout_iter_get_line_yrange(it, &top, &bottom);
    // In the layout's own coordinates; a selection that goes on past the line's end takes the rest of the line.
    int* ranges = nullptr;
    int n = 0;
    // With lines at 0 to 8 and 9 to 20, a selection of 3 to 12 covers the first from 3 to its edge
    // and the second from 9 to 12.
    pango_layout_line_get_x_ranges(line, std::max(from, start), to > end ? G_MAXINT : to, &ranges, &n);
    for (int i = 0; i < n; ++i) {
      const double x0 = ranges[2 * i] / k, x1 = ranges[2 * i + 1] / k;
      // Ranges without width are left out.
      if (x1 > x0) rects.push_back({x0, top / k, x1 - x0, (bottom - top) / k});
    }
    // Pango allocates a new array for each line.
    g_free(ranges);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return rects;
}

// Builds a new layout instead of changing this one, which copies may share.
TextLayout TextLayout::relaidAt(double maxWidth) const {
  TextLayout t;
  if (!impl_) return t;
  // Spans are passed on as spans, since the joined text alone would lose their styles and ranges.
  if (impl_->spans.empty()) {
    t.impl_ = build(impl_->text, {}, impl_->style, impl_->options, maxWidth);
  } else {
    t.impl_ = build({}, impl_->spans, impl_->style, impl_->options, maxWidth);
  }
  return t;
}

// The width given at construction, possibly infinity; size() tells how much is used.
double TextLayout::layoutWidth() const { return impl_ ? impl_->width : 0; }
// Borrowed: the TextLayout stays the owner, and the pointer must not outlive it.
void* TextLayout::native() const { return impl_ ? impl_->layout : nullptr; }

Size measureText(const std::string& text, const TextStyle& style, double maxWidth, const TextOptions& options) {
  // The layout is thrown away after measuring, so each call shapes the text again.
  return TextLayout(text, style, options, maxWidth).size();
}

// ---- drawing ----

void Canvas::drawText(const TextLayout& text, Point origin) {
  auto* layout = static_cast<PangoLayout*>(text.native());
  if (!layout) return;
  cairo_t* cr = native();
  cairo_save(cr);
  const Size s = text.size();
  // cairo_save() does not cover the current path, and a leftover one would become part of the clip
  // below.
  cairo_new_path(cr);
  // Lines beyond a line limit are cut; glyphs may reach a little outside their line box (accents, italics).
  if (text.truncated()) {
    // The 4 pixels of slack are at the sides only; top and bottom stay exact so that no cut line
    // shows.
    cairo_rectangle(cr, origin.x - 4, origin.y, s.width + 8, s.height);
    cairo_clip(cr);
  }
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

void Canvas::drawText(const TextLayout& text, Point origin, Color c) {
  auto* layout = static_cast<PangoLayout*>(text.native());
  if (!layout) return;
  cairo_t* cr = native();
  cairo_save(cr);
  // The text is drawn into a temporary group, of which only the opacity is used, so `c` replaces
  // the colours of all spans. Opacities multiply: a half-transparent style with a half-transparent
  // `c` gives a quarter.
  cairo_push_group(cr);
  drawText(text, origin);
  cairo_pattern_t* mask = cairo_pop_group(cr);
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
  cairo_mask(cr, mask);
  // Popping the group handed over a reference, which is released here.
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
}

// ---- views ----

namespace {

// Serves both Text and RichText. `rich_` is fixed at creation and says which description type may
// be asked for. Sizing, painting and hit-testing read `layout_`, and `stale_` tells that it lags
// behind the description.
class TextElement final : public Element {
 public:
  explicit TextElement(bool rich) : rich_(rich) {}

  TextLayout make(const TextOptions& options, double maxWidth) const {
    if (rich_) return TextLayout(description<RichText>().spans, style(), options, maxWidth);
    if (const auto& laid = prepared(options)) return laid;
    return TextLayout(description<Text>().text, style(), options, maxWidth);
  }
  /// The layout made beforehand, when it holds for these options: a line whose layout no width changes.
  const TextLayout& prepared(const TextOptions& options) const {
    // An empty layout to refer to, which tests false in make().
    static const TextLayout none;
    const TextOptions& own = this->options();
    // Both the requested options and the view's own must be free of wrapping and ellipsis, because
    // intrinsic measuring asks with options that differ from the view's.
    if (rich_ || options.wrap || options.ellipsis || own.wrap || own.ellipsis) return none;
    return description<Text>().laidOut;
  }
  const TextLayout& layoutFor(double maxWidth) {
    // Rebuilds only for another width or a changed description, so measuring a height and then
    // laying out at the same width shapes the text once.
    if (!layout_ || layoutWidth_ != maxWidth || stale_) {
      layout_ = make(options(), maxWidth);
      layoutWidth_ = maxWidth;
      stale_ = false;
    }
    return layout_;
  }
  const TextOptions& options() const { return rich_ ? description<RichText>().options : description<Text>().options; }

 protected:
  void didUpdate(const View& previous) override {
    // A change not laid out yet (the text was off stage) keeps the layout stale until it is.
    const bool pending = stale_;
    // Assumed changed until the comparison below proves otherwise; a previous view of another type
    // leaves it so.
    stale_ = true;
    if (rich_) {
      const auto* old = previous.as<RichText>();
      const auto& now = description<RichText>();
      if (old && old->style == now.style && old->options == now.options && old->spans.size() == now.spans.size()) {
        // `onTap` is not compared: a new handler changes no glyphs, and taps read it from the
        // current description.
        bool same = true;
        for (std::size_t i = 0; i < now.spans.size() && same; ++i)
          same = old->spans[i].text == now.spans[i].text && old->spans[i].style == now.spans[i].style;
        stale_ = pending || !same;
      }
    } else if (const auto* old = previous.as<Text>()) {
      const auto& now = description<Text>();
      stale_ = pending || !(old->text == now.text && old->style == now.style && old->options == now.options);
    }
  }
  bool paintsItself() const override { return stale_; }

  Size performLayout(const Constraints& c) override {
    const TextLayout& l = layoutFor(c.maxWidth);
    Size s = c.constrain(l.size());
    // Alignment other than the start needs the paragraph as wide as the box it sits in.
    if (options().align != TextAlign::start && options().align != TextAlign::left && s.width != l.layoutWidth() &&
        s.width > 0) {
      // Centred text 120 wide, laid out at 400, would begin 140 from the left, outside its own
      // box. Laying it out again at 120 brings it back in.
      layout_ = l.relaidAt(s.width);
      // Records the constraint, not the narrower width, so the next layout under the same
      // constraint reuses this result.
      layoutWidth_ = c.maxWidth;
    }
    return s;
  }

  void paint(Canvas& canvas) override { canvas.drawText(layout_, {}); }
  OwnPaint ownPaintWithin(const Rect& local) const override { return paintedOver(local); }
  std::optional<double> baseline() override { return layout_ ? layout_.baseline() : 0; }
  double minIntrinsicWidth(double) override {
    // The longest word: the width at which no line can get narrower.
    TextOptions o = options();
    // An ellipsis would let the text shrink and hide how much room it needs.
    o.ellipsis = false;
    return o.wrap ? make(o, 0).size().width : make(o, kInfinity).size().width;
  }
  // Only breaks written in the text remain, so the longest paragraph sets the width.
  double maxIntrinsicWidth(double) override { return make({.wrap = false}, kInfinity).size().width; }
  double minIntrinsicHeight(double w) override { return layoutFor(w).size().height; }
  double maxIntrinsicHeight(double w) override { return layoutFor(w).size().height; }

  // Hit-testing and hover both follow this, so plain text and rich text without a tappable span
  // stay out of pointer handling.
  bool listensToPointer() const override {
    if (!rich_) return false;
    for (const auto& s : description<RichText>().spans) {
      if (s.onTap) return true;
    }
    return false;
  }
  bool hitsSelf() const override { return listensToPointer(); }
  bool handlePointer(const PointerEvent& e, Point local) override {
    if (!rich_) return false;
    if (e.kind == PointerKind::down && e.button == Button::primary) {
      // Off the text this stores -1, the same as no press.
      pressedSpan_ = layout_.spanAt(local);
    } else if (e.kind == PointerKind::up) {
      const int span = layout_.spanAt(local);
      const auto& spans = description<RichText>().spans;
      // Press and release must hit the same span. The test for 0 keeps two misses, both -1, from
      // counting as a match, and the size test covers a description that has changed since it was
      // laid out.
      if (span >= 0 && span == pressedSpan_ && static_cast<std::size_t>(span) < spans.size() && spans[span].onTap) {
        // The handler is copied and the press forgotten before it runs, since it may replace the
        // view that owns the spans.
        auto action = spans[span].onTap;
        pressedSpan_ = -1;
        action();
        return true;
      }
      // A release elsewhere cancels the press.
      pressedSpan_ = -1;
    }
    return false;
  }
  bool wantsHover() const override { return listensToPointer(); }
  void hoverChanged(bool) override {}
  std::optional<Cursor> cursor() const override {
    if (!listensToPointer()) return std::nullopt;
    const int span = layout_.spanAt(hoverPoint());
    const auto& spans = description<RichText>().spans;
    if (span >= 0 && static_cast<std::size_t>(span) < spans.size() && spans[span].onTap) return Cursor::click;
    // Between tappable spans this element asks for no cursor of its own.
    return std::nullopt;
  }

 private:
  const TextStyle& style() const { return rich_ ? description<RichText>().style : description<Text>().style; }
  Point hoverPoint() const {
    const Matrix m = globalTransform();
    // Takes the pointer from window to local coordinates: with the element moved by 100, 40, a
    // pointer at 130, 50 becomes 30, 10. A transform with no inverse, such as a scale of zero,
    // gives the origin.
    return m.invertible() ? m.inverted().apply(ownStage().lastPointer()) : Point{};
  }
  bool rich_;
  // Starts true so that the first request builds a layout.
  bool stale_ = true;
  TextLayout layout_;
  double layoutWidth_ = -1;
  int pressedSpan_ = -1;
};

}  // namespace

std::unique_ptr<Element> Text::createElement() const { return std::make_unique<TextElement>(false); }
std::unique_ptr<Element> RichText::createElement() const { return std::make_unique<TextElement>(true); }

}  // namespace view
