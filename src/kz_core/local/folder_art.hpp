// A folder's art during one scan: its cover file by name, else the front picture of the first of its files that
// carries one, written once into the art folder. Each folder is looked at once per scan.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "tags/audio_metadata.hpp"

namespace kz::local {

class FolderArt {
 public:
  /// `artFolder`: where extracted pictures go.
  explicit FolderArt(std::string artFolder) : artFolder_(std::move(artFolder)) {}

  /// Whether reading one of the folder's files should ask for its pictures: the folder has no art yet.
  bool wantsPictures(const std::string& folder) { return !coverFile(folder) && !art_.count(folder); }
  /// The folder's art: its cover file, or the picture of `metadata` written out; none when neither is there or
  /// the picture could not be written (the folder's next file tries again).
  std::optional<std::string> artFor(const std::string& folder, const ::tags::AudioMetadata* metadata);

 private:
  std::optional<std::string> coverFile(const std::string& folder);

  std::string artFolder_;
  std::unordered_map<std::string, std::string> art_;
  std::unordered_map<std::string, std::optional<std::string>> coverFiles_;
};

}  // namespace kz::local
