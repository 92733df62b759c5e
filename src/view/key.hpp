// Keys that tell siblings apart across rebuilds, so that state follows the item rather than its position.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

namespace view {

class Key {
 public:
  Key() = default;
  Key(std::string text) : text_(std::move(text)) {}  // NOLINT: keys are written as plain texts
  Key(const char* text) : text_(text) {}             // NOLINT
  Key(std::string_view text) : text_(text) {}        // NOLINT
  template <std::integral I>
  Key(I number) : text_("#" + std::to_string(number)) {}  // NOLINT

  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  friend bool operator==(const Key&, const Key&) = default;

 private:
  std::string text_;
};

}  // namespace view
