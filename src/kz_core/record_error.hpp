// The failure of reading a record from its JSON form.
#pragma once

#include <stdexcept>

namespace kz {

/// Thrown by `fromJson` when a value is not the record's JSON form: it is no object, a required key is missing, or
/// a key holds a value of the wrong type. The message names the record and the key ("Track: \"title\" must be a
/// text").
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kz
