// A stable sort that needs no temporary buffer (the standard library's stable sort is not usable with this
// toolchain's warnings), for short lists of server answers, and the order of an artist's albums built on it.
#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

#include "kz_core/album.hpp"

namespace backends::remote {

/// The items ordered by `less`; items that compare equal keep their order.
template <class T, class Less>
std::vector<T> stableSorted(std::vector<T> items, Less less) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (less(items[a], items[b])) return true;
    if (less(items[b], items[a])) return false;
    return a < b;
  });
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto at : order) out.push_back(std::move(items[at]));
  return out;
}

/// The albums by year, those without one first; albums of one year keep the server's order.
inline std::vector<kz::Album> byYear(std::vector<kz::Album> albums) {
  return stableSorted(std::move(albums),
                      [](const kz::Album& a, const kz::Album& b) { return a->year.value_or(0) < b->year.value_or(0); });
}

}  // namespace backends::remote
