/*
 * Picks the text shown for a failure: a UserError's redacted message, or the fallback for other
 * exceptions and a null pointer.
 */
#include "backends/remote/message.hpp"

#include "base/error.hpp"
#include "base/redact.hpp"

namespace backends::remote {

std::string userMessage(const std::exception_ptr& error, const std::string& fallback) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const base::UserError& plain) {
    return base::redact(plain.what());
  } catch (...) {
  }
  return fallback;
}

}  // namespace backends::remote
