// The people on a KZ Server and the codes its owner hands out, as the administration calls answer them: accounts,
// invite codes, password reset codes and one-time pairing offers; how long a new code lasts; and the short day
// text the administration screens show times in. Times are absolute; they are shown in local time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "backends/kzserver/access.hpp"
#include "base/json.hpp"

namespace backends::kzserver {

using KzTime = std::chrono::system_clock::time_point;

/// One account on the server.
struct KzUser {
  std::string id;
  std::string name;
  bool owner = false;
  std::optional<KzTime> joined;
  /// Until when a reset code made for the account works.
  std::optional<KzTime> resetUntil;
  KzAccess access;

  /// Fails with a FormatError when `id` or `name` is not a text. Unreadable times read as none; a missing or null
  /// `access` is full access for the owner and listen-only for anyone else.
  static KzUser fromJson(const base::Json& value);
};

/// One invite code the owner made.
struct KzInvite {
  std::string id;
  std::optional<std::string> forName;
  /// None when the server does not show the code again: it cannot be copied.
  std::optional<std::string> code;
  KzTime made;
  /// None: it never runs out.
  std::optional<KzTime> expires;
  /// None: not used yet.
  std::optional<KzTime> used;
  /// The account that joined with it.
  std::optional<std::string> userId;
  KzAccess access;

  /// Fails with a FormatError when `id` is not a text or `madeAt` is not an ISO 8601 time.
  static KzInvite fromJson(const base::Json& value);
  /// Not used, and its run-out time is not after `now`.
  bool expiredAt(KzTime now) const { return !used && expires && *expires <= now; }
};

/// A password reset code made for one account.
struct KzResetCode {
  std::string code;
  KzTime expires;

  static KzResetCode fromJson(const base::Json& value);
};

/// A one-time link that signs another device in as the same person.
struct KzPairingOffer {
  std::string link;
  KzTime expires;

  static KzPairingOffer fromJson(const base::Json& value);
};

/// How long a new invite code lasts, in the order the form offers them.
enum class KzCodeLasts { week, month, months3, months6, year, never };
inline constexpr KzCodeLasts kKzCodeLasts[] = {KzCodeLasts::week,    KzCodeLasts::month, KzCodeLasts::months3,
                                               KzCodeLasts::months6, KzCodeLasts::year,  KzCodeLasts::never};
/// What the request sends: "7d", "1m", "3m", "6m", "1y", "never".
std::string_view wireOf(KzCodeLasts lasts);
/// What the form shows: "7 days", "1 month" ... "Never".
std::string_view labelOf(KzCodeLasts lasts);

/// "7 Mar 2025": the day, the month's three letters and the year, in local time.
std::string kzDay(KzTime time);

/// An ISO 8601 time, or none for anything else (absent, not a text, not a time).
std::optional<KzTime> kzTimeOf(const base::Json* value);

}  // namespace backends::kzserver
