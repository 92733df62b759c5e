/*
 * Rethrows the captured exception so that its type picks the sentence; anything but a
 * KzServerException ends in one fixed line that names the server.
 */
#include "ui/kzserver/failure_text.hpp"

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"

namespace ui::kzserver {

std::string kzFailureText(const backends::kzserver::KzServerBackend& server, const std::exception_ptr& failure) {
  try {
    // failure must hold an exception: rethrowing a null pointer is undefined.
    std::rethrow_exception(failure);
  } catch (const backends::kzserver::KzServerException& refused) {
    return refused.what();
  } catch (...) {
    return "Can\u2019t reach " + server.displayName() + ".";
  }
}

}  // namespace ui::kzserver
