/*
 * Splits an album's track list into discs and classical works, and builds the texts shown for
 * them. `discGroups` and `workGroups` follow the list in the order given and return index ranges,
 * so a result holds only for that same list and order. They share the rule for a missing disc
 * number, and a work does not run across discs. `titleInWork` and `workLine` both rely on
 * `movementLabel`, which numbers movements through `romanNumeral`.
 */
#include "kz_core/works.hpp"

#include <array>
#include <set>

#include <fmt/format.h>
#include <glib.h>

#include "base/text.hpp"

namespace kz {
namespace {

int discOf(const Track& track) { return track->discNumber.value_or(1); }

using base::text::trimmedOrNone;

/// The number of bytes of `text` that match `prefix` character by character ignoring case, or none.
std::optional<std::size_t> caseInsensitivePrefix(std::string_view text, std::string_view prefix) {
  // Each text has its own byte position, because characters equal apart from case can differ in
  // length: the Kelvin sign takes three bytes in UTF-8, the letter k it lowers to takes one.
  // `decodeAt` moves the position on, which is what ends the loop.
  std::size_t t = 0, p = 0;
  while (p < prefix.size()) {
    if (t >= text.size()) return std::nullopt;
    const char32_t a = base::text::decodeAt(text, t);
    const char32_t b = base::text::decodeAt(prefix, p);
    if (g_unichar_tolower(gunichar(a)) != g_unichar_tolower(gunichar(b))) return std::nullopt;
  }
  // Counted in bytes of `text`, not of `prefix`, so the caller can cut the title with it.
  return t;
}

std::optional<std::string> titleWork(const Track& track) {
  const auto& title = track->title;
  // The last separator counts, so "Suite: Part 1: Allegro" gives "Suite: Part 1".
  const auto at = title.rfind(": ");
  if (at == std::string::npos || at == 0) return std::nullopt;
  return trimmedOrNone(title.substr(0, at));
}

}  // namespace

std::string DiscGroup::label() const {
  return subtitle ? fmt::format("Disc {} · {}", disc, *subtitle) : fmt::format("Disc {}", disc);
}

std::vector<DiscGroup> discGroups(std::span<const Track> tracks) {
  std::vector<DiscGroup> groups;
  std::set<int> seen;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const int disc = discOf(tracks[i]);
    if (groups.empty() || groups.back().disc != disc) {
      // Disc numbers 1, 1, 2 give the ranges [0, 2) and [2, 3). With 1, 1, 2, 1 the fourth track
      // finds disc 1 already seen, and the whole grouping is given up.
      if (!seen.insert(disc).second) return {};
      groups.push_back({.disc = disc, .first = i, .end = i});
    }
    auto& group = groups.back();
    group.end = i + 1;
    if (!group.subtitle) group.subtitle = trimmedOrNone(tracks[i]->discSubtitle);
  }
  if (groups.size() < 2 && (groups.empty() || !groups.front().subtitle)) return {};
  return groups;
}

std::vector<WorkGroup> workGroups(std::span<const Track> tracks) {
  // One work tag anywhere switches the whole list to tags; titles are then not consulted, and
  // untagged tracks stay outside the groups.
  bool tagged = false;
  for (const auto& track : tracks) tagged = tagged || trimmedOrNone(track->work).has_value();
  std::vector<std::optional<std::string>> keys;
  keys.reserve(tracks.size());
  for (const auto& track : tracks) keys.push_back(tagged ? trimmedOrNone(track->work) : titleWork(track));

  std::vector<WorkGroup> groups;
  // `end` is at least one past `first`, so the loop moves on even over tracks without a work.
  for (std::size_t first = 0; first < tracks.size();) {
    std::size_t end = first + 1;
    while (end < tracks.size() && keys[first] && keys[end] == keys[first] &&
           discOf(tracks[end]) == discOf(tracks[first]))
      ++end;
    if (keys[first] && end - first >= 2) groups.push_back({*keys[first], first, end});
    first = end;
  }
  return groups;
}

std::string romanNumeral(int number) {
  if (number < 1 || number > 3999) return std::to_string(number);
  // The values must fall in this order, with pairs such as CM and IV in their places, because the
  // loop below takes the largest that still fits. 1994 gives M, CM, XC and IV, leaving 994, 94, 4
  // and 0.
  static constexpr std::array<std::pair<int, std::string_view>, 13> kNumerals = {{{1000, "M"},
                                                                                  {900, "CM"},
                                                                                  {500, "D"},
                                                                                  {400, "CD"},
                                                                                  {100, "C"},
                                                                                  {90, "XC"},
                                                                                  {50, "L"},
                                                                                  {40, "XL"},
                                                                                  {10, "X"},
                                                                                  {9, "IX"},
                                                                                  {5, "V"},
                                                                                  {4, "IV"},
                                                                                  {1, "I"}}};
  std::string out;
  for (const auto& [value, letters] : kNumerals)
    while (number >= value) {
      out += letters;
      number -= value;
    }
  return out;
}

std::optional<std::string> movementLabel(const Track& track) {
  auto name = trimmedOrNone(track->movementName);
  if (!name) return std::nullopt;
  if (!track->movementNumber) return name;
  return fmt::format("{}. {}", romanNumeral(*track->movementNumber), *name);
}

std::string titleInWork(const Track& track, std::string_view work) {
  const auto& title = track->title;
  if (!work.empty()) {
    if (auto matched = caseInsensitivePrefix(title, work)) {
      // A view into the track's own title, so the part that is kept is copied on return.
      std::string_view rest = std::string_view(title).substr(*matched);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      // The colon has to come next, which stops the work "Symphony No. 5" from claiming the title
      // "Symphony No. 50: Finale", where the rest begins with 0.
      if (!rest.empty() && rest.front() == ':') {
        rest = base::text::trim(rest.substr(1));
        if (!rest.empty()) return std::string(rest);
      }
    }
  }
  // Also reached when nothing but blanks follows the colon, so "Suite:" is shown whole unless the
  // movement has a name.
  if (auto label = movementLabel(track)) return *label;
  return title;
}

std::optional<std::string> workLine(const Track& track) {
  auto work = trimmedOrNone(track->work);
  auto movement = movementLabel(track);
  if (work && movement) return fmt::format("{} · {}", *work, *movement);
  if (work) return work;
  return movement;
}

}  // namespace kz
