// Completions under (or above) a text input: matching and ordering of the candidates, choice by keys and pointer,
// and a line that adds the typed text as a new value. And the keys by which two spellings of a name are the same.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/signal.hpp"
#include "view/core.hpp"
#include "view/text_field.hpp"

namespace fx {

/// Whether an input has the focus, for the views around it (its TextField's onFocusChange sets it).
class InputFocus : public base::ChangeNotifier {
 public:
  bool focused() const { return focused_; }
  void set(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    notifyListeners();
  }

 private:
  bool focused_ = false;
};

/// A name trimmed and lower-cased.
std::string nameKey(const std::string& text);
/// The genre key of a name ("Hip-Hop", "hip hop" and "HipHop" meet), or its name key when that is empty.
std::string tagKey(const std::string& text);
/// The names in typed or pasted text: split at ";" (and at "," with `tagKeys`), trimmed, blanks and later
/// spellings of a name dropped.
std::vector<std::string> splitTags(const std::string& text, bool tagKeys);
/// The same for any separators: the names between them, trimmed, blanks and later spellings of one key (the genre
/// key with `tagKeys`, else the name key) dropped.
std::vector<std::string> splitNames(const std::string& text, std::string_view separators, bool tagKeys);

/// One line of the list: a candidate, or the line that adds the typed text.
struct SuggestionLine {
  std::string text;
  bool addNew = false;
  friend bool operator==(const SuggestionLine&, const SuggestionLine&) = default;
};

/// The lines for `query` (trimmed): candidates that start with it first, then those with a word that starts with
/// it, then those that contain it, each in the items' order, at most 100; and the add-new line when asked for and
/// nothing matches exactly. An empty query lists everything only when `all`.
std::vector<SuggestionLine> suggestionLines(const std::string& query, const std::vector<std::string>& items,
                                            const std::set<std::string>& skip,
                                            const std::function<std::string(const std::string&)>& keyOf, bool offerNew,
                                            bool all);

struct FxSuggestions {
  std::shared_ptr<view::TextController> controller;
  std::shared_ptr<InputFocus> focus;
  std::vector<std::string> items;
  std::function<void(const std::string&)> onPicked;
  /// What shows in place: the input or the box around it.
  view::View field;
  /// Keys of candidates never offered.
  std::set<std::string> skip;
  std::function<std::string(const std::string&)> keyOf;
  bool offerNew = false;
  /// Down in an empty input opens the whole list.
  bool openOnDown = false;
  /// After Enter picked a line the key goes on to the handlers outside.
  bool passEnter = false;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace fx
