#include "ui/fx/labels.hpp"

#include <memory>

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
  const std::unique_ptr<char, decltype(&g_free)> up(g_utf8_strup(text.c_str(), -1), &g_free);
  return up ? std::string(up.get()) : text;
}

View FxLabel::build(view::Context& context) const {
  return view::Text{upperCase(text), theme::fxOf(context).label, {.wrap = false}, text};
}

std::vector<std::string> shortcutKeys(const std::string& keys) {
  std::vector<std::string> out;
  std::string piece;
  for (char ch : keys) {
    if (ch == '+' || ch == ' ' || ch == '\t' || ch == '\n') {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += ch;
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

View FxKbd::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.row.withSize(12).withWeight(500).withColor(fx.colors.muted).withHeight(1.0);
  std::vector<View> caps;
  for (const auto& key : shortcutKeys(keys)) {
    caps.push_back(Box{.height = 20,
                       .minWidth = 20,
                       .padding = view::Insets::horizontal(4),
                       .align = view::Alignment::center(),
                       .fill = fx.colors.hover,
                       .radius = 4,
                       .child = view::Text{key, style, {.wrap = false}}});
  }
  return view::Row{.children = caps, .gap = 4, .shrink = true};
}

View FxEmpty::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> lines = {view::Text{title, fx.heading, {.align = view::TextAlign::center}}};
  if (!message.empty()) {
    lines.push_back(view::Gap{8});
    lines.push_back(
        view::Text{message, fx.row.withSize(13.5).withColor(fx.colors.muted), {.align = view::TextAlign::center}});
  }
  return Box{.padding = view::Insets::all(32),
             .align = view::Alignment::center(),
             .child = view::Column{.children = lines, .shrink = true}};
}

}  // namespace fx
