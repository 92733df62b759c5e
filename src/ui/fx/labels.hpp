// Small shared views: mono figures, upper-case captions, key caps and the empty state of a page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "view/color.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace theme {
struct FxTheme;
}  // namespace theme

namespace fx {

using view::Color;

/// One line of tabular figures (times, counts, rates).
struct Mono {
  std::string text;
  double size = 11;
  std::optional<Color> color;
  int weight = 500;
  view::TextAlign align = view::TextAlign::start;
  view::View build(view::Context& context) const;
};

/// The text in Unicode capitals, as captions and column labels show it.
std::string upperCase(const std::string& text);

/// A small upper-case caption.
struct FxLabel {
  std::string text;
  view::View build(view::Context& context) const;
};

/// The keys of a shortcut ("Ctrl+Shift+E") split at plus signs and white space, with a modifier glyph written
/// against its key ("⇧↵") a key of its own; empty pieces are dropped. Key caps show them, one cap a key, and menus
/// read them as keys.
std::vector<std::string> shortcutKeys(const std::string& keys);

/// A shortcut drawn as key caps.
struct FxKbd {
  std::string keys;
  view::View build(view::Context& context) const;
  /// The width the caps take, for a row that fits what it can.
  double width(const theme::FxTheme& fx) const;
};

/// The centred empty state of a page: a title and an optional second line.
struct FxEmpty {
  std::string title;
  std::string message;
  /// Under the texts: what can be done about it (a Retry).
  view::View action;
  view::View build(view::Context& context) const;
};

}  // namespace fx
