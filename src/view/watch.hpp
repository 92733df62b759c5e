// An element's subscription to the one source its description names, kept across rebuilds that name the same one.
#pragma once

#include "base/signal.hpp"

namespace view {

/// Listens to the source a description names, and listens again only when a rebuild names another one, so that
/// rebuilding with the same source keeps its subscription. UI thread only, like the element that holds it.
template <class Source>
class Watch {
 public:
  /// Follows `source` (none stops listening); `listen(*source)` answers the subscription to a new one.
  template <class Listen>
  void follow(const Source* source, Listen listen) {
    if (source == source_) return;
    source_ = source;
    subscription_ = source ? listen(*source) : base::Subscription();
  }
  /// Stops listening, as the element unmounts.
  void reset() { subscription_.reset(); }

 private:
  const Source* source_ = nullptr;
  base::Subscription subscription_;
};

}  // namespace view
