/*
 * Builds the small text views and splits shortcuts into keys. FxKbd draws and measures its caps
 * from the same shortcutKeys, capStyle and cap constants, so a change to the drawing has to be
 * matched in width or rows will reserve the wrong room.
 */
#include "ui/fx/labels.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include <glib.h>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"

namespace fx {

using view::Box;
using view::View;

View Mono::build(view::Context& context) const {
  return view::Text{text, theme::monoAt(size, color, weight), {.maxLines = 1, .wrap = false, .align = align}};
}

std::string upperCase(const std::string& text) {
  // GLib allocates the result, so g_free releases it. Capitals may take more letters than the
  // original, as "ß" becomes "SS".
  const std::unique_ptr<char, decltype(&g_free)> up(g_utf8_strup(text.c_str(), -1), &g_free);
  return up ? std::string(up.get()) : text;
}

View FxLabel::build(view::Context& context) const {
  return view::Text{upperCase(text), theme::fxOf(context).label, {.wrap = false}, text};
}

namespace {

/// The modifier glyphs a shortcut may write against its key ("⇧↵"); each is a key of its own.
constexpr std::array<std::string_view, 4> kModifierGlyphs = {"\u21E7", "\u2318", "\u2325", "\u2303"};

/// Adds `piece` to `out`, with the modifier glyphs it starts with split off while a key follows them.
void addKeys(std::vector<std::string>& out, std::string piece) {
  for (bool more = true; more;) {
    // Each glyph split off starts the search again, as they may come in any order: "⇧⌘K" gives ⇧,
    // then ⌘, and leaves K. The piece must be longer than the glyph, so a lone "⇧" stays a key and
    // nothing empty is added.
    more = false;
    for (const auto glyph : kModifierGlyphs) {
      if (piece.size() > glyph.size() && piece.starts_with(glyph)) {
        out.emplace_back(glyph);
        piece.erase(0, glyph.size());
        more = true;
        break;
      }
    }
  }
  out.push_back(std::move(piece));
}

}  // namespace

std::vector<std::string> shortcutKeys(const std::string& keys) {
  std::vector<std::string> out;
  std::string piece;
  for (char ch : keys) {
    // Comparing single bytes is enough in UTF-8, where these separators never occur inside a
    // longer character. "Ctrl + E" gives Ctrl and E, the empty pieces between being skipped.
    if (ch == '+' || ch == ' ' || ch == '\t' || ch == '\n') {
      if (!piece.empty()) addKeys(out, std::move(piece));
      piece.clear();
    } else {
      piece += ch;
    }
  }
  // The last key has no separator after it to push it out.
  if (!piece.empty()) addKeys(out, std::move(piece));
  return out;
}

namespace {

constexpr double kCapHeight = 20;
constexpr double kCapLeast = 20;
constexpr double kCapPadding = 4;
constexpr double kCapGap = 4;

view::TextStyle capStyle(const theme::FxTheme& fx) {
  return fx.row.withSize(12).withWeight(500).withColor(fx.colors.muted).withHeight(1.0);
}

}  // namespace

View FxKbd::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = capStyle(fx);
  std::vector<View> caps;
  for (const auto& key : shortcutKeys(keys)) {
    caps.push_back(Box{.height = kCapHeight,
                       .minWidth = kCapLeast,
                       .padding = view::Insets::horizontal(kCapPadding),
                       .align = view::Alignment::center(),
                       .fill = fx.colors.hover,
                       .radius = 4,
                       .child = view::Text{key, style, {.wrap = false}}});
  }
  return view::Row{.children = caps, .gap = kCapGap, .shrink = true};
}

double FxKbd::width(const theme::FxTheme& fx) const {
  const auto style = capStyle(fx);
  double total = 0;
  const auto caps = shortcutKeys(keys);
  // Text 30 wide makes a cap of 38 with its padding; text 8 wide would make 16 and is raised to
  // 20. Together with one gap of 4 they take 62.
  for (const auto& key : caps) total += std::max(kCapLeast, view::measureText(key, style).width + 2 * kCapPadding);
  // Gaps lie only between caps, and the check keeps size() - 1 from wrapping when there are no
  // keys.
  if (caps.size() > 1) total += kCapGap * static_cast<double>(caps.size() - 1);
  return total;
}

View FxEmpty::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> lines = {view::Text{title, fx.heading, {.align = view::TextAlign::center}}};
  // Each optional part brings its own gap, so a missing message or action leaves no blank space.
  if (!message.empty()) {
    lines.push_back(view::Gap{8});
    lines.push_back(
        view::Text{message, fx.row.withSize(13.5).withColor(fx.colors.muted), {.align = view::TextAlign::center}});
  }
  if (action) {
    lines.push_back(view::Gap{18});
    lines.push_back(action);
  }
  return Box{.padding = view::Insets::all(32),
             .align = view::Alignment::center(),
             .child = view::Column{.children = lines, .cross = view::CrossAxis::center, .shrink = true}};
}

}  // namespace fx
