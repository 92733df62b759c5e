// What the combined library needs of the artist pictures kept on this computer, for artists whose source cannot
// store pictures: found by the source's id and the artist's raw id (a made-up artist's raw made-up id).
#pragma once

#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"
#include "kz_core/bytes.hpp"

namespace core {

class ArtistPhotoStore : public base::Object {
 public:
  /// The stored file name of the artist's picture, or none; from memory.
  virtual std::optional<std::string> nameOf(const std::string& sourceId, const std::string& artistKey) const = 0;
  /// The file URI of a stored picture of the source. Never fails.
  virtual std::string uriOf(const std::string& sourceId, const std::string& fileName) const = 0;
  virtual base::Task<> set(std::string sourceId, std::string artistKey, kz::Bytes image) = 0;
  virtual base::Task<> remove(std::string sourceId, std::string artistKey) = 0;
  virtual base::Task<> move(std::string sourceId, std::string oldKey, std::string newKey) = 0;
};

}  // namespace core
