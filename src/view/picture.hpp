// Pictures: fetched and decoded off the UI thread at the device size they are shown at (never scaled while
// painting), kept in a memory cache of decoded pictures and a disk cache of fetched bytes; and the view showing one,
// with a placeholder until it is there (or when it never comes, or is broken).
#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "view/core.hpp"
#include "view/image.hpp"

namespace view {

/// How a picture fills its box: cropped to cover it, shrunk to lie within it, or stretched; `coverHigh` covers it
/// as `cover` does but keeps more of the top than of the bottom (the picture aligned 0.3 of the way from the middle
/// to the top), for portraits, whose faces sit high.
enum class Fit { cover, contain, fill, coverHigh };

/// Decodes `bytes` to exactly fit `width` × `height` device pixels in the given way. Blocking (run it on a worker).
/// Throws std::runtime_error for data that is not a picture or is larger than kMaxPicturePixels.
Image decodeFitted(const std::string& bytes, int width, int height, Fit fit, double scale);
inline constexpr long kMaxPicturePixels = 80'000'000;

/// Removes the oldest kept pictures from `folder` until its files take at most `limit` bytes. Blocking.
void prune(const std::filesystem::path& folder, std::size_t limit);

class PictureCache : public base::Object {
 public:
  struct Options {
    /// Fetches the bytes of a URI (HTTP …); given by the program. Local "file:" URIs are read directly.
    std::function<base::Task<std::string>(std::string uri)> fetch;
    /// The most the decoded pictures kept in memory take together (their pixels' bytes)...
    std::size_t memoryBytes = 96u << 20;
    /// ... or, when more, this many windows' worth of device pixels at the largest window pictures were shown in
    /// (zero: the bound stays `memoryBytes`). A grid of covers fills at most its window, so a few windows' worth
    /// keeps what was just scrolled past without holding every cover of a long library.
    double windowsKept = 0;
    /// Where fetched bytes are kept between runs (nothing is kept when empty); files are named by a hash of the
    /// key, so neither a URI nor its credentials reach the disk.
    std::filesystem::path diskFolder;
    std::size_t diskBytes = 512u << 20;
  };
  explicit PictureCache(Options options);

  /// The picture of `uri` at `width` × `height` device pixels. `key` names the picture without credentials (the
  /// same picture under a URI with a new token has the same key).
  base::Task<Image> get(std::string uri, std::string key, int width, int height, Fit fit, double scale);
  /// The decoded picture when it is in memory already (so a rebuilt view shows it in its first frame).
  std::optional<Image> cached(const std::string& key, int width, int height, Fit fit) const;
  std::size_t memoryUsed() const { return used_; }
  /// The bound the decoded pictures kept are held to now.
  std::size_t memoryBound() const { return bound_; }
  /// Notes a window that shows pictures, `size` logical pixels at `scale`: the bound grows to `windowsKept` of it.
  void shownIn(Size size, double scale);

 private:
  using Slot = std::tuple<std::string, int, int, int>;
  base::Task<Image> produce(std::string uri, std::string key, int width, int height, Fit fit, double scale);
  void remember(const Slot& slot, const Image& image);
  std::filesystem::path diskPath(const std::string& key) const;

  Options options_;
  std::map<Slot, std::pair<Image, std::list<Slot>::iterator>> memory_;
  std::list<Slot> order_;
  std::size_t used_ = 0;
  std::size_t bound_ = 0;
  std::map<Slot, base::Task<Image>> inFlight_;
};

/// A picture in a box. Until it is there (and when it fails) the placeholder shows.
struct Picture {
  std::string uri;
  /// The cache key (the URI without credentials); the URI when empty.
  std::string key;
  std::optional<double> width;
  std::optional<double> height;
  Fit fit = Fit::cover;
  double radius = 0;
  View placeholder;
  /// Shown instead of the placeholder once the picture could not be had (it failed to fetch or decode); none keeps
  /// the placeholder.
  View failed;
  /// The picture fades in over the placeholder for this long once it arrives (a picture already in memory shows
  /// at once); zero shows it at once.
  base::Duration fadeIn{0};
  std::shared_ptr<StateBase> createState() const;
};

}  // namespace view
