// The wide picture behind an artist on the artist page: found (own file on this computer first, then the source's
// background, then one the source can find), set and removed. A picture goes to the owning source when it takes
// backgrounds; otherwise, and for artists made up from splits, it is kept as an own file per source. Results are
// cached per artist and counted per change, so that a slow lookup never overwrites a newer change. UI thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/bytes.hpp"

namespace core {
class CombinedBackend;
}

namespace state {

/// How wide a source's background is asked for.
inline constexpr int kBackgroundWidth = 1920;

class ArtistBackgrounds : public base::Object, public base::ChangeNotifier {
 public:
  /// Own files live in `folder` (the "backgrounds" folder of the artwork folder), one folder per source.
  explicit ArtistBackgrounds(std::filesystem::path folder);

  /// The picture's URI or none; cached, telling listeners when it changed.
  base::Task<std::optional<std::string>> resolve(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library);
  std::optional<std::string> known(const kz::Artist& artist) const;
  /// Whether the artist was resolved in this run, also when it has no picture.
  bool isKnown(const kz::Artist& artist) const { return resolved_.contains(artist->id); }

  base::Task<> set(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library, kz::Bytes image);
  base::Task<> remove(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library);
  base::Task<bool> hasOwn(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library);
  base::Task<bool> canRemove(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library);
  /// Follows an artist whose id the combined library changed.
  base::Task<> move(std::string oldId, std::string newId, std::shared_ptr<core::CombinedBackend> library);

  /// One source folder's own files: stem to file.
  using Listing = std::map<std::string, std::filesystem::path>;

 private:
  struct Key {
    std::string folder;  ///< the source id made safe
    std::string stem;
  };

  std::optional<Key> keyOf(const std::string& artistId, const core::CombinedBackend& library) const;
  base::Task<std::shared_ptr<Listing>> listing(std::string folder);
  base::Task<std::optional<std::filesystem::path>> ownFile(std::string artistId,
                                                           std::shared_ptr<core::CombinedBackend> library);
  base::Task<std::optional<std::string>> attempt(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library);
  bool writesThrough(const std::string& artistId, const std::shared_ptr<core::CombinedBackend>& library) const;
  void recordChange(const std::string& artistId);
  int changesOf(const std::string& artistId) const;

  std::filesystem::path folder_;
  std::map<std::string, std::optional<std::string>> resolved_;
  std::map<std::string, int> changes_;
  std::map<std::string, base::Task<std::shared_ptr<Listing>>> listings_;
};

/// The own file's stem of a raw artist id: the id made safe and cut to 40 characters, "-" and 12 hex digits of its
/// MD5.
std::string backgroundStem(const std::string& rawArtistId);
/// ".png", ".webp" or ".jpg", from the picture's first bytes.
std::string backgroundExtension(const kz::Bytes& image);

}  // namespace state
