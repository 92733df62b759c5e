// Reading the real tags of one audio file on a media server by HTTP range requests, without downloading the whole
// file: at most 10 requests and 16 MiB a file. The HTTP exchanges run on the UI thread's loop; the tag reader runs
// on the worker pool between two requests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/task.hpp"
#include "kz_core/tag_mapping/tag_mapping.hpp"

namespace net {
class HttpClient;
}

namespace core {

/// The outcome of reading one file: its tags, or a failure text (exactly one is set).
struct FileTagsRead {
  std::optional<kz::FileTags> tags;
  std::optional<std::string> failure;
};

/// Reads the tags of the file at `uri` in byte ranges over `client`. Never fails: every error ends as a failure
/// text ("Timed out", "Network: ...", "HTTP 404", "Unreadable: ...", "Needs more than 10 requests" ...).
base::Task<FileTagsRead> readFileTags(std::string uri, std::shared_ptr<net::HttpClient> client);

}  // namespace core
