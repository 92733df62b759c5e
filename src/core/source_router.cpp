/*
 * Maps each tagged id to the source that holds it. `setSources` replaces the servers and the local
 * folders together, while the opened files are set separately and stay out of `sources`. `ownerOf`
 * and `route` both take the tag from the id and look it up through `byTag`; without a match the
 * first answers null and the second throws. The joined ids and names are computed from the current
 * lists on each call, so there is no cached text to refresh.
 */
#include "core/source_router.hpp"

#include "core/combined_errors.hpp"
#include "core/combined_ids.hpp"

namespace core {

void SourceRouter::setSources(std::shared_ptr<kz::MusicBackend> local, std::vector<SourceEntry> servers) {
  std::vector<SourceEntry> ordered;
  for (auto& entry : servers) {
    // Given tags a, b, a, the list ends as a, b with a's source from the third entry: the first
    // position is kept and the last source wins.
    auto same = std::find_if(ordered.begin(), ordered.end(), [&](const SourceEntry& e) { return e.tag == entry.tag; });
    if (same != ordered.end()) {
      same->source = std::move(entry.source);
    } else {
      ordered.push_back(std::move(entry));
    }
  }
  servers_ = std::move(ordered);
  local_ = std::move(local);
  ++generation_;
}

std::vector<std::shared_ptr<kz::MusicBackend>> SourceRouter::servers() const {
  std::vector<std::shared_ptr<kz::MusicBackend>> out;
  out.reserve(servers_.size());
  for (const auto& entry : servers_) out.push_back(entry.source);
  return out;
}

std::shared_ptr<kz::MusicBackend> SourceRouter::byTag(std::string_view tag) const {
  if (tag == ids::kFolders) return local_;
  if (tag == ids::kOpened) return opened_;
  for (const auto& entry : servers_)
    if (entry.tag == tag) return entry.source;
  return nullptr;
}

std::shared_ptr<kz::MusicBackend> SourceRouter::ownerOf(std::string_view id) const {
  auto tag = ids::tagOf(id);
  return tag ? byTag(*tag) : nullptr;
}

Route SourceRouter::route(std::string_view id) const {
  auto tag = ids::tagOf(id);
  auto owner = tag ? byTag(*tag) : nullptr;
  if (!owner) throw NoSourceError("No connected source for " + std::string(id));
  // Tested after the owner, so a made-up artist under an unknown tag is reported as having no
  // connected source.
  if (ids::isMadeUpArtist(id))
    throw NoSourceError(std::string(id) + " is an artist made up from a split, which no source has");
  // A non-null owner means the id had a tag, so `*tag` is valid here.
  return Route{std::move(owner), std::move(*tag), ids::untag(id)};
}

std::vector<SourceEntry> SourceRouter::sources() const {
  auto out = servers_;
  if (local_) out.push_back({std::string(ids::kFolders), local_});
  return out;
}

std::optional<std::string> SourceRouter::tagOfSource(const kz::MusicBackend* source) const {
  // Compares object addresses, so another object for the same server gives no tag.
  for (const auto& entry : sources())
    if (entry.source.get() == source) return entry.tag;
  return std::nullopt;
}

std::string SourceRouter::nameOf(std::string_view tag) const {
  if (tag == ids::kFolders) return "your folders";
  if (tag == ids::kOpened) return "the files you opened";
  for (const auto& entry : servers_)
    if (entry.tag == tag) return entry.source->displayName();
  return "a server";
}

base::OrderedMap<std::string, std::string> SourceRouter::sourceIds() const {
  base::OrderedMap<std::string, std::string> out;
  for (const auto& entry : sources()) out.insert_or_assign(entry.tag, entry.source->sourceId());
  if (opened_) out.insert_or_assign(std::string(ids::kOpened), std::string("opened"));
  return out;
}

std::string SourceRouter::sourceId() const {
  std::string out;
  for (const auto& entry : sources()) {
    if (!out.empty()) out += "+";
    out += entry.source->sourceId();
  }
  return out;
}

std::string SourceRouter::displayName() const {
  if (!servers_.empty()) return servers_.front().source->displayName();
  return local_ ? "Local folders" : "No sources";
}

}  // namespace core
