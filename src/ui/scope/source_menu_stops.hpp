// The source menu's keyboard stops: the lines that take the focus, in the order the menu lists them, what each does
// with the pointer and the keys, and the focus moving between them with the list scrolling to it. UI thread only.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "view/core.hpp"
#include "view/focus.hpp"
#include "view/keyboard.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"

namespace ui::scope {

/// Whether the event's key is one of `names`.
bool isKey(const view::KeyEvent& e, std::initializer_list<const char*> names);

/// What a stop does with the pointer and the keys.
struct StopActions {
  view::Action onClick;
  /// A click with Alt held (library rows choose only themselves).
  view::Action onAltClick;
  view::Action onPress;
  view::Action onOnly;
  view::Action onLeft;
  view::Action onRight;
};

class MenuStops {
 public:
  /// The id of the filter field, a stop of its own that no line takes.
  static constexpr const char* kFilter = "filter";

  explicit MenuStops(std::shared_ptr<view::ScrollController> scroll) : scroll_(std::move(scroll)) {}

  /// Starts listing the stops again, as a build lists them.
  void clear() { order_.clear(); }

  /// A focusable line that tracks hovering and takes clicks and keys; listed after the stops before it. `said` is
  /// what assistive technology reads of it, pressed as the keys press it; it lies around the line's focus, so the
  /// line is the focused node while the line has the focus.
  view::View stop(const std::string& id, view::Semantics said,
                  std::function<view::View(bool hovered, bool ring)> builder, StopActions actions);
  /// Lists the filter field as the next stop; its view takes the handle returned.
  const view::Handle<>& field();

  /// The lines' stops in order, the filter field left out.
  std::vector<std::string> lines() const;
  view::FocusNode* nodeOf(const std::string& id);
  /// Gives the stop the focus and scrolls it into view.
  void focus(const std::string& id);
  /// Moves the focus `step` stops on from `id`; nothing past either end.
  void moveFrom(const std::string& id, int step);

 private:
  bool onKey(const std::string& id, const StopActions& actions, const view::KeyEvent& e);

  std::shared_ptr<view::ScrollController> scroll_;
  std::map<std::string, view::Handle<>> handles_;
  std::vector<std::string> order_;
  /// Alt was held when the pointer last went down.
  bool altHeld_ = false;
};

}  // namespace ui::scope
