// A reorderable list of the sections of one screen (Home's rows, the sidebar's pages), each with a show switch.
// The order and the switches are read from and written to the settings through their row definitions, so the
// picker keeps nothing of its own and rebuilds when the settings change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "state/app_settings.hpp"
#include "view/core.hpp"
#include "view/provide.hpp"

namespace ui::scope {

/// A settings row of an ordered list of values: how to read it and how to write a new order.
template <class T>
struct OrderRow {
  std::function<std::vector<T>(const state::AppSettings&)> read;
  std::function<base::Task<>(state::AppSettings&, std::vector<T>)> write;
};

/// A settings row of an on/off value.
struct SwitchRow {
  std::function<bool(const state::AppSettings&)> read;
  std::function<base::Task<>(state::AppSettings&, bool)> write;
};

/// The list after moving the item at `from` to the final index `to`; none when `to` is outside the list or the
/// same place.
template <class T>
std::optional<std::vector<T>> moved(std::vector<T> order, int from, int to) {
  const int count = static_cast<int>(order.size());
  if (to < 0 || to >= count || to == from || from < 0 || from >= count) return std::nullopt;
  const T item = order[static_cast<std::size_t>(from)];
  order.erase(order.begin() + from);
  order.insert(order.begin() + to, item);
  return order;
}

/// One row: its grip, label and description, and its switch; Move up and Move down for assistive technology and,
/// with Alt and an arrow from the switch, for the keyboard.
struct SectionRow {
  int index = 0;
  std::string label;
  std::string description;
  std::string switchLabel;
  SwitchRow row;
  bool first = false;
  view::Action moveUp;
  view::Action moveDown;
  view::View build(view::Context& context) const;
};

/// The list of rows in a rounded box, as tall as its rows, reordered by dragging.
view::View sectionList(std::vector<view::View> rows, std::function<void(std::size_t, std::size_t)> onReorder);

template <class T>
struct SectionsPicker {
  OrderRow<T> order;
  std::map<T, SwitchRow> switches;
  std::function<std::string(T)> labelOf;
  std::function<std::string(T)> descriptionOf;
  std::function<std::string(const std::string&)> switchLabelOf;

  view::View build(view::Context& context) const {
    auto settings = context.watchService<state::AppSettings>();
    if (!settings) return view::View();
    const auto sections = order.read(*settings);
    const int n = static_cast<int>(sections.size());
    const auto write = order.write;
    const auto move = [settings, sections, write](int from, int to) {
      if (auto next = moved(sections, from, to)) base::spawn(write(*settings, std::move(*next)));
    };
    std::vector<view::View> rows;
    for (int i = 0; i < n; ++i) {
      const T section = sections[static_cast<std::size_t>(i)];
      const auto label = labelOf(section);
      const auto found = switches.find(section);
      rows.push_back(
          view::View(SectionRow{.index = i,
                                .label = label,
                                .description = descriptionOf ? descriptionOf(section) : std::string(),
                                .switchLabel = switchLabelOf ? switchLabelOf(label) : label,
                                .row = found != switches.end() ? found->second : SwitchRow{},
                                .first = i == 0,
                                .moveUp = i > 0 ? view::Action([move, i] { move(i, i - 1); }) : nullptr,
                                .moveDown = i < n - 1 ? view::Action([move, i] { move(i, i + 1); }) : nullptr})
              .keyed(view::Key(static_cast<int>(section))));
    }
    return sectionList(std::move(rows), [move](std::size_t from, std::size_t to) {
      move(static_cast<int>(from), static_cast<int>(to));
    });
  }
};

}  // namespace ui::scope
