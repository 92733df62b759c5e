// What the parts of the local-folders source share: each has one job and its own state, is owned by the source and
// reaches it through its public members only.
#pragma once

#include <memory>

#include "base/object.hpp"

namespace backends::local {

class LocalBackend;

/// Lives exactly as long as its source. UI thread only.
class SourcePart : public base::Object {
 public:
  explicit SourcePart(LocalBackend& source) : source_(source) {}
  /// The source that holds the part: what a member coroutine's task keeps (this hides Object's own), so that a part's
  /// coroutine may use the source after it waited.
  std::shared_ptr<const base::Object> shared_from_this() const;

 protected:
  LocalBackend& source_;
};

}  // namespace backends::local
