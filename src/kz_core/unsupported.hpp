// The failure of an operation that a music source does not offer.
#pragma once

#include "base/error.hpp"

namespace kz {

/// Thrown (as a failed task) by an operation a source does not offer: writing playlists to a source that keeps
/// none, editing tags on a server that stores no edits ... Its message is a plain sentence for the user that
/// names the source ("Opened files have no playlists"), so callers show it unchanged.
class UnsupportedError : public base::UserError {
 public:
  using base::UserError::UserError;
};

}  // namespace kz
