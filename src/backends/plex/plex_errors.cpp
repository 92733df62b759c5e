/*
 * Formats the messages of failed reads; a base initialises before members, so the path is
 * formatted before it is moved.
 */
#include "backends/plex/plex_errors.hpp"

#include <fmt/format.h>

namespace backends::plex {

PlexNotFound::PlexNotFound(std::string path)
    : base::UserError(fmt::format("GET {} failed (404)", path)), path_(std::move(path)) {}

PlexReadError::PlexReadError(const std::string& path, int status)
    : base::UserError(fmt::format("GET {} failed ({})", path, status)), status_(status) {}

}  // namespace backends::plex
