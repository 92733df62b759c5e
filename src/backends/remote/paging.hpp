// Reading a server listing page by page until a short page, for every source that pages by offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/task.hpp"

namespace backends::remote {

/// Asks `page` for offsets 0, n, 2n … (n = the length of each page read) until a page holds fewer than
/// `pageSize` items, or `maxPages` pages were read; answers every item in order. A failing page fails the read.
template <class T>
base::Task<std::vector<T>> readPages(std::function<base::Task<std::vector<T>>(std::int64_t)> page, std::size_t pageSize,
                                     std::optional<std::size_t> maxPages = std::nullopt) {
  std::vector<T> out;
  std::int64_t offset = 0;
  for (std::size_t read = 0; !maxPages || read < *maxPages; ++read) {
    auto items = co_await page(offset);
    const auto count = items.size();
    for (auto& item : items) out.push_back(std::move(item));
    if (count < pageSize) break;
    offset += static_cast<std::int64_t>(count);
  }
  co_return out;
}

}  // namespace backends::remote
