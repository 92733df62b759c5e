/*
 * Turns the administration answers into typed values and formats times and code durations for the
 * screens. Each `fromJson` first insists on an object, then reads its fields through the helpers
 * here: the required ones throw a `FormatError` with the same message, the optional ones give
 * none. Times all go through `kzTimeOf`, which keeps them within the clock's range.
 */
#include "backends/kzserver/people.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"

namespace backends::kzserver {
namespace {

using remote::FormatError;

void checkObject(const base::Json& value) {
  if (!value.is_object()) throw FormatError(kKzUnreadable);
}

std::string requiredText(const base::Json& object, std::string_view key) {
  auto value = base::json::str(object, key);
  if (!value) throw FormatError(kKzUnreadable);
  return *value;
}

KzTime requiredTime(const base::Json& object, std::string_view key) {
  auto time = kzTimeOf(base::json::find(object, key));
  if (!time) throw FormatError(kKzUnreadable);
  return *time;
}

// Absent and unreadable look the same here, so a malformed optional time does not make the whole
// account or invite fail.
std::optional<KzTime> optionalTime(const base::Json& object, std::string_view key) {
  return kzTimeOf(base::json::find(object, key));
}

}  // namespace

std::optional<KzTime> kzTimeOf(const base::Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto ms = remote::parseIsoTime(value->get_ref<const std::string&>());
  // The clock holds about 292 years either side of 1970; a time outside them is no time a server means.
  constexpr auto kLimit = std::chrono::duration_cast<std::chrono::milliseconds>(KzTime::duration::max()).count();
  // Checked before the conversion below, which multiplies up to the clock's finer unit and could
  // overflow. With a 64-bit nanosecond clock the limit is 9,223,372,036,854 ms.
  if (!ms || *ms > kLimit || *ms < -kLimit) return std::nullopt;
  return KzTime(std::chrono::milliseconds(*ms));
}

KzUser KzUser::fromJson(const base::Json& value) {
  checkObject(value);
  const auto& object = value;
  // Only the exact role "owner" makes an owner; a missing or unknown role reads as an ordinary
  // account.
  KzUser user{.id = requiredText(object, "id"),
              .name = requiredText(object, "name"),
              .owner = base::json::str(object, "role") == "owner",
              .joined = optionalTime(object, "createdAt"),
              .resetUntil = optionalTime(object, "resetExpiresAt")};
  const auto* access = base::json::find(object, "access");
  // `owner` must already be read at this point, as it decides the default.
  if (access == nullptr || access->is_null())
    user.access = user.owner ? KzAccess::full() : KzAccess::listenOnly();
  else
    user.access = KzAccess::fromJson(*access);
  return user;
}

KzInvite KzInvite::fromJson(const base::Json& value) {
  checkObject(value);
  const auto& object = value;
  const auto* access = base::json::find(object, "access");
  // Only an absent `access` falls back to listen-only; unlike in `KzUser`, a null one is handed to
  // `KzAccess::fromJson`.
  return KzInvite{.id = requiredText(object, "id"),
                  .forName = base::json::str(object, "forName"),
                  .code = base::json::str(object, "code"),
                  .made = requiredTime(object, "madeAt"),
                  .expires = optionalTime(object, "expiresAt"),
                  .used = optionalTime(object, "usedAt"),
                  .userId = base::json::str(object, "userId"),
                  .access = access ? KzAccess::fromJson(*access) : KzAccess::listenOnly()};
}

KzResetCode KzResetCode::fromJson(const base::Json& value) {
  checkObject(value);
  const auto& object = value;
  return KzResetCode{.code = requiredText(object, "code"), .expires = requiredTime(object, "expiresAt")};
}

// The run-out time is under "expires" here, not "expiresAt" as in the invite and reset code
// answers.
KzPairingOffer KzPairingOffer::fromJson(const base::Json& value) {
  checkObject(value);
  const auto& object = value;
  return KzPairingOffer{.link = requiredText(object, "link"), .expires = requiredTime(object, "expires")};
}

// These texts are part of the request format, so they change only together with the server;
// `labelOf` holds the wording for people.
std::string_view wireOf(KzCodeLasts lasts) {
  switch (lasts) {
    case KzCodeLasts::week:
      return "7d";
    case KzCodeLasts::month:
      return "1m";
    case KzCodeLasts::months3:
      return "3m";
    case KzCodeLasts::months6:
      return "6m";
    case KzCodeLasts::year:
      return "1y";
    case KzCodeLasts::never:
      return "never";
  }
  // Reached only by a value outside the enumerators, which is treated as a week, as in `labelOf`.
  return "7d";
}

std::string_view labelOf(KzCodeLasts lasts) {
  switch (lasts) {
    case KzCodeLasts::week:
      return "7 days";
    case KzCodeLasts::month:
      return "1 month";
    case KzCodeLasts::months3:
      return "3 months";
    case KzCodeLasts::months6:
      return "6 months";
    case KzCodeLasts::year:
      return "1 year";
    case KzCodeLasts::never:
      return "Never";
  }
  return "7 days";
}

// Month names come from the table rather than the locale, so they are English everywhere. A time
// GLib cannot represent gives an empty text.
std::string kzDay(KzTime time) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Floor rounds towards the past on both sides of 1970: -1.5 s becomes -2, where a plain cast
  // would give -1.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  GDateTime* local = g_date_time_new_from_unix_local(seconds);
  if (local == nullptr) return {};
  // GLib counts months from 1, so March is 3 and reads index 2, "Mar".
  auto text = fmt::format("{} {} {}", g_date_time_get_day_of_month(local), kMonths[g_date_time_get_month(local) - 1],
                          g_date_time_get_year(local));
  g_date_time_unref(local);
  return text;
}

}  // namespace backends::kzserver
