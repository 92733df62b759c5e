// Stacks: children over one another, either aligned within the stack or positioned by their edges.
#pragma once

#include <optional>
#include <vector>

#include "view/core.hpp"

namespace view {

enum class StackFit {
  loose,
  expand,
  /// The non-positioned children get the stack's own constraints: a stack that only lays something over one child
  /// leaves that child's layout as it is alone.
  pass,
};

/// Children painted in order, the last on top. The stack is as large as its largest non-positioned child (or as
/// large as allowed with `fit` expand, or when every child is positioned).
struct Stack {
  std::vector<View> children;
  Alignment align = Alignment::topLeft();
  StackFit fit = StackFit::loose;
  bool clip = false;
  std::unique_ptr<Element> createElement() const;
};

/// A child of a stack placed by its edges; two opposite edges give its size along that axis.
struct Positioned {
  std::optional<double> left;
  std::optional<double> top;
  std::optional<double> right;
  std::optional<double> bottom;
  std::optional<double> width;
  std::optional<double> height;
  View child;

  static Positioned fill(View child) {
    return {.left = 0, .top = 0, .right = 0, .bottom = 0, .child = std::move(child)};
  }
  std::unique_ptr<Element> createElement() const;
};

/// Withdraws (see `Element::withdraw`) the child keyed `key` of the Stack that `context`'s build returned: a layer its
/// owner has removed, which leaves at the next build (an overlay's entry, a navigator's finished route).
void withdrawLayer(Context& context, const Key& key);

}  // namespace view
