// Reading a whole section listing whose first answer says how long it is: one large first page, then the rest in
// ranges read by a few readers at once, a short answer's remainder asked again at the end, and the values joined
// back in the server's order (or handed over page by page as they arrive).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/task.hpp"

namespace backends::plex {

inline constexpr std::int64_t kFirstPageSize = 2000;
inline constexpr std::int64_t kMaxPageSize = 2500;

struct PageRange {
  std::int64_t start = 0;
  std::int64_t size = 0;
  bool operator==(const PageRange&) const = default;
};

template <class T>
struct Page {
  std::vector<T> values;
  /// The listing's whole length as the server gave it; none when it gave none.
  std::optional<std::int64_t> total;
};

template <class T>
using PageReader = std::function<base::Task<Page<T>>(PageRange)>;
/// Takes one page's values as soon as the page is read; the listing waits for it before reading on.
template <class T>
using PageSink = std::function<base::Task<>(std::vector<T>)>;

/// The ranges from `received` up to `total`, each the remainder spread over `readers` (rounded up, at most
/// kMaxPageSize), the last cut to end at `total`.
std::vector<PageRange> laterRanges(std::int64_t received, std::int64_t total, int readers);

namespace detail {

template <class T>
struct Listing {
  PageReader<T> read;
  PageSink<T> onPage;
  std::deque<PageRange> queue;
  std::map<std::int64_t, std::vector<T>> kept;
  std::exception_ptr failure;
};

/// Works through the queue until it is empty; a failure ends this reader and is kept for the listing.
template <class T>
base::Task<> readRanges(std::shared_ptr<Listing<T>> listing) {
  while (!listing->queue.empty()) {
    const auto range = listing->queue.front();
    listing->queue.pop_front();
    try {
      auto page = co_await listing->read(range);
      const auto count = static_cast<std::int64_t>(page.values.size());
      if (listing->onPage) {
        co_await listing->onPage(std::move(page.values));
      } else {
        listing->kept[range.start] = std::move(page.values);
      }
      if (count > 0 && count < range.size) listing->queue.push_back({range.start + count, range.size - count});
    } catch (...) {
      if (!listing->failure) listing->failure = std::current_exception();
      co_return;
    }
  }
}

}  // namespace detail

/// The whole listing in the server's order, or, with `onPage`, an empty list once every page went to `onPage`.
/// A failing page fails the listing with the first failure, after the other readers have emptied the queue.
template <class T>
base::Task<std::vector<T>> readListing(PageReader<T> read, int pagesAtOnce = 4, PageSink<T> onPage = {}) {
  auto first = co_await read({0, kFirstPageSize});
  const auto received = static_cast<std::int64_t>(first.values.size());
  const auto total = first.total;
  if (onPage) co_await onPage(first.values);
  if (!total || received >= *total) co_return onPage ? std::vector<T>{} : std::move(first.values);

  auto listing = std::make_shared<detail::Listing<T>>();
  listing->read = std::move(read);
  listing->onPage = std::move(onPage);
  for (auto range : laterRanges(received, *total, pagesAtOnce)) listing->queue.push_back(range);
  if (!listing->onPage) listing->kept[0] = std::move(first.values);

  const auto readers = std::min<std::size_t>(static_cast<std::size_t>(std::max(pagesAtOnce, 1)), listing->queue.size());
  std::vector<base::Task<>> running;
  running.reserve(readers);
  for (std::size_t i = 0; i < readers; ++i) running.push_back(detail::readRanges(listing));
  for (auto& reader : running) co_await reader;
  if (listing->failure) std::rethrow_exception(listing->failure);

  std::vector<T> out;
  for (auto& [start, values] : listing->kept)
    for (auto& value : values) out.push_back(std::move(value));
  co_return out;
}

}  // namespace backends::plex
