// The pieces of the lyrics card: the message body (placeholder lines, a title, a text and actions), the quiet link,
// the plain lyrics and the footer under found lyrics.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lyrics/lyrics_service.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace ui::lyrics {

/// A message in place of lyrics: placeholder lines standing for them, a title, a text and actions.
struct LyricsMessage {
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::vector<view::View> actions;
  bool skeleton = false;
  /// What assistive technology reads for a message without a title (the loading lines).
  std::string label;
  view::View build(view::Context& context) const;
};

/// An underlined small link that takes the keyboard focus.
struct QuietLink {
  std::string label;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// Lyrics without times: one scrolling text.
struct PlainLyrics {
  kz::Lyrics lyrics;
  std::function<bool()> wantsFocus;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Under found lyrics: where they came from, their credits, and the menu. Keyed by the lyrics.
struct LyricsFooter {
  kz::Lyrics lyrics;
  std::optional<kz::Track> track;
  std::optional<std::string> server;
  std::shared_ptr<core::lyrics::LyricsService> service;
  view::Action onAddFile;
  view::Action onPaste;
  view::Action onRemove;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Takes the keyboard focus for `node` when a press lands on `child`, once the press has passed through the card,
/// whose own focus target sees every press inside it: the lyrics, not the card around them, get the keys.
view::View focusOnPress(view::View child, view::Handle<view::StateBase> node);

/// All the lines' texts, one a line.
std::string lyricsText(const kz::Lyrics& lyrics);

}  // namespace ui::lyrics
