// Pictures of artists whose source cannot store one, kept on this computer: one folder per source, one file per
// artist, named by digests of the artist's key and of the picture so that a new picture gets a new name.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/artist_photo_store.hpp"

namespace core {

class ArtistPhotos : public ArtistPhotoStore {
 public:
  /// Keeps the pictures in `folder` (the "artist-photos" folder of the artwork folder).
  explicit ArtistPhotos(std::filesystem::path folder) : folder_(std::move(folder)) {}

  /// Lists the photo folders, so that `nameOf` knows what is stored.
  base::Task<> load();

  std::optional<std::string> nameOf(const std::string& sourceId, const std::string& artistKey) const override;
  std::string uriOf(const std::string& sourceId, const std::string& fileName) const override;
  base::Task<> set(std::string sourceId, std::string artistKey, kz::Bytes image) override;
  base::Task<> remove(std::string sourceId, std::string artistKey) override;
  base::Task<> move(std::string sourceId, std::string oldKey, std::string newKey) override;

  /// The source's folder name: every character outside A-Za-z0-9._- made "_".
  static std::string safe(const std::string& sourceId);
  /// ".png", ".webp" or ".jpg", by the picture's first bytes.
  static std::string extensionOf(const kz::Bytes& image);
  /// The first part of a stored file name: 20 hexadecimal digits of the key's MD5 digest.
  static std::string keyPart(const std::string& artistKey);

 private:
  /// Stored file names by source folder and key part.
  std::map<std::pair<std::string, std::string>, std::string> names_;
  std::filesystem::path folder_;
};

/// A name folded for matching: lower case, Latin letters without their marks, apostrophes dropped, "&" and "+" as
/// "and", other characters that are no letters or digits as spaces, a leading "the " and a trailing " the"
/// dropped, spaces collapsed.
std::string foldName(std::string_view name);

}  // namespace core
