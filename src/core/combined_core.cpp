/*
 * Looks up kept values, records change marks and builds the artist aliases. A tag is first
 * resolved through the router to a source id, under which the store files its entries. Aliases are
 * cached until the sources or the store change.
 */
#include "core/combined_core.hpp"

#include "core/combined_ids.hpp"

namespace core {

std::optional<Kept> CombinedCore::kept(const std::string& tag, kz::ItemKind kind, const std::string& rawId) const {
  if (!keeping() || tag == ids::kOpened) return std::nullopt;
  auto source = router.byTag(tag);
  if (!source) return std::nullopt;
  auto sourceId = source->sourceId();
  if (sourceId.empty()) return std::nullopt;
  return tagStore->kept(sourceId, kind, rawId);
}

std::string CombinedCore::sourceIdOf(const std::string& tag) const {
  auto source = router.byTag(tag);
  return source ? source->sourceId() : std::string();
}

void CombinedCore::markDirty(const std::string& tag, kz::ItemKind kind, const std::vector<std::string>& rawIds) {
  // Marking an item again raises its number above every earlier mark.
  for (const auto& raw : rawIds) dirty[{kind, itemKey(tag, raw)}] = ++dirtyCount;
  hidden.clear();
}

bool CombinedCore::isOff(const std::string& tag, const std::string& libraryId) const {
  return librariesOff.contains(ids::tag(tag, libraryId));
}

const std::map<std::string, std::string>& CombinedCore::aliases() const {
  static const std::map<std::string, std::string> none;
  // Must precede the keeping() test: a copy made by namesOnly has no store and would otherwise
  // lose its names.
  if (fixedAliases_) return *fixedAliases_;
  if (!keeping()) return none;
  if (aliases_ && aliases_->sources == router.generation() && aliases_->version == tagStore->version())
    return aliases_->names;
  Aliases built{router.generation(), tagStore->version(), {}};
  for (const auto& entry : router.serverEntries()) {
    for (const auto& [itemId, kept] : tagStore->itemsOf(entry.source->sourceId(), kz::ItemKind::artist)) {
      if (!itemId.starts_with(ids::kMadeUp)) continue;
      if (auto title = kept.nonBlank(kz::MetadataField::title))
        built.names.emplace(ids::tag(entry.tag, itemId), *title);
    }
  }
  // Replaces the cached map in place, so a reference returned earlier must not be held across a
  // change of store or sources.
  aliases_ = std::move(built);
  return aliases_->names;
}

std::shared_ptr<const CombinedCore> CombinedCore::namesOnly() const {
  auto copy = std::make_shared<CombinedCore>();
  copy->libraryNames = libraryNames;
  copy->splits = splits;
  copy->fixedAliases_ = aliases();
  return copy;
}

std::string itemKey(const std::string& tag, const std::string& rawId) {
  std::string key = tag;
  // The NUL keeps pairs apart: without it, s1 with 23 and s12 with 3 would both give s123.
  key.push_back('\0');
  return key + rawId;
}

}  // namespace core
