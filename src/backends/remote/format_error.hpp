// The failure of a server answer that is not what the protocol promises: not JSON, not the expected shape, or a
// member of the wrong type. Its message is a plain sentence for the user.
#pragma once

#include "base/error.hpp"

namespace backends::remote {

class FormatError : public base::UserError {
 public:
  using base::UserError::UserError;
};

}  // namespace backends::remote
