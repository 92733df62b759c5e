// The text styles, glows and small marks the source switcher and the source menu share: the spinner of a source
// at work, the tile of a source's kind and the fitting of a line that must keep its end readable.
#pragma once

#include <string>
#include <vector>

#include "shell/scope_model.hpp"
#include "view/canvas.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace ui::scope {

using view::Color;
using view::TextStyle;

struct SourceTokens {
  static TextStyle ui(double size, double lineHeight, Color color = 0xFFEDEDF2, int weight = 400);
  static TextStyle mono(Color color, double lineHeight);
  static TextStyle footerItem();
  static TextStyle row(Color color);
  static TextStyle groupName();
  static TextStyle count(Color color);
  static TextStyle issueTitleStyle();
  static TextStyle issueReasonStyle();
  static TextStyle issuePathStyle();
  static TextStyle onlyButtonStyle();
  static TextStyle triggerLine1();
  static TextStyle triggerLine2(Color color);
  /// The glow under a library's dot.
  static std::vector<view::Shadow> rowDotGlow(Color color);
};

/// The line shown for `detail` in `width`: whole when it fits, else shortened before `keepSuffix` (found by halving)
/// so that the suffix stays readable.
std::string fitKeepingSuffix(const std::string& detail, const std::string& keepSuffix, const TextStyle& style,
                             double width);

/// A 270° arc turning once every 900 ms.
struct SourceSpinner {
  double size = 12;
  Color color = 0xFF9C9CA6;
  double stroke = 3;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The 16 px mark of a source's kind: its logo, or a folder or cloud on a small tile; named by its label.
struct KindTile {
  ::shell::SourceKind kind = ::shell::SourceKind::other;
  view::View build(view::Context& context) const;
};

}  // namespace ui::scope
