// A name that is renamed in place: a double click (or "Rename" in its menu) turns it into a field; Enter or a
// click elsewhere saves, Escape keeps the old name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "view/core.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace sources {

struct EditableName {
  std::string name;
  /// Shown dimmed in an empty field: the name the item has of its own.
  std::string hint;
  view::TextStyle style;
  /// Without it the name cannot be changed.
  std::function<void(std::string)> onRename;
  /// Wraps onto more lines instead of being cut with an ellipsis.
  bool wrap = false;
  std::shared_ptr<view::StateBase> createState() const;
};

class EditableNameState final : public view::State<EditableName> {
 public:
  /// Starts editing with the whole name selected; nothing while already editing or without a rename callback.
  void start();
  /// Leaves editing; with `save` the text goes to the callback taken when editing started.
  void end(bool save = false);
  bool editing() const { return controller_ != nullptr; }

 protected:
  view::View build(view::Context& context) override;

 private:
  std::shared_ptr<view::TextController> controller_;
  std::function<void(std::string)> rename_;
};

}  // namespace sources
