/*
 * Turns the server's accounts and codes into sorted rows and the words drawn for them.
 * kzPeopleRows filters the codes through kzOpenCodes, gives each row a time and an optional name
 * to sort by, then orders the rows through a list of indexes. Nothing here keeps state, and the
 * lines that depend on the current time take it from the caller.
 */
#include "ui/kzserver/people_rows.hpp"

#include <algorithm>

#include <glib.h>

#include "base/text.hpp"

namespace ui::kzserver {

using backends::kzserver::kzDay;
using backends::kzserver::KzInvite;
using backends::kzserver::KzTime;
using backends::kzserver::KzUser;

namespace {

// The result can be negative: where local time ran an hour ahead of UTC it is -3600.
KzTime startOf1970Here() {
  GDateTime* local = g_date_time_new_local(1970, 1, 1, 0, 0, 0);
  const auto seconds = g_date_time_to_unix(local);
  g_date_time_unref(local);
  return KzTime(std::chrono::seconds(seconds));
}

}  // namespace

// A row holds one of two kinds, so when user() is null invite() is not. The reference points into
// the row and must not outlive it.
const std::string& KzPeopleRow::id() const {
  if (const auto* account = user()) return account->id;
  return invite()->id;
}

std::vector<KzInvite> kzOpenCodes(const std::vector<KzInvite>& invites) {
  std::vector<KzInvite> open;
  for (const auto& invite : invites)
    if (!invite.used) open.push_back(invite);
  return open;
}

// A later code without forName leaves the name an earlier one gave.
std::map<std::string, std::string> kzCodeNames(const std::vector<KzInvite>& invites) {
  std::map<std::string, std::string> names;
  for (const auto& invite : invites)
    if (invite.userId && invite.forName) names[*invite.userId] = *invite.forName;
  return names;
}

std::vector<KzPeopleRow> kzPeopleRows(const std::vector<KzUser>& users, const std::vector<KzInvite>& invites,
                                      bool byName) {
  std::vector<KzPeopleRow> rows;
  const auto open = kzOpenCodes(invites);
  rows.reserve(users.size() + open.size());
  const auto longAgo = startOf1970Here();
  for (const auto& user : users) rows.push_back({user, user.joined.value_or(longAgo), user.name});
  for (const auto& invite : open) rows.push_back({invite, invite.made, invite.forName});
  // Rows that compare equal keep the order they came in: accounts first, each in the server's order.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Accounts always have a name, so nameless rows are codes. The final test on the index leaves no
  // ties, which gives a fixed order although std::sort is not stable.
  std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    const auto& a = rows[left];
    const auto& b = rows[right];
    if (byName && a.name.has_value() != b.name.has_value()) return a.name.has_value();
    if (byName && a.name) {
      const int by = base::text::compareUtf16(base::text::toLower(*a.name), base::text::toLower(*b.name));
      if (by != 0) return by < 0;
    }
    if (a.time != b.time) return a.time > b.time;
    return left < right;
  });
  std::vector<KzPeopleRow> sorted;
  sorted.reserve(rows.size());
  // Rows are moved only after sorting, because the comparison reads them. Each index occurs once
  // in order, so no row is moved twice.
  for (const auto i : order) sorted.push_back(std::move(rows[i]));
  return sorted;
}

std::string kzPeopleCounts(std::size_t people, std::size_t codes) {
  std::string text = people == 1 ? "1 person" : std::to_string(people) + " people";
  if (codes == 1) text += " \u00b7 1 code";
  if (codes > 1) text += " \u00b7 " + std::to_string(codes) + " codes";
  return text;
}

std::string kzUserLine(const KzUser& user, const std::optional<std::string>& codeName, KzTime now) {
  if (user.owner) return "Owner";
  std::string line = user.joined ? "Joined " + kzDay(*user.joined) : "Joined with a code";
  // A code made for "anna" adds nothing to the line of the account "Anna".
  if (codeName && base::text::toLower(*codeName) != base::text::toLower(user.name))
    line += " \u00b7 code made for " + *codeName;
  if (user.resetUntil && *user.resetUntil > now) line += " \u00b7 reset code until " + kzDay(*user.resetUntil);
  return line;
}

std::string kzInviteTitle(const KzInvite& invite) {
  return invite.forName ? *invite.forName : "Code made " + kzDay(invite.made);
}

std::string kzInviteLine(const KzInvite& invite, KzTime now) {
  // Tested first, so the lines below deal only with codes that still work. Reading expires here
  // relies on expiredAt being true only when it is set.
  if (invite.expiredAt(now)) return "Code \u00b7 ran out " + kzDay(*invite.expires);
  if (!invite.expires) return "Code \u00b7 not used \u00b7 never runs out";
  return "Code \u00b7 not used \u00b7 works until " + kzDay(*invite.expires);
}

}  // namespace ui::kzserver
