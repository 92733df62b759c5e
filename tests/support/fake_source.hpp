// A small music source of made-up tracks for tests of the engines above the source contract: tracks are given
// whole, streams are the tracks' own files, and every read answers from the given list. It stands in for the
// combined library too: it owns every id carrying its tag and holds itself under that tag.
#pragma once

#include <string>
#include <vector>

#include "kz_core/backend_sides.hpp"
#include "kz_core/music_backend.hpp"

namespace support {

class FakeSource : public kz::MusicBackend, public kz::CombinesSources {
 public:
  explicit FakeSource(std::vector<kz::Track> tracks = {}, std::string id = "local", std::string tag = "f")
      : tracks_(std::move(tracks)), id_(std::move(id)), tag_(std::move(tag)) {}

  void setTracks(std::vector<kz::Track> tracks) { tracks_ = std::move(tracks); }
  const std::vector<kz::Track>& all() const { return tracks_; }

  std::shared_ptr<kz::MusicBackend> ownerOf(const std::string& id) const override {
    if (!id.starts_with(tag_ + "~")) return nullptr;
    return std::const_pointer_cast<FakeSource>(std::static_pointer_cast<const FakeSource>(shared_from_this()));
  }
  std::vector<std::pair<std::string, std::string>> taggedSourceIds() const override { return {{tag_, id_}}; }
  const kz::CombinesSources* combinedSources() const override { return this; }

  std::string sourceId() const override { return id_; }
  std::string displayName() const override { return "Fake"; }
  std::vector<kz::Library> libraries() const override { return {}; }
  base::Task<kz::AlbumList> albums(kz::LibraryFilter) override { co_return kz::AlbumList{}; }
  base::Task<kz::ArtistList> artists(kz::LibraryFilter) override { co_return kz::ArtistList{}; }
  base::Task<kz::TrackList> tracks(kz::LibraryFilter) override { co_return kz::TrackList(tracks_); }
  base::Task<std::int64_t> trackTotal(kz::LibraryFilter) override {
    co_return static_cast<std::int64_t>(tracks_.size());
  }
  /// The first `limit` tracks, turned by one more place on every call, so that consecutive answers differ.
  base::Task<kz::TrackList> randomTracks(kz::LibraryFilter, int limit) override {
    std::vector<kz::Track> out;
    for (std::size_t i = 0; i < tracks_.size() && static_cast<int>(out.size()) < limit; ++i)
      out.push_back(tracks_[(i + turn_) % tracks_.size()]);
    ++turn_;
    co_return kz::TrackList(out);
  }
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
  /// Picture ids that are absolute paths or web addresses are their own address.
  std::optional<std::string> imageUri(const std::string& imageId, int) const override {
    if (imageId.starts_with("/") || imageId.starts_with("http://")) return imageId;
    return std::nullopt;
  }
  /// The track's file, whatever the quality.
  std::string streamUri(const kz::Track& track, kz::StreamQuality, std::optional<kz::StreamCodec>) const override {
    return track->file.value_or(track->mediaKey);
  }

 private:
  std::vector<kz::Track> tracks_;
  std::string id_;
  std::string tag_;
  std::size_t turn_ = 0;
};

}  // namespace support
