/*
 * Builds the message from the shared status error and keeps path and status apart for callers to
 * test.
 */
#include "backends/jellyfin/jellyfin_errors.hpp"

#include "net/http_error.hpp"

namespace backends::jellyfin {

JellyfinHttpException::JellyfinHttpException(std::string path, int statusCode, const std::string& url)
    : base::UserError(net::statusError(url, statusCode).what()), path_(std::move(path)), statusCode_(statusCode) {}

}  // namespace backends::jellyfin
