// One server source's rows of file tags in memory, and how they lay the values read from the files over the source's
// own records: a track's gaps are filled from its own file, an album's from the most common values of its tracks'
// files. Owned by the reading service; UI thread only.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "core/file_tag_layers.hpp"
#include "core/file_tags/file_tag_row.hpp"
#include "kz_core/album.hpp"
#include "kz_core/track.hpp"

namespace core {

/// What the files of one album's tracks say about the album.
struct AlbumFacts {
  std::optional<std::string> releaseType;
  std::optional<std::string> label;
  std::optional<int> originalYear;
  bool compilation = false;  ///< more than half of the album's tracks have files marked so
  std::optional<std::string> albumArtist;
  std::vector<std::string> albumArtists;

  /// From the values of the album's files that carry values, and the number of its tracks in the layer.
  static AlbumFacts of(const std::vector<FileValues>& values, std::size_t trackCount);
};

class SourceFileTagLayer : public FileTagLayer, public base::Object {
 public:
  /// Stores each row under its track id, replacing an older one.
  void put(const std::vector<FileTagRow>& rows);
  void remove(const std::vector<std::string>& trackIds);
  /// Empties the layer and fills it with `rows`, yielding to the loop every few milliseconds.
  base::Task<> replace(std::map<std::string, FileTagRow> rows);

  const base::OrderedMap<std::string, FileTagRow>& rows() const { return rows_; }
  const FileTagRow* rowOf(const std::string& trackId) const { return rows_.get(trackId); }
  /// Rows held, also those of failed reads.
  std::size_t rowCount() const { return rows_.size(); }
  /// Rows that carry values.
  std::size_t length() const override { return withValues_; }

  /// The track with its file's values filling its gaps; the very same record when nothing changes.
  kz::Track track(const kz::Track& track) const override;
  /// The album with its files' facts filling its gaps; the very same record when nothing changes.
  kz::Album album(const kz::Album& album) const override;

 private:
  const AlbumFacts* factsOf(const std::string& albumId) const;
  void forgetFacts(const std::string& albumId) { facts_.erase(albumId); }

  base::OrderedMap<std::string, FileTagRow> rows_;
  base::OrderedMap<std::string, base::OrderedMap<std::string, bool>> byAlbum_;  // album id → its track ids
  mutable std::map<std::string, std::optional<AlbumFacts>> facts_;              // none: the album has no facts
  std::size_t withValues_ = 0;
};

}  // namespace core
