// The pictures the user chose for albums and artists, kept in the art folder under their digest ("user_" and an MD5
// of the bytes), each shared by every row that names it. An edit writes its picture before the rows that name it,
// so a process ended in between leaves a picture that no row names; the source's start removes those. An edit
// holds its picture until its rows are written, and a removal takes only a picture nobody holds, so neither the
// start of a second running copy nor another edit's clean-up takes a picture for unused while its rows are still
// being written.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace backends::local {

/// The pictures this process holds. A lock tells holders of other processes; on a file system whose locks are
/// per process (NFS), only this tells this process's own.
class PictureHolds {
 public:
  bool held(const std::string& path) const { return counts_.count(path) != 0; }
  void take(const std::string& path) { ++counts_[path]; }
  void release(const std::string& path);

 private:
  std::map<std::string, int> counts_;  // UI thread
};

/// A chosen picture under a shared lock, from before its rows are written until the edit ends.
class HeldPicture {
 public:
  HeldPicture(int fd, std::string path, std::shared_ptr<PictureHolds> holds);
  ~HeldPicture();
  HeldPicture(HeldPicture&& other) noexcept;
  HeldPicture& operator=(HeldPicture&&) = delete;
  HeldPicture(const HeldPicture&) = delete;
  HeldPicture& operator=(const HeldPicture&) = delete;

  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::shared_ptr<PictureHolds> holds_;
};

/// The file a chosen picture of these bytes has in the art folder.
std::filesystem::path chosenPictureFile(const std::filesystem::path& artFolder, std::string_view bytes);

/// Whether a file name is one of a chosen picture.
bool isChosenPicture(const std::string& fileName);

/// Writes the picture unless it is there already, and holds it. Blocking; throws std::filesystem::filesystem_error.
HeldPicture holdPicture(const std::filesystem::path& file, std::string_view bytes, std::shared_ptr<PictureHolds> holds);

/// The chosen pictures in the art folder. Blocking; none when the folder cannot be listed.
std::vector<std::filesystem::path> chosenPictures(const std::filesystem::path& artFolder);

/// Removes a chosen picture when nobody holds it and `named`, asked once it is locked, says no row names it.
/// Blocking (briefly: `named` must not wait); never throws. Answers whether it went.
bool removeUnnamedPicture(const std::filesystem::path& file, const PictureHolds& holds,
                          const std::function<bool()>& named);

}  // namespace backends::local
