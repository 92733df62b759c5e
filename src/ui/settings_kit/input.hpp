// The settings kit's text input: a quiet field in a dark box whose border and glow follow the focus, single- or
// multi-line, with an optional icon or an addon view at its right end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/fx/icon.hpp"
#include "view/core.hpp"
#include "view/events.hpp"
#include "view/text_field.hpp"

namespace kit {

struct KitInput {
  std::shared_ptr<view::TextController> controller;
  std::string hint;
  bool enabled = true;
  bool autofocus = false;
  std::function<void(const std::string&)> onSubmit;
  std::function<void(const std::string&)> onChange;
  std::string label;
  bool mono = false;
  int minLines = 1;
  /// 1 is a single line.
  int maxLines = 1;
  /// At most this many characters are kept.
  std::optional<int> maxLength;
  /// Shown at the right end of a single-line box, at its full height.
  view::View addon;
  /// Every character shown as a dot (passwords).
  bool obscure = false;
  double height = 36;
  std::optional<fx::FxIconData> icon;
  double fontSize = 13;
  /// Told when the field gains or loses the focus; the caller's own follow-up (saving on blur).
  std::function<void(bool)> onFocusChange;
  /// Sees each key before the field (arrows that move through a list of results); true takes it.
  std::function<bool(const view::KeyEvent&)> onKey;
  std::shared_ptr<view::StateBase> createState() const;
};

/// `text` cut to at most `count` characters (never inside one).
std::string firstCharacters(const std::string& text, int count);

}  // namespace kit
