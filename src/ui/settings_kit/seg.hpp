// The settings kit's segmented control: a row of choices of which one is current.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace kit {

struct KitSegSegment {
  std::string label;
  std::optional<fx::FxIconData> icon;
  bool selected = false;
  view::Action onTap;
};

/// The segments drawn as the kit draws them; `KitSeg` maps its values onto this.
struct KitSegLayout {
  std::vector<KitSegSegment> segments;
  std::string label;
  bool expand = false;
  double height = 28;
  double fontSize = 12.5;
  view::View build(view::Context& context) const;
};

template <class T>
struct KitSegOption {
  T value;
  std::string label;
  std::optional<fx::FxIconData> icon;
};

template <class T>
struct KitSeg {
  std::vector<KitSegOption<T>> options;
  T value;
  /// Called with the option tapped, also when it is the current one.
  std::function<void(T)> onChange;
  std::string label;
  bool expand = false;
  double height = 28;
  double fontSize = 12.5;

  /// The width a hugging control needs for `options`, rounded up to a whole pixel.
  static double widthOf(const std::vector<KitSegOption<T>>& options);

  view::View build(view::Context& context) const {
    KitSegLayout layout{.label = label, .expand = expand, .height = height, .fontSize = fontSize};
    for (const auto& option : options) {
      auto change = onChange;
      auto picked = option.value;
      layout.segments.push_back(
          {.label = option.label, .icon = option.icon, .selected = option.value == value, .onTap = [change, picked] {
             if (change) change(picked);
           }});
    }
    return layout;
  }
};

/// `KitSeg::widthOf` over the labels and whether each has an icon.
double kitSegWidth(const std::vector<std::pair<std::string, bool>>& labels);

template <class T>
double KitSeg<T>::widthOf(const std::vector<KitSegOption<T>>& options) {
  std::vector<std::pair<std::string, bool>> labels;
  for (const auto& option : options) labels.emplace_back(option.label, option.icon.has_value());
  return kitSegWidth(labels);
}

}  // namespace kit
