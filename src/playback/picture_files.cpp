/*
 * Turns a picture's address into the path of a local file. `fileFor` looks in the folder first
 * and, on a miss, downloads the picture, checks the answer, writes it and then trims the folder.
 * Disk work runs in a worker, while the request is awaited between the two worker steps.
 */
#include "playback/picture_files.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/worker.hpp"
#include "net/http_client.hpp"

namespace playback {
namespace {

constexpr base::Duration kDownloadLimit = std::chrono::seconds(20);

/// Keeps the newest files of the folder, at most `keep` of them.
void sweep(const std::filesystem::path& folder, std::size_t keep) {
  // A folder that cannot be listed counts as empty, and a file that cannot be removed is passed
  // over, so trimming does not fail a download over them.
  std::error_code error;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
  for (const auto& item : std::filesystem::directory_iterator(folder, error))
    if (item.is_regular_file(error)) files.emplace_back(item.last_write_time(error), item.path());
  if (files.size() <= keep) return;
  // Age is the time of writing, as a kept file is not touched when it is asked for again. With 203
  // files and `keep` at 200, the three written longest ago go.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = keep; i < files.size(); ++i) std::filesystem::remove(files[i].second, error);
}

}  // namespace

PictureFiles::PictureFiles(std::filesystem::path folder)
    : folder_(std::move(folder)), client_(base::make<net::HttpClient>()) {}

PictureFiles::~PictureFiles() = default;

base::Task<std::filesystem::path> PictureFiles::fileFor(std::string address) {
  const auto file = folder_ / base::digestHex(base::DigestKind::sha256, address);
  const bool kept = co_await base::runInWorker([file] {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
  });
  if (kept) co_return file;
  net::Request request;
  request.url = address;
  request.timeout = kDownloadLimit;
  request.maxBodyBytes = kMaxPictureBytes;
  const auto response = co_await client_->send(std::move(request));
  response.requireOk();
  // Servers answer pictures as images or as plain bytes; a page or a structured answer is an error of theirs.
  const auto type = response.headers.get("Content-Type").value_or("");
  // An answer without a content type passes as a picture.
  if (type.starts_with("text/") || type.find("json") != std::string::npos || type.find("xml") != std::string::npos)
    throw std::runtime_error("the answer is not a picture");
  // The worker gets its own copies and does not touch this object. Writing comes before the sweep,
  // so the new file counts among the newest.
  co_await base::runInWorker([folder = folder_, file, body = response.body] {
    base::ensureFolder(folder);
    base::writeFileAtomic(file, body);
    sweep(folder, kMaxPictureFiles);
    return true;
  });
  co_return file;
}

}  // namespace playback
