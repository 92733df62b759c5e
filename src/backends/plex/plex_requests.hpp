// The pieces of a Plex request that need no server: request addresses with their query written as forms write it
// ("+" for a space), and the texts that report a refused request (a summary of what was sent, the server's reason
// and the debug file of the last refused write).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/uri.hpp"

namespace backends::plex {

/// The query as a form encodes it: letters, digits and "-._~" kept, a space as "+", every other byte as %XX.
std::string formQuery(const base::QueryParams& query);

/// The base address with its path replaced by `path` and its query by `query` (no query when `query` is empty).
std::string requestUri(const base::Uri& base, std::string_view path, const base::QueryParams& query = {});

/// "key=value&..." unencoded, each value longer than 24 characters cut to 24 and "…".
std::string querySummary(const base::QueryParams& query);

/// ": " and the answer's text without tags and with white space folded, cut to 160 characters and "…"; "" when no
/// text is left.
std::string refusalReason(std::string_view body);

/// The message of a refusal: "PUT /path failed (500): reason · sent: summary", the summary cut to 360 characters.
std::string refusalMessage(std::string_view method, std::string_view path, int status, std::string_view body,
                           const std::string& summary);

/// Writes the report of a refused request that is not a read into `file`, replacing an earlier one; five lines: the
/// local time, the method and path, the status, the query summary and the answer's body. Failures are ignored.
void writeRefusalReport(const std::filesystem::path& file, std::string_view method, std::string_view path, int status,
                        const std::string& summary, std::string_view body);

/// The file `writeRefusalReport` writes in the application's data folder.
std::filesystem::path refusalReportFile();

}  // namespace backends::plex
