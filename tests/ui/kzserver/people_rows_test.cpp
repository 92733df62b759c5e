// The people screen's list apart from its drawing: which rows it holds, how they sort and what each says.
#include "ui/kzserver/people_rows.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace ui::kzserver {
namespace {

using backends::kzserver::KzInvite;
using backends::kzserver::KzTime;
using backends::kzserver::KzUser;

// Takes noon in the machine's own time zone, so a date printed in local time is the day asked for
// wherever the tests run. The GLib object belongs to this function and is released once its
// seconds are read. The arguments must form a real date, because GLib gives null for one that does
// not exist.
KzTime day(int year, int month, int dayOfMonth) {
  GDateTime* local = g_date_time_new_local(year, month, dayOfMonth, 12, 0, 0);
  const KzTime time(std::chrono::seconds(g_date_time_to_unix(local)));
  g_date_time_unref(local);
  return time;
}

std::vector<std::string> idsOf(const std::vector<KzPeopleRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.id());
  return out;
}

TEST(KzPeopleRows, SortByDateOrNameWithNamelessCodesLastAndTiesNewestFirst) {
  const std::vector<KzUser> users = {{.id = "ann", .name = "Ann", .owner = true, .joined = day(2024, 1, 1)},
                                     {.id = "bo", .name = "bo", .joined = day(2025, 2, 1)},
                                     {.id = "nobody", .name = "Zed"}};
  const std::vector<KzInvite> invites = {
      {.id = "for-bo", .forName = "Bo", .made = day(2025, 1, 1)},
      {.id = "blank-old", .made = day(2025, 3, 1)},
      {.id = "blank-new", .made = day(2025, 4, 1)},
      {.id = "used", .forName = "Al", .made = day(2025, 5, 1), .used = day(2025, 5, 2), .userId = "bo"}};
  // By date the newest comes first: April, March, 1 February when bo joined, 1 January when for-bo
  // was made, then Ann from 2024. The person without a join date goes last, and the code marked
  // used has no row.
  EXPECT_EQ(idsOf(kzPeopleRows(users, invites, false)),
            (std::vector<std::string>{"blank-new", "blank-old", "bo", "for-bo", "ann", "nobody"}));
  // "Bo" and "bo" compare equal and fall back to newest first; nameless codes go last, newest first.
  EXPECT_EQ(idsOf(kzPeopleRows(users, invites, true)),
            (std::vector<std::string>{"ann", "bo", "for-bo", "nobody", "blank-new", "blank-old"}));
  // The used code alone gives an entry, keyed by the user who took it and holding the name it was
  // made for.
  EXPECT_EQ(kzCodeNames(invites), (std::map<std::string, std::string>{{"bo", "Al"}}));
}

TEST(KzPeopleRows, HeadingCountsPeopleAndOpenCodes) {
  // With no open codes the second half is left out, and each count picks its own singular or
  // plural.
  EXPECT_EQ(kzPeopleCounts(1, 0), "1 person");
  EXPECT_EQ(kzPeopleCounts(3, 1), "3 people \u00b7 1 code");
  EXPECT_EQ(kzPeopleCounts(2, 2), "2 people \u00b7 2 codes");
}

TEST(KzPeopleRows, EachRowSaysWhenAndHow) {
  // A fixed present puts the deadlines on both sides: 11 and 20 March are still ahead, 8 and 9
  // March have passed.
  const auto now = day(2025, 3, 10);
  const struct {
    KzUser user;
    std::optional<std::string> codeName;
    // Being the owner replaces both the join date and the code's name. A code name that differs
    // from the person's in case alone goes unsaid, while Bobby is told. Cy has no join date, and
    // the reset code that ended on 9 March is left out.
    const char* line = nullptr;
  } people[] = {
      {{.name = "Ann", .owner = true, .joined = day(2024, 1, 1)}, "Anne", "Owner"},
      {{.name = "Bo", .joined = day(2025, 3, 7)}, "bo", "Joined 7 Mar 2025"},
      {{.name = "Bo", .joined = day(2025, 3, 7), .resetUntil = day(2025, 3, 11)},
       "Bobby",
       "Joined 7 Mar 2025 \u00b7 code made for Bobby \u00b7 reset code until 11 Mar 2025"},
      {{.name = "Cy", .resetUntil = day(2025, 3, 9)}, std::nullopt, "Joined with a code"},
  };
  for (const auto& c : people) EXPECT_EQ(kzUserLine(c.user, c.codeName, now), c.line);

  const struct {
    KzInvite invite;
    const char* title = nullptr;
    // A code without a name takes the day it was made as its title, and its line depends on
    // whether the expiry is absent, ahead or past.
    const char* line = nullptr;
  } codes[] = {
      {{.forName = "Di", .made = day(2025, 3, 1)}, "Di", "Code \u00b7 not used \u00b7 never runs out"},
      {{.made = day(2025, 3, 1), .expires = day(2025, 3, 20)},
       "Code made 1 Mar 2025",
       "Code \u00b7 not used \u00b7 works until 20 Mar 2025"},
      {{.made = day(2025, 3, 1), .expires = day(2025, 3, 8)}, "Code made 1 Mar 2025", "Code \u00b7 ran out 8 Mar 2025"},
  };
  for (const auto& c : codes) {
    EXPECT_EQ(kzInviteTitle(c.invite), c.title);
    EXPECT_EQ(kzInviteLine(c.invite, now), c.line);
  }
}

}  // namespace
}  // namespace ui::kzserver
