// Runs one reading of a fuzzer's answer, letting through only the failure the readings promise for a damaged answer.
#pragma once

#include "base/json.hpp"

namespace fuzzing {

template <class Read>
void guarded(Read&& read) {
  try {
    read();
  } catch (const base::JsonError&) {
  }
}

}  // namespace fuzzing
