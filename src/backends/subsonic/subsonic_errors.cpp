/*
 * Builds the message texts of both failures and keeps the code or status for callers to branch on.
 */
#include "backends/subsonic/subsonic_errors.hpp"

#include <fmt/format.h>

namespace backends::subsonic {

SubsonicException::SubsonicException(int code, const std::string& message)
    : base::UserError(fmt::format("Subsonic error {}: {}", code, message)), code_(code) {}

// The base is initialised before the members, so the message reads the method before it is moved.
SubsonicHttpException::SubsonicHttpException(std::string method, int status)
    : base::UserError(fmt::format("{} failed ({})", method, status)), method_(std::move(method)), status_(status) {}

}  // namespace backends::subsonic
