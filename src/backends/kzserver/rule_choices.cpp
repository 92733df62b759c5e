/*
 * Turns a KZ Server's JSON answers into the choices for a rule. `ruleChoices` sends at most one
 * request, picked by the kind, and hands the answer with the text to `kzRuleChoicesOf`, which
 * needs no network and picks the reader for that kind. The genre and playlist requests carry no
 * query, so the text is matched here, while search entries are not matched again. A genre without
 * a name or a playlist without a title is skipped, but an entry that is no object fails the whole
 * answer.
 */
#include "backends/kzserver/rule_choices.hpp"

#include <optional>
#include <set>

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "base/text.hpp"

namespace backends::kzserver {
namespace {

using base::Json;

[[noreturn]] void unreadable() { throw remote::FormatError(kKzUnreadable); }

/// The objects of the answer's "items"; fails for another shape.
const Json& itemsOf(const Json& answer) {
  const auto* items = answer.is_object() ? base::json::array(answer, "items") : nullptr;
  if (items == nullptr) unreadable();
  // All items are checked before the first is read, so a bad one fails the answer even where the
  // text would have filtered others out.
  for (const auto& item : *items)
    if (!item.is_object()) unreadable();
  return *items;
}

// Lowers only the name, so the caller must pass a query that is already lowered. An empty query
// holds for every name.
bool holds(const std::string& name, const std::string& lowerQuery) {
  return lowerQuery.empty() || base::text::toLower(name).find(lowerQuery) != std::string::npos;
}

std::vector<KzRuleChoice> genresOf(const Json& answer, const std::string& lowerQuery) {
  std::vector<KzRuleChoice> out;
  for (const auto& item : itemsOf(answer)) {
    const auto name = base::json::str(item, "name");
    if (!name || !holds(*name, lowerQuery)) continue;
    out.push_back({.kind = KzRuleKind::genre, .id = *name, .name = *name});
  }
  return out;
}

std::string tracksText(std::int64_t count) { return count == 1 ? "1 track" : std::to_string(count) + " tracks"; }

std::vector<KzRuleChoice> playlistsOf(const Json& answer, const std::string& lowerQuery) {
  std::vector<KzRuleChoice> out;
  for (const auto& item : itemsOf(answer)) {
    const auto title = base::json::str(item, "title");
    if (!title || !holds(*title, lowerQuery)) continue;
    // Looked up only once the title has matched, so a playlist without an id fails the answer only
    // when it would be offered.
    const auto id = base::json::str(item, "id");
    if (!id) unreadable();
    const auto* count = base::json::find(item, "trackCount");
    // A count that is missing or not an integer leaves the detail empty instead of failing the
    // answer.
    const bool counted = count != nullptr && count->is_number_integer();
    out.push_back({.kind = KzRuleKind::playlist,
                   .id = *id,
                   .name = *title,
                   .detail = counted ? tracksText(*base::json::asInteger(*count)) : std::string()});
  }
  return out;
}

/// The name of an entry's library; none when it has no library object or that names none.
std::optional<std::string> libraryOf(const Json& entry) {
  const auto* library = base::json::object(entry, "library");
  if (library == nullptr) return std::nullopt;
  const auto* name = base::json::find(*library, "name");
  if (name == nullptr || name->is_null()) return std::nullopt;
  if (!name->is_string()) unreadable();
  return name->get<std::string>();
}

/// A text member, or none when it is absent or not a text.
std::optional<std::string> partOf(const Json& entry, std::string_view key) {
  auto text = base::json::str(entry, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::vector<KzRuleChoice> foundOf(KzRuleKind kind, const Json& answer) {
  if (!answer.is_object()) unreadable();
  const auto key = kind == KzRuleKind::artist ? "artists" : kind == KzRuleKind::album ? "albums" : "tracks";
  const auto* list = base::json::find(answer, key);
  // A missing or null list means that nothing was found; any other value that is not an array
  // fails.
  if (list == nullptr || list->is_null()) return {};
  if (!list->is_array()) unreadable();
  // Gathered in a pass of its own, since the detail of each entry depends on all of them. No
  // library name counts as a value too: one entry from "Home" and one without a library make two,
  // so "Home" is shown.
  std::set<std::optional<std::string>> libraries;
  for (const auto& entry : *list) {
    if (!entry.is_object()) unreadable();
    libraries.insert(libraryOf(entry));
  }
  std::vector<KzRuleChoice> out;
  for (const auto& entry : *list) {
    const auto id = base::json::str(entry, "id");
    if (!id) unreadable();
    const auto* title = base::json::find(entry, "title");
    // `name` stands in for a missing or null `title`. An entry with neither is kept with an empty
    // name.
    if (title == nullptr || title->is_null()) title = base::json::find(entry, "name");
    if (title != nullptr && !title->is_null() && !title->is_string()) unreadable();
    std::vector<std::string> parts;
    auto add = [&](std::optional<std::string> part) {
      if (part && !part->empty()) parts.push_back(std::move(*part));
    };
    if (kind != KzRuleKind::artist) add(partOf(entry, "artistName"));
    if (kind == KzRuleKind::track) add(partOf(entry, "albumTitle"));
    // A track by "A" on album "B" in library "C" reads "A · B · C"; with a single library in the
    // answer it reads "A · B".
    if (libraries.size() > 1) add(libraryOf(entry));
    out.push_back({.kind = kind,
                   .id = *id,
                   .name = title != nullptr && title->is_string() ? title->get<std::string>() : std::string(),
                   .detail = base::text::join(parts, " \u00b7 ")});
  }
  return out;
}

}  // namespace

std::vector<KzRuleChoice> kzRuleChoicesOf(KzRuleKind kind, std::string_view text, const Json& answer) {
  const auto lowerQuery = base::text::toLower(base::text::trimmed(text));
  switch (kind) {
    case KzRuleKind::genre:
      return genresOf(answer, lowerQuery);
    case KzRuleKind::playlist:
      return playlistsOf(answer, lowerQuery);
    default:
      return foundOf(kind, answer);
  }
}

base::Task<std::vector<KzRuleChoice>> KzServerBackend::ruleChoices(KzRuleKind kind, std::string text) {
  // `text` is taken by value, so it lives in the coroutine's frame and can still be used for the
  // matching after the await.
  const auto query = base::text::trimmed(text);
  Json answer;
  if (kind == KzRuleKind::genre) {
    answer = co_await requests_->getJson("genres");
  } else if (kind == KzRuleKind::playlist) {
    answer = co_await requests_->getJson("playlists");
  } else {
    // An empty search asks the server nothing, whereas empty text for genres or playlists leaves
    // their lists unfiltered.
    if (query.empty()) co_return std::vector<KzRuleChoice>{};
    answer = co_await requests_->getJson("search", {{"q", query}, {"limit", std::to_string(kKzRuleSearchLimit)}});
  }
  co_return kzRuleChoicesOf(kind, text, answer);
}

}  // namespace backends::kzserver
