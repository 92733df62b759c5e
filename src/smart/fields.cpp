/*
 * Gives the smart playlist enums their labels, value kinds and allowed operators by table lookup.
 * The lookups use the enum value itself as the array index and check no range, so each table must
 * follow its enum's declared order. The kind found for a field selects the operators in `opsOf`,
 * and `allows` searches that same list, so the two cannot disagree.
 */
#include "smart/fields.hpp"

#include <algorithm>

namespace smart {

namespace {

struct FieldInfo {
  std::string_view label;
  SmartKind kind;
};

// `SmartField::recordLabel` has the value 10, so "Label" stands at position 10. A new field needs
// its row at its enum position and a larger array size; with the size raised but the row
// forgotten, the last field would get an empty label and the kind `text` without a compile error.
constexpr std::array<FieldInfo, 21> kFields = {{
    {"Artist", SmartKind::text},    {"Composer", SmartKind::text},
    {"Conductor", SmartKind::text}, {"Lyricist", SmartKind::text},
    {"Album", SmartKind::text},     {"Title", SmartKind::text},
    {"Genre", SmartKind::text},     {"Mood", SmartKind::text},
    {"Grouping", SmartKind::text},  {"Release type", SmartKind::text},
    {"Label", SmartKind::text},     {"Comment", SmartKind::text},
    {"Year", SmartKind::number},    {"Original year", SmartKind::number},
    {"BPM", SmartKind::number},     {"Rating", SmartKind::stars},
    {"Plays", SmartKind::number},   {"Last played", SmartKind::date},
    {"Added", SmartKind::date},     {"Length", SmartKind::minutes},
    {"Format", SmartKind::text},
}};

// Lower case, because `SmartRule::describe` puts them inside a sentence: "Year is at least 1990".
constexpr std::array<std::string_view, 9> kOpLabels = {"is",          "is not",     "contains",    "does not contain",
                                                       "is at least", "is at most", "in the last", "not in the last",
                                                       "never"};

constexpr std::array<std::string_view, 9> kSortLabels = {
    "Random",        "Most played", "Most recently played", "Least recently played", "Most recently added",
    "Highest rated", "Artist",      "Newest first",         "Oldest first"};

}  // namespace

std::string_view labelOf(SmartField field) { return kFields[static_cast<std::size_t>(field)].label; }
std::string_view labelOf(SmartOp op) { return kOpLabels[static_cast<std::size_t>(op)]; }
std::string_view labelOf(SmartSort sort) { return kSortLabels[static_cast<std::size_t>(sort)]; }
SmartKind kindOf(SmartField field) { return kFields[static_cast<std::size_t>(field)].kind; }

std::vector<SmartOp> opsOf(SmartField field) {
  switch (kindOf(field)) {
    case SmartKind::text:
      return {SmartOp::equals, SmartOp::notEquals, SmartOp::contains, SmartOp::lacks};
    case SmartKind::number:
    case SmartKind::stars:
    case SmartKind::minutes:
      return {SmartOp::atLeast, SmartOp::atMost, SmartOp::equals};
    case SmartKind::date:
      // `SmartRule::matches` answers `never` from the last play time whatever the field, so no
      // other date field offers it.
      if (field == SmartField::lastPlayed) return {SmartOp::inLast, SmartOp::notInLast, SmartOp::never};
      return {SmartOp::inLast, SmartOp::notInLast};
  }
  return {};
}

bool allows(SmartField field, SmartOp op) {
  const auto ops = opsOf(field);
  return std::ranges::find(ops, op) != ops.end();
}

}  // namespace smart
