/*
 * Finds a folder's art in a fixed order: the remembered answer, a cover file, then a picture from
 * the tags, written to disk. coverFile remembers misses too, so a cover added later goes unseen by
 * the same object. artFor remembers only art it found.
 */
#include "kz_core/local/folder_art.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "kz_core/local/audio_files.hpp"

namespace kz::local {

std::optional<std::string> FolderArt::coverFile(const std::string& folder) {
  auto it = coverFiles_.find(folder);
  if (it != coverFiles_.end()) return it->second;
  std::optional<std::string> found;
  for (auto& candidate : coverFileCandidates(folder)) {
    std::error_code error;
    // With the error code, a candidate that cannot be looked at counts as absent instead of
    // throwing.
    if (std::filesystem::exists(candidate, error)) {
      found = std::move(candidate);
      break;
    }
  }
  coverFiles_.emplace(folder, found);
  return found;
}

std::optional<std::string> FolderArt::artFor(const std::string& folder, const ::tags::AudioMetadata* metadata) {
  if (auto it = art_.find(folder); it != art_.end()) return it->second;
  if (auto cover = coverFile(folder)) {
    art_.emplace(folder, *cover);
    return cover;
  }
  if (!metadata || metadata->pictures.empty()) return std::nullopt;
  const auto& pictures = metadata->pictures;
  auto front = std::find_if(pictures.begin(), pictures.end(),
                            [](const auto& p) { return p.pictureType == ::tags::PictureType::coverFront; });
  // Without a front cover the first picture serves; the emptiness test above makes front() valid.
  const auto& picture = front != pictures.end() ? *front : pictures.front();
  std::string file = artFolder_ + "/" + extractedCoverName(folder, picture.mimetype);
  try {
    base::writeFileAtomic(file, base::asText(picture.bytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  art_.emplace(folder, file);
  return file;
}

}  // namespace kz::local
