// What a test reads off a finished task or a list of records, in the words its expectations compare.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/loop.hpp"
#include "base/task.hpp"

namespace support {

/// The message the task fails with, or "no failure". Runs the UI loop until the task ends.
template <class T>
std::string failureOf(base::Task<T> task) {
  try {
    base::runSync(std::move(task));
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no failure";
}

/// The records' ids, in the list's order.
template <class List>
std::vector<std::string> idsOf(const List& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item->id);
  return out;
}

}  // namespace support
