// The failures the combined library raises itself, each with a plain sentence to show unchanged.
#pragma once

#include <string>

#include "base/error.hpp"

namespace core {

/// A listing could not reach a source: "Can't reach " or "Signed out of " followed by the source's name.
class SourceUnreachable : public base::UserError {
 public:
  SourceUnreachable(std::string name, bool signedOut)
      : base::UserError((signedOut ? "Signed out of " : "Can't reach ") + name),
        name_(std::move(name)),
        signedOut_(signedOut) {}
  const std::string& name() const { return name_; }
  bool signedOut() const { return signedOut_; }

 private:
  std::string name_;
  bool signedOut_;
};

/// Items of several sources were given to an operation that works inside one source.
class MixedSourcesError : public base::UserError {
 public:
  using base::UserError::UserError;
};

/// An id that no connected source owns, or that names an artist made up by the combined library, was routed.
class NoSourceError : public base::UserError {
 public:
  using base::UserError::UserError;
};

}  // namespace core
