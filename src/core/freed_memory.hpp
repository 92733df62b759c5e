// Giving the system back the memory a large listing leaves free once it has been made.
#pragma once

#include <cstddef>

#include "base/clock.hpp"

namespace core {

/// While a listing of many items is made combined, the source's records and the combined copies both exist; once
/// the source's are gone the allocator keeps their pages as free memory of the process (tens of MB for 100,000
/// tracks). A short while after the last large listing, when the page that asked for it has sorted and built its
/// rows as well, the free pages are handed back from a worker thread. UI thread only.
class FreedMemory {
 public:
  /// Notes a listing of `items` items just made.
  void listed(std::size_t items);

 private:
  base::Timer timer_;
};

}  // namespace core
