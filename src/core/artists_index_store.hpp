// The files in which each server's artists index is kept between runs, one file per source: lines of compact JSON
// (a header, the albums, the artists, and an end line that counts them), written whole under a temporary name and
// then moved into place, so that a reader sees the previous file or the new one, never a part.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"
#include "core/artists_index.hpp"

namespace core {

class ArtistsIndexStore : public base::Object {
 public:
  /// Keeps the files in `folder` (the "artists-index" folder of the application's data folder).
  explicit ArtistsIndexStore(std::string folder) : folder_(std::move(folder)) {}

  /// The file of a source: its id with every character outside A-Za-z0-9._- made "_", "-", the FNV-1a hash of the
  /// id's UTF-16 code units in lower-case hexadecimal, and ".json".
  static std::string fileName(const std::string& sourceId);

  /// Writes the index; writes of one source run one after another, in the order asked. Fails with the write's
  /// failure, which leaves the previous file in place and stops no later write.
  base::Task<> save(ArtistsIndex index);
  /// The stored index of the source; none when there is none or the file is partial, damaged or foreign.
  base::Task<std::optional<ArtistsIndex>> load(std::string sourceId);
  /// Removes the source's file once its pending write is done. Never fails.
  base::Task<> remove(std::string sourceId);

 private:
  base::Task<> write(ArtistsIndex index, base::Task<> before);
  base::Task<> removeAfter(std::string sourceId, base::Task<> before);

  std::string folder_;
  std::map<std::string, base::Task<>> pending_;
  bool swept_ = false;
  bool written_ = false;
};

/// The text of an index's file.
std::string indexFileText(const ArtistsIndex& index);
/// The index a file's text holds for the source, or none.
std::optional<ArtistsIndex> indexFromFileText(const std::string& text, const std::string& sourceId);

}  // namespace core
