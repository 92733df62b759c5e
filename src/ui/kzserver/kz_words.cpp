/*
 * Builds the small views the KZ Server screens share. kzAddServerPath lays out a list of KzWord
 * pieces, and kzWords turns such a list into one paragraph; kzFramed and kzCodeText stand on their
 * own. None of them keeps any state.
 */
#include "ui/kzserver/kz_words.hpp"

#include <cmath>

#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/text_field.hpp"

namespace ui::kzserver {

std::vector<KzWord> kzAddServerPath(std::string before, std::vector<KzWord> after) {
  using Look = KzWord::Look;
  // before comes first even when it is empty, so the result has at least six pieces.
  std::vector<KzWord> words = {{std::move(before)},       {"Settings", Look::strong}, {" \u203a ", Look::muted},
                               {"Sources", Look::strong}, {" \u203a ", Look::muted},  {"Add a server", Look::strong}};
  for (auto& word : after) words.push_back(std::move(word));
  return words;
}

view::View kzWords(const std::vector<KzWord>& words, double size) {
  std::vector<view::Span> spans;
  // The pieces joined as they are, so the label reads the whole line, separators included.
  std::string label;
  for (const auto& word : words) {
    label += word.text;
    switch (word.look) {
      case KzWord::Look::plain:
        // No style of its own: it takes the paragraph's, set below.
        spans.push_back({word.text});
        break;
      case KzWord::Look::strong:
        spans.push_back({word.text, kit::kitStyle(size, {.color = kit::kInk, .height = 1.5, .weight = 600})});
        break;
      case KzWord::Look::muted:
        spans.push_back({word.text, kit::kitStyle(size, {.color = 0xFF6E6E7A, .height = 1.5})});
        break;
    }
  }
  return view::RichText{
      .spans = std::move(spans), .style = kit::kitStyle(size, {.color = kit::kDescInk, .height = 1.5}), .label = label};
}

view::View kzFramed(view::View child, double padding) {
  return view::Box{.padding = view::Insets::all(padding),
                   .fill = kKzFrameFill,
                   .radius = 12,
                   .border = {1, kKzFrameBorder},
                   .child = std::move(child)};
}

view::View kzCodeText(const std::string& code, double size, double spacing) {
  // What a selectable line needs beside its letters: the caret.
  constexpr double kCaretRoom = 6;
  // Tracking is a share of the size: spacing 1 at size 13 gives 1 / 13, about 0.077.
  const auto style = kit::kitStyle(size, {.color = kit::kInk, .mono = true, .tracking = spacing / size, .weight = 500});
  // Measured with the style it is drawn in, then rounded up: 100.2 becomes 101, and the caret's
  // room makes 107.
  return view::Box{.width = std::ceil(kit::kitTextWidth(code, style)) + kCaretRoom,
                   .child = view::SelectableText{.text = code, .style = style, .multiline = false}};
}

}  // namespace ui::kzserver
