// The questions and refusals of the lyrics flows: the kit's alert look (a title, a 400 px text, pills with the
// confirming one last) with keyed buttons, answering true only from the confirming one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "view/core.hpp"

namespace ui::lyrics {

/// The width of a question's text.
inline constexpr double kAlertText = 400;

struct AlertButton {
  std::string label;
  /// What the dialog closes with.
  bool answer = false;
  bool primary = false;
  /// Names the button in the view tree; empty for none.
  std::string key;
};

struct LyricsAlert {
  std::string title;
  std::string text;
  /// Names the text in the view tree; empty for none.
  std::string textKey;
  std::vector<AlertButton> buttons;
  view::View build(view::Context& context) const;
};

/// Opens the alert over the window; true only when the confirming button closed it.
base::Task<bool> askLyricsAlert(view::Context& context, LyricsAlert alert);

}  // namespace ui::lyrics
