// A value of several names (artists, genres, moods) edited as chips: typed and pasted names become chips at the
// separator, × or Backspace removes them, and completions come from the library. The caller's controller always
// holds the names joined by the separator and a blank.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "view/core.hpp"
#include "view/text_field.hpp"

namespace fx {

struct FxTagField {
  std::shared_ptr<view::TextController> controller;
  /// Names offered under the field, in this order.
  std::vector<std::string> suggestions;
  std::string hint;
  /// ';' or ','.
  char separator = ';';
  /// Split typed text at both ";" and ",", and compare names by their genre key.
  bool tagKeys = false;
  /// One scrolling row for a table cell.
  bool compact = false;
  /// The flat look of side panels.
  bool inset = false;
  /// Start with no chips and this text in the input.
  std::optional<std::string> replaceWith;
  /// What assistive technology calls the input.
  std::string label;
  /// A press outside the input (and its completion list) while it has the focus.
  view::Action onTapOutside;
  /// Keys the field leaves to its owner (Enter with nothing typed, Tab once a typed name became a chip, Escape);
  /// return true to take one.
  std::function<bool(const view::KeyEvent&)> onKey;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The distinct genre names of the given libraries (all when none), sorted case-insensitively.
base::Task<std::vector<std::string>> knownGenres(std::shared_ptr<kz::MusicBackend> music, kz::LibraryFilter libraryIds);

/// Names trimmed, blanks dropped, the first spelling of each lower-cased name kept, sorted by the lower-cased name.
std::vector<std::string> distinctNames(const std::vector<std::string>& names);

}  // namespace fx
