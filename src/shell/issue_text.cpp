/*
 * Words a server's raw error for the user and trims addresses for display. describeIssue() looks
 * for known causes in a lower-cased copy of the text, and the first match decides. The address
 * functions share schemeLength() to tell a scheme from the rest. Nothing is kept between calls.
 */
#include "shell/issue_text.hpp"

#include <ctime>

#include <fmt/format.h>

#include "base/text.hpp"

namespace shell {

namespace {

constexpr const char* kNoAnswer = "The server did not respond.";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Plain ASCII ranges, so the answer does not depend on the locale; a byte of a non-ASCII letter
// counts as a word boundary.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Whether `word` occurs with no word character right before or after it.
bool hasWord(std::string_view text, std::string_view word) {
  // A hit inside a longer word does not end the search: in "tlsx tls" the first is rejected and
  // the second found.
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !isWordChar(text[at - 1]);
    const auto end = at + word.size();
    const bool after = end == text.size() || !isWordChar(text[end]);
    if (before && after) return true;
  }
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// "failed (5" followed by two digits and ")".
bool serverErrorStatus(std::string_view text) {
  constexpr std::string_view kHead = "failed (5";
  for (auto at = text.find(kHead); at != std::string_view::npos; at = text.find(kHead, at + 1)) {
    const auto rest = text.substr(at + kHead.size());
    // For "failed (503)" the rest starts with "03)" and matches; for "failed (50)" it is "0)", too
    // short. The size test also guards the three index reads.
    if (rest.size() >= 3 && isDigit(rest[0]) && isDigit(rest[1]) && rest[2] == ')') return true;
  }
  return false;
}

// Expects lower-cased text, as the patterns are lower case.
bool signInRefused(std::string_view text) {
  if (contains(text, "failed (401)") || contains(text, "failed (403)")) return true;
  // Matched as whole words, so that "subsonic error 401" is not taken for error 40.
  if (hasWord(text, "subsonic error 40") || hasWord(text, "subsonic error 41")) return true;
  return contains(text, "unauthorized") || contains(text, "forbidden");
}

/// The length of a scheme and "://" at the start of the text ([a-z][a-z0-9+.-]*://, any case), or 0.
std::size_t schemeLength(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return 0;
  std::size_t i = 1;
  while (i < text.size() && (letter(text[i]) || isDigit(text[i]) || text[i] == '+' || text[i] == '.' || text[i] == '-'))
    ++i;
  return text.substr(i).starts_with("://") ? i + 3 : 0;
}

}  // namespace

std::string describeIssue(const std::optional<std::string>& error, const std::string& plexAccountHost) {
  std::string text(base::text::trim(error.value_or("")));
  if (text.empty()) return kNoAnswer;
  // Used for matching alone; a text that is passed on keeps its own capitals.
  const auto lower = base::text::toLower(text);
  if (lower.starts_with("could not connect:") || lower.starts_with("could not read libraries on")) {
    // The order of these tests matters: "could not connect: tls handshake timed out" is told as a
    // time-out, not as a failed secure connection.
    if (contains(lower, "timeout") || contains(lower, "timed out")) return "Timed out. The server did not respond.";
    if (contains(lower, "refused") || contains(lower, "errno = 111") || contains(lower, "errno = 1225"))
      return "The server refused the connection.";
    if (contains(lower, "host lookup") || contains(lower, "no address associated") || contains(lower, "errno = 11001"))
      return "The address was not found. Check the name and your network.";
    if (signInRefused(lower)) return "The server did not accept the sign-in.";
    // The two short names must stand as words, or a host called "mytlsbox" in the error would
    // match.
    if (contains(lower, "certificate") || contains(lower, "handshake") || hasWord(lower, "tls") ||
        hasWord(lower, "ssl"))
      return "A secure connection could not be made.";
    if (serverErrorStatus(lower)) return "The server answered with an error.";
    return kNoAnswer;
  }
  constexpr std::string_view kCantReach = "can't reach ";
  // "Can't reach nas.local" becomes the no-answer sentence, while "Can't reach plex.tv" falls
  // through and just gets its full stop. An empty plexAccountHost would let all such texts
  // through.
  if (lower.starts_with(kCantReach) && lower.size() > kCantReach.size() &&
      !lower.substr(kCantReach.size()).starts_with(base::text::toLower(plexAccountHost)))
    return kNoAnswer;
  if (text.ends_with('.') || text.ends_with('!')) return text;
  return text + ".";
}

std::string issueTitle(const std::optional<std::chrono::system_clock::time_point>& since) {
  if (!since) return "Not reachable";
  return "Not reachable since " + clockTime(*since);
}

std::string clockTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // localtime_r fills our own struct, where localtime would use a buffer shared between threads.
  localtime_r(&seconds, &local);
  return fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min);
}

std::string shownAddress(const std::string& address) {
  const auto at = address.rfind('@');
  if (at == std::string::npos) return address;
  const auto scheme = schemeLength(address);
  // The scheme counts only when it stands before the last "@".
  const auto kept = scheme <= at ? address.substr(0, scheme) : std::string();
  return kept + address.substr(at + 1);
}

std::string middleTruncatePath(const std::string& path, const std::function<bool(const std::string&)>& fits) {
  std::string bare = path.substr(schemeLength(path));
  if (fits(bare)) return bare;
  const auto slash = bare.find('/');
  if (slash == std::string::npos) return bare;
  const std::string head = bare.substr(0, slash);
  std::vector<std::string> segments;
  for (auto piece : base::text::split(std::string_view(bare).substr(slash + 1), "/"))
    if (!piece.empty()) segments.emplace_back(piece);
  if (segments.empty()) return bare;
  constexpr const char* kMark = "/\u2026/";
  std::string tail = segments.back();
  std::size_t kept = 1;
  // Starts at the last segment but one and runs down to 0; with a single segment the body is never
  // entered.
  for (std::size_t i = segments.size() - 1; i-- > 0;) {
    auto longer = segments[i];
    longer += '/';
    longer += tail;
    // Stops at the first refusal, which relies on `fits` not accepting a longer text after a
    // shorter one failed.
    if (!fits(fmt::format("{}{}{}", head, kMark, longer))) break;
    tail = longer;
    ++kept;
  }
  // When not even the second-last segment fits, "head/…/last" is returned without asking `fits`,
  // so the result can still be too long. A path of one segment has nothing to leave out and comes
  // back whole.
  if (kept < segments.size()) return head + kMark + tail;
  return bare;
}

}  // namespace shell
