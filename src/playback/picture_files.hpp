// Pictures of servers kept as files, for readers that take only a file (the desktop's media controls): each address
// is downloaded once into the cache folder, named by a digest of the address so that no token reaches a file name,
// and the oldest files go once there are too many. UI thread only; the files are written in a worker.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"

namespace net {
class HttpClient;
}

namespace playback {

/// At most this many pictures are kept; a picture is at most this large.
inline constexpr std::size_t kMaxPictureFiles = 200;
inline constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;

class PictureFiles : public base::Object {
 public:
  explicit PictureFiles(std::filesystem::path folder);
  ~PictureFiles() override;

  /// The file holding the picture at that address, downloaded when it is not kept yet. Fails with the download's
  /// error, or when the answer is not a picture.
  base::Task<std::filesystem::path> fileFor(std::string address);

 private:
  std::filesystem::path folder_;
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace playback
