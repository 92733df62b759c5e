// How the settings' values are kept in the preferences store: enumerations by their names, sets and orders as text
// lists, real numbers as texts that read back, maps as JSON objects. What cannot be read gives the fallback.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/preferences.hpp"
#include "base/text.hpp"
#include "state/app_settings.hpp"

namespace state {

/// The stored text list as a set, empty when there is none.
TextSet textSet(const base::Preferences& store, std::string_view key);
std::vector<std::string> textsOf(const TextSet& set);
/// Real numbers in position lists are kept as the texts base's helpers write and read.
using base::text::parseReal;
using base::text::realText;
/// Exactly `count` entries that all parse as real numbers.
std::optional<std::vector<double>> realList(const base::Preferences& store, std::string_view key, std::size_t count);
/// A JSON object of texts; empty when it is missing, not an object, or holds anything but texts.
std::map<std::string, std::string> textMap(const base::Preferences& store, std::string_view key);
std::map<std::string, std::string> textMapOf(const std::optional<std::string>& text);
std::string mapText(const std::map<std::string, std::string>& map);

template <class E>
E enumOr(const base::Preferences& store, std::string_view key, E fallback) {
  auto text = store.getText(key);
  if (!text) return fallback;
  return kz::enumNamed<E>(*text).value_or(fallback);
}

template <class E>
std::string nameText(E value) {
  return std::string(kz::nameOf(value));
}

template <class E>
base::OrderedSet<E> enumSet(const base::Preferences& store, std::string_view key) {
  base::OrderedSet<E> out;
  if (auto list = store.getTextList(key))
    for (const auto& name : *list)
      if (auto value = kz::enumNamed<E>(name)) out.insert(*value);
  return out;
}

template <class Range>
std::vector<std::string> namesOf(const Range& values) {
  std::vector<std::string> out;
  out.reserve(std::size(values));
  for (const auto& value : values) out.push_back(nameText(value));
  return out;
}

/// The stored names in order, unknown and repeated ones dropped, the missing values appended in their order.
template <class E>
std::vector<E> completeOrder(const base::Preferences& store, std::string_view key) {
  std::vector<E> order;
  if (auto list = store.getTextList(key))
    for (const auto& name : *list)
      if (auto value = kz::enumNamed<E>(name); value && std::find(order.begin(), order.end(), *value) == order.end())
        order.push_back(*value);
  for (E value : kz::allOf<E>())
    if (std::find(order.begin(), order.end(), value) == order.end()) order.push_back(value);
  return order;
}

/// Every value of the enumeration in declaration order.
template <class E>
std::vector<E> declarationOrder() {
  const auto all = kz::allOf<E>();
  return {all.begin(), all.end()};
}

}  // namespace state
