/*
 * Replaces split artists by their parts in references, credits and artist lists, and lays changed
 * names over references, credits and display lines. A split is found in core.splits by artist id;
 * a reference without an id is looked up by one made from the library id and its name, so lookups
 * and new parts must build that id the same way. With no splits, the functions that apply them
 * return their input unchanged. For renames, shownAs collects pairs of old and new name, which
 * lineShown then writes into the display line.
 */
#include "core/made_up_artists.hpp"

#include <set>

#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "kz_core/names.hpp"

namespace core {

std::vector<kz::ArtistRef> splitRefs(const kz::ArtistSplit& split) {
  std::vector<kz::ArtistRef> refs;
  refs.reserve(split.names.size());
  for (const auto& part : split.names)
    refs.push_back({part.name, part.id ? part.id : std::optional(ids::madeUpArtistId(split.libraryId, part.name))});
  return refs;
}

const kz::ArtistSplit* splitOf(const CombinedCore& core, const kz::ArtistRef& ref, const std::string& libraryId) {
  const auto key = ref.id ? *ref.id : ids::madeUpArtistId(libraryId, ref.name);
  auto found = core.splits.find(key);
  return found == core.splits.end() ? nullptr : &found->second;
}

// When no reference is split, the list is returned as it is, duplicates included. Otherwise the
// first of equal artists wins, compared by id or, lacking one, by lower-cased name: if "A & B" is
// split into A and B, and B with the same id follows, the result is A, B. Parts are not split
// again.
std::vector<kz::ArtistRef> apart(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                 const std::string& libraryId) {
  if (core.splits.empty()) return refs;
  bool any = false;
  for (const auto& ref : refs) any = any || splitOf(core, ref, libraryId);
  if (!any) return refs;
  std::vector<kz::ArtistRef> out;
  std::set<std::string> keys;
  auto add = [&](const kz::ArtistRef& ref) {
    if (keys.insert(ref.id ? *ref.id : base::text::toLower(ref.name)).second) out.push_back(ref);
  };
  for (const auto& ref : refs) {
    if (const auto* split = splitOf(core, ref, libraryId)) {
      for (const auto& part : splitRefs(*split)) add(part);
    } else {
      add(ref);
    }
  }
  return out;
}

std::vector<kz::ArtistRef> albumArtistsApart(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                             const std::optional<std::string>& artistId, const std::string& libraryId) {
  // The artist id counts only for an album without references; otherwise the references alone
  // decide.
  if (refs.empty() && artistId) {
    auto found = core.splits.find(*artistId);
    if (found != core.splits.end()) return splitRefs(found->second);
  }
  return apart(core, refs, libraryId);
}

std::vector<kz::ArtistRef> trackArtistsApart(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                             const std::optional<std::string>& artistId, const std::string& artistName,
                                             const std::string& libraryId) {
  if (!refs.empty()) return apart(core, refs, libraryId);
  if (core.splits.empty()) return refs;
  if (artistId) {
    auto found = core.splits.find(*artistId);
    // The names must match because the line can say more than the id: "A & B feat. C" under the id
    // of a split "A & B" would lose C if the parts replaced it.
    if (found != core.splits.end() && ids::sameName(found->second.name, artistName)) return splitRefs(found->second);
  }
  auto made = core.splits.find(ids::madeUpArtistId(libraryId, artistName));
  if (made != core.splits.end()) return splitRefs(made->second);
  return refs;
}

std::vector<kz::Credit> creditsApart(const CombinedCore& core, const std::vector<kz::Credit>& credits,
                                     const std::string& libraryId) {
  if (core.splits.empty()) return credits;
  bool any = false;
  for (const auto& credit : credits) any = any || splitOf(core, {credit.name, credit.id}, libraryId);
  if (!any) return credits;
  std::vector<kz::Credit> out;
  // Role and instrument count when telling duplicates: if composer "A & B" is split and composer B
  // follows, B is listed once, but B in another role stays.
  std::set<std::tuple<kz::CreditRole, std::optional<std::string>, std::string>> seen;
  for (const auto& credit : credits) {
    std::vector<kz::ArtistRef> parts;
    if (const auto* split = splitOf(core, {credit.name, credit.id}, libraryId)) {
      parts = splitRefs(*split);
    } else {
      parts = {{credit.name, credit.id}};
    }
    for (const auto& part : parts) {
      if (!seen.insert({credit.role, credit.instrument, base::text::toLower(part.name)}).second) continue;
      // Made-up ids are taken off, for unsplit credits in the list too, so that such a credit is
      // told by its name alone.
      auto id = part.id && !ids::isMadeUpArtist(*part.id) ? part.id : std::nullopt;
      out.push_back({credit.role, part.name, id, credit.instrument});
    }
  }
  return out;
}

std::vector<const kz::ArtistSplit*> splitsNaming(const CombinedCore& core, const std::string& artistId) {
  std::vector<const kz::ArtistSplit*> out;
  for (const auto& [key, split] : core.splits) {
    for (const auto& ref : splitRefs(split)) {
      if (ref.id == artistId) {
        out.push_back(&split);
        break;
      }
    }
  }
  return out;
}

std::optional<std::string> splitSpelling(const CombinedCore& core, const std::string& madeUpId) {
  // A made-up id is not turned back into a name: the id of each part is made anew and compared,
  // and the first match in the order of core.splits gives the spelling. Parts with their own id
  // are passed over.
  for (const auto& [key, split] : core.splits)
    for (const auto& part : split.names)
      if (!part.id && ids::madeUpArtistId(split.libraryId, part.name) == madeUpId)
        return std::string(base::text::trim(part.name));
  return std::nullopt;
}

NamedRefs namedRefs(const std::vector<std::string>& names, const std::string& line,
                    const std::vector<kz::ArtistRef>& refs) {
  std::vector<kz::ArtistRef> out;
  for (const auto& name : names) {
    std::optional<std::string> id;
    for (const auto& ref : refs) {
      if (ids::keyOf(ref.name) == base::text::toLower(name)) {
        id = ref.id;
        break;
      }
    }
    out.push_back({name, id});
  }
  // The names must not be empty, as front() is read here, and the id has to be taken before out is
  // moved. For names A and B and a reference A with id 1, the result has id 1 and the references A
  // with 1 and B without id; for A alone, refs stays empty.
  NamedRefs named{out.front().id, kz::artistLine(names, line), {}};
  if (names.size() >= 2) named.refs = std::move(out);
  return named;
}

// Take credits a1, b1, c1, b2, where the letter is the role, and the names b2 and d for a role b
// that is not composer: the result is a1, b2, d, c1, with b2 copied from its old credit. An empty
// list of names removes the role.
std::vector<kz::Credit> withRole(const std::vector<kz::Credit>& credits, kz::CreditRole role,
                                 const std::vector<std::string>& names) {
  std::vector<kz::Credit> fresh;
  for (const auto& name : names) {
    auto same = std::find_if(credits.begin(), credits.end(), [&](const kz::Credit& c) {
      return c.role == role && ids::keyOf(c.name) == base::text::toLower(name);
    });
    fresh.push_back(same != credits.end() ? *same : kz::Credit{role, name, std::nullopt, std::nullopt});
  }
  std::vector<kz::Credit> out;
  if (role == kz::CreditRole::composer) {
    out = fresh;
    for (const auto& credit : credits)
      if (credit.role != role) out.push_back(credit);
    return out;
  }
  auto first = std::find_if(credits.begin(), credits.end(), [&](const kz::Credit& c) { return c.role == role; });
  if (first == credits.end()) {
    out = credits;
    out.insert(out.end(), fresh.begin(), fresh.end());
    return out;
  }
  out.assign(credits.begin(), first);
  out.insert(out.end(), fresh.begin(), fresh.end());
  for (auto at = first; at != credits.end(); ++at)
    if (at->role != role) out.push_back(*at);
  return out;
}

std::vector<kz::ArtistRef> shownAs(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                   const std::string& libraryId,
                                   std::vector<std::pair<std::string, std::string>>& replaced) {
  const auto& aliases = core.aliases();
  if (aliases.empty()) return refs;
  std::vector<kz::ArtistRef> out;
  for (const auto& ref : refs) {
    auto alias = aliases.find(ref.id ? *ref.id : ids::madeUpArtistId(libraryId, ref.name));
    // An alias equal to the current name is not recorded, so lineShown has nothing to do for it.
    // The id is kept, so the renamed reference still leads to the same artist.
    if (alias != aliases.end() && alias->second != ref.name) {
      replaced.emplace_back(ref.name, alias->second);
      out.push_back({alias->second, ref.id});
    } else {
      out.push_back(ref);
    }
  }
  return out;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isSeparator(char c) { return c == ';' || c == ',' || c == '/' || c == '+' || c == '&'; }

bool isJoiningWord(std::string_view word) {
  const auto lower = base::text::asciiLower(word);
  return lower == "feat" || lower == "feat." || lower == "ft" || lower == "ft." || lower == "featuring" ||
         lower == "with" || lower == "x" || lower == "and";
}

/// Whether the text before a name lets it stand as a whole name.
bool standsAfter(std::string_view before) {
  if (before.empty()) return true;
  auto trimmed = before;
  while (!trimmed.empty() && isSpace(trimmed.back())) trimmed.remove_suffix(1);
  if (!trimmed.empty() && isSeparator(trimmed.back())) return true;
  // Neither a space nor a separator comes before, so the match begins inside a word, like "ann" in
  // "Joann".
  if (trimmed.size() == before.size()) return false;
  const auto start = trimmed.find_last_of(" \t\n\r");
  // A joining word needs text before it: in "A feat. B" the word before B is "feat." and B stands,
  // but in "The Band" nothing comes before "The", so "Band" does not.
  if (start == std::string_view::npos) return false;
  return isJoiningWord(trimmed.substr(start + 1));
}

/// Whether the text after a name lets it stand as a whole name.
bool standsBefore(std::string_view after) {
  if (after.empty()) return true;
  auto rest = after;
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  if (rest.size() == after.size()) return false;
  if (!rest.empty() && isSeparator(rest.front())) return true;
  const auto end = rest.find_first_of(" \t\n\r");
  return end != std::string_view::npos && isJoiningWord(rest.substr(0, end));
}

}  // namespace

std::string lineShown(std::string line, const std::vector<std::pair<std::string, std::string>>& replaced) {
  for (const auto& [old, alias] : replaced) {
    if (old.empty()) continue;
    const auto needle = base::text::asciiLower(old);
    std::size_t from = 0;
    while (true) {
      // Positions found in the lower-cased copy are used on the line itself, which works because
      // lower-casing ASCII letters keeps every byte in its place.
      const auto at = base::text::asciiLower(line).find(needle, from);
      if (at == std::string::npos) break;
      const std::string_view view(line);
      if (standsAfter(view.substr(0, at)) && standsBefore(view.substr(at + old.size()))) {
        line.replace(at, old.size(), alias);
        // The search goes on after the new text: with "Bob" renamed to "Bob & Co", starting again
        // at the same place would match the alias without end.
        from = at + alias.size();
      } else {
        from = at + 1;
      }
    }
  }
  return line;
}

std::string sortOf(const std::optional<Kept>& kept, const std::string& sortName, const std::string& name,
                   bool nameChanged) {
  if (kept && kept->has(kz::MetadataField::sortTitle))
    return kept->nonBlank(kz::MetadataField::sortTitle).value_or(name);
  return nameChanged ? name : sortName;
}

kz::ArtistList separate(CombinedCore& core, const kz::ArtistList& artists, bool credited, bool madeUp,
                        const std::optional<std::string>& query) {
  if (core.splits.empty()) return artists;
  const auto q = query ? std::optional(ids::keyOf(*query)) : std::nullopt;
  std::vector<kz::Artist> kept;
  std::vector<kz::Artist> added;
  std::set<std::string> addedIds;
  for (const auto& artist : artists) {
    auto split = core.splits.find(artist->id);
    if (split == core.splits.end()) {
      kept.push_back(artist);
      continue;
    }
    if (!madeUp) continue;
    for (const auto& part : split->second.names) {
      if (part.id && !credited) continue;
      // The whole artist may have matched the query through one part only: when "A & B" is found
      // for "b", A is left out and B is added.
      if (q && ids::keyOf(part.name).find(*q) == std::string::npos) continue;
      if (!part.id) {
        const auto id = ids::madeUpArtistId(split->second.libraryId, part.name);
        if (addedIds.insert(id).second) added.push_back(madeArtist(core, part.name, artist->library));
      } else if (addedIds.insert(*part.id).second) {
        added.push_back(
            kz::Artist({.id = *part.id, .name = part.name, .sortName = part.name, .library = artist->library}));
      }
    }
  }
  std::set<std::string> present;
  for (const auto& artist : kept) present.insert(artist->id);
  // Parts follow the kept artists, and a part that the list already holds under its id is not
  // added a second time.
  for (const auto& artist : added)
    if (!present.contains(artist->id)) kept.push_back(artist);
  return kept;
}

}  // namespace core
