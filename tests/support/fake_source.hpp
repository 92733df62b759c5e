// A small music source of made-up tracks for tests of the engines above the source contract: tracks are given
// whole, streams are the tracks' own files, and every read answers from the given list.
#pragma once

#include <string>
#include <vector>

#include "kz_core/music_backend.hpp"

namespace support {

class FakeSource : public kz::MusicBackend {
 public:
  explicit FakeSource(std::vector<kz::Track> tracks = {}, std::string id = "local")
      : tracks_(std::move(tracks)), id_(std::move(id)) {}

  void setTracks(std::vector<kz::Track> tracks) { tracks_ = std::move(tracks); }
  const std::vector<kz::Track>& all() const { return tracks_; }

  std::string sourceId() const override { return id_; }
  std::string displayName() const override { return "Fake"; }
  std::vector<kz::Library> libraries() const override { return {}; }
  base::Task<kz::AlbumList> albums(kz::LibraryFilter) override { co_return kz::AlbumList{}; }
  base::Task<kz::ArtistList> artists(kz::LibraryFilter) override { co_return kz::ArtistList{}; }
  base::Task<kz::TrackList> tracks(kz::LibraryFilter) override { co_return kz::TrackList(tracks_); }
  base::Task<kz::SearchResults> search(std::string, int, kz::LibraryFilter) override { co_return kz::SearchResults{}; }
  base::Task<std::optional<kz::Album>> album(std::string) override { co_return std::nullopt; }
  base::Task<kz::TrackList> tracksForAlbum(std::string albumId) override {
    std::vector<kz::Track> out;
    for (const auto& track : tracks_)
      if (track->albumId == albumId) out.push_back(track);
    co_return kz::TrackList(out);
  }
  base::Task<kz::TrackList> tracksById(std::vector<std::string> ids) override {
    std::vector<kz::Track> out;
    for (const auto& track : tracks_)
      if (std::find(ids.begin(), ids.end(), track->id) != ids.end()) out.push_back(track);
    co_return kz::TrackList(out);
  }
  /// The track's file, whatever the quality.
  std::string streamUri(const kz::Track& track, kz::StreamQuality, std::optional<kz::StreamCodec>) const override {
    return track->file.value_or(track->mediaKey);
  }

 private:
  std::vector<kz::Track> tracks_;
  std::string id_;
};

}  // namespace support
