// What the administration screens of a KZ Server share: the line that tells another person where to add a server,
// the look of a code and of the box it stands in, and how long a copy button says it copied.
#pragma once

#include <string>
#include <vector>

#include "base/clock.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace ui::kzserver {

inline constexpr base::Duration kCopiedFor{2000};
/// The fill and border of the framed boxes.
inline constexpr view::Color kKzFrameFill = 0xFF131317;
inline constexpr view::Color kKzFrameBorder = 0xFF26252C;

/// One piece of a line of instructions: plain, emphasised (a place in the program) or muted (a separator).
struct KzWord {
  std::string text;
  enum class Look { plain, strong, muted } look = Look::plain;
};

/// "Settings › Sources › Add a server" between `before` and `after`, the places emphasised and the separators muted.
std::vector<KzWord> kzAddServerPath(std::string before, std::vector<KzWord> after);

/// The pieces as one paragraph in the kit's description style at `size`.
view::View kzWords(const std::vector<KzWord>& words, double size = 13);

/// The framed box the administration dialogs hold a code, an address or a pairing link in.
view::View kzFramed(view::View child, double padding = 18);

/// A code to select and copy by hand, in the monospaced face at `size` with `spacing` between its letters: as wide
/// as its letters and the caret, wherever it stands.
view::View kzCodeText(const std::string& code, double size, double spacing);

}  // namespace ui::kzserver
