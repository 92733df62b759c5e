// What the people screen lists, apart from how it draws it: one row for each account and for each code not yet
// used, sorted by when they came or by name, and the words of the heading and of each row.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backends/kzserver/people.hpp"

namespace ui::kzserver {

struct KzPeopleRow {
  std::variant<backends::kzserver::KzUser, backends::kzserver::KzInvite> item;
  backends::kzserver::KzTime time;
  std::optional<std::string> name;

  const backends::kzserver::KzUser* user() const { return std::get_if<backends::kzserver::KzUser>(&item); }
  const backends::kzserver::KzInvite* invite() const { return std::get_if<backends::kzserver::KzInvite>(&item); }
  const std::string& id() const;
};

/// The codes not yet used (run-out ones too), in the server's order.
std::vector<backends::kzserver::KzInvite> kzOpenCodes(const std::vector<backends::kzserver::KzInvite>& invites);

/// For each account a code made, the name the code was made for; a later code wins.
std::map<std::string, std::string> kzCodeNames(const std::vector<backends::kzserver::KzInvite>& invites);

/// Every account, then every open code, sorted: newest first, or by lower-cased name with nameless rows last and
/// ties newest first. An account without a joined time counts as joined at the start of 1970, local time.
std::vector<KzPeopleRow> kzPeopleRows(const std::vector<backends::kzserver::KzUser>& users,
                                      const std::vector<backends::kzserver::KzInvite>& invites, bool byName);

/// "1 person", "3 people · 1 code", "2 people · 2 codes".
std::string kzPeopleCounts(std::size_t people, std::size_t codes);

/// The second line of an account's row: "Owner", or when it joined, the code's name and a reset code's end.
std::string kzUserLine(const backends::kzserver::KzUser& user, const std::optional<std::string>& codeName,
                       backends::kzserver::KzTime now);

/// A code's title: the name it was made for, else "Code made " and its day.
std::string kzInviteTitle(const backends::kzserver::KzInvite& invite);
/// "Code · ran out …", "Code · not used · never runs out" or "Code · not used · works until …".
std::string kzInviteLine(const backends::kzserver::KzInvite& invite, backends::kzserver::KzTime now);

}  // namespace ui::kzserver
