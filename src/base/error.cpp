/*
 * Both functions inspect an exception_ptr by rethrowing it and catching by type; a null pointer is
 * answered first, because rethrowing one is undefined behaviour.
 */
#include "base/error.hpp"

namespace base {

bool isCancelled(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string describe(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace base
