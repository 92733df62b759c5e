// The sources of the combined library and the routing of an id to the source that owns it, by the id's tag.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ordered_map.hpp"
#include "kz_core/music_backend.hpp"

namespace core {

/// One source under its tag.
struct SourceEntry {
  std::string tag;
  std::shared_ptr<kz::MusicBackend> source;
};

/// Where an id goes: the owning source, its tag and the id as the source knows it.
struct Route {
  std::shared_ptr<kz::MusicBackend> owner;
  std::string tag;
  std::string raw;
};

/// The connected servers (in their saved order), the local folders and the opened files. UI thread.
class SourceRouter {
 public:
  /// Installs the sources; a later server under a tag already given replaces the earlier one in its place.
  void setSources(std::shared_ptr<kz::MusicBackend> local, std::vector<SourceEntry> servers);
  void setOpened(std::shared_ptr<kz::MusicBackend> opened) { opened_ = std::move(opened); }

  const std::shared_ptr<kz::MusicBackend>& local() const { return local_; }
  const std::shared_ptr<kz::MusicBackend>& opened() const { return opened_; }
  const std::vector<SourceEntry>& serverEntries() const { return servers_; }
  std::vector<std::shared_ptr<kz::MusicBackend>> servers() const;

  /// "f" the local folders, "o" the opened files, any other tag its server; null when there is none.
  std::shared_ptr<kz::MusicBackend> byTag(std::string_view tag) const;
  /// The source the id's tag names; null for an id without a tag or with a tag no source has. Never fails.
  std::shared_ptr<kz::MusicBackend> ownerOf(std::string_view id) const;
  /// The owner, tag and raw id; fails with NoSourceError when no source owns the id or it names a made-up artist.
  Route route(std::string_view id) const;

  /// The servers in order, then the local folders: the sources every listing asks. Never the opened files.
  std::vector<SourceEntry> sources() const;
  /// The tag under which this very source object stands in `sources`.
  std::optional<std::string> tagOfSource(const kz::MusicBackend* source) const;

  /// "your folders", "the files you opened", a server's display name, else "a server".
  std::string nameOf(std::string_view tag) const;

  /// Tag → source id of each of `sources`, then "o" → "opened" while the opened files are there.
  base::OrderedMap<std::string, std::string> sourceIds() const;
  /// The source ids of `sources` joined with "+".
  std::string sourceId() const;
  std::string displayName() const;
  bool isEmpty() const { return servers_.empty() && !local_; }
  /// Raised by every `setSources`.
  std::uint64_t generation() const { return generation_; }

 private:
  std::vector<SourceEntry> servers_;
  std::shared_ptr<kz::MusicBackend> local_;
  std::shared_ptr<kz::MusicBackend> opened_;
  std::uint64_t generation_ = 0;
};

}  // namespace core
