/*
 * Turns a refused HTTP answer, or a connection fault found on this side, into an exception whose
 * text can be shown to the person. For an answer, the body and the retry-after header yield a
 * code, a title and a wait, and the sentence is picked from those. A known code decides first,
 * then a 401 status, then the server's own title, and last the bare status number. The code is
 * kept beside the sentence, so callers can branch on it without depending on the wording.
 */
#include "backends/kzserver/kz_error.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "base/json.hpp"

namespace backends::kzserver {
namespace {

// The sentence for each error code the server sends, where one code has one sentence whatever the status.
constexpr std::pair<std::string_view, std::string_view> kMessages[] = {
    {"auth.wrong", "That name or password is wrong."},
    {"auth.owner-only", "Only the server's owner can do that."},
    {"file.in-use", "The file is in use, perhaps playing. Try again in a moment."},
    {"file.missing", "The file is gone from the server already."},
    {"file.exists", "A file is at its old place again."},
    {"library.read-only", "The server can't change that folder."},
    {"library.offline", "The server can't reach that folder now."},
    {"deleted.missing", "The server no longer holds that file."},
    {"auth.set-up-first", "The server has no owner yet."},
    {"setup.code-wrong",
     "That isn't the setup code. It's in the server's first lines, and in identity/setup-code in its data folder."},
    {"setup.done", "This server has its owner already."},
    {"setup.name", "A name is 1 to 64 characters."},
    {"invite.name", "A name is 1 to 64 characters."},
    {"user.name", "A name is 1 to 64 characters."},
    {"password.short", "A password needs at least 10 characters."},
    {"password.long", "That password is too long."},
    {"rights.not-agreed", "The rights statement has changed. Read it again."},
    {"invite.wrong", "That code doesn't work on this server."},
    {"invite.expired", "That code has run out. Ask for a new one."},
    {"invite.missing", "That code is gone."},
    {"user.exists", "Someone has that name already."},
    {"user.owner", "The owner's access can't be taken away."},
    {"recovery.no-owner", "This server has no owner yet. Make it with the setup code."},
    {"recovery.not-lan", "A recovery code can only be asked for on the server's home network."},
    {"user.missing", "That person has no account here."},
    {"network.not-lan", "This KZ Server answers its home network only, for now."},
};

// Stands in when no wait could be read, so the sentence then says "Wait 15 minutes" (900 / 60).
constexpr long long kRateLimitDefaultSeconds = 900;

// The whole text has to be one number. from_chars stops at the first other character, so "120"
// gives 120, while "120 ", "+5" and an HTTP date give none. A number too large for long long gives
// none as well.
std::optional<long long> decimal(std::string_view text) {
  long long value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [at, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool KzServerException::signedOut() const {
  // An empty status_ never equals 401, so the failures made by keyChanged(), noTls() and
  // notKzServer() don't count as signed out.
  return status_ == 401 && !hasCode("auth.wrong") && !hasCode("setup.code-wrong");
}

std::string KzServerException::minutes(long long seconds) {
  // The division is done in floating point so that ceil has a fraction to round up: 61 seconds
  // become "2 minutes". 60 or fewer, zero and negatives included, become "a minute".
  const auto n = static_cast<long long>(std::ceil(static_cast<double>(seconds) / 60.0));
  return n > 1 ? std::to_string(n) + " minutes" : "a minute";
}

std::string KzServerException::messageFor(int status, const std::optional<std::string>& code,
                                          const std::optional<std::string>& title,
                                          std::optional<long long> retryAfter) {
  if (code) {
    if (*code == "auth.rate-limited")
      return "Too many wrong tries. Wait " + minutes(retryAfter.value_or(kRateLimitDefaultSeconds)) + ".";
    if (*code == "invite.used")
      return status == 409 ? "That code has been used. Change or take away that person's access instead."
                           : "That code has been used. Ask for a new one.";
    for (const auto& [known, message] : kMessages)
      if (*code == known) return std::string(message);
  }
  // A code that isn't in the table falls through to here, and on a 401 the title is then passed
  // over.
  if (status == 401) return "Signed out.";
  if (title) return *title;
  return "The server answered " + std::to_string(status) + ".";
}

KzServerException KzServerException::of(const net::Response& answer) {
  std::optional<std::string> code;
  std::optional<std::string> title;
  // A body that isn't a JSON object leaves code and title empty, so an HTML page sent with a 502
  // ends as "The server answered 502."
  if (const auto body = base::json::tryParse(answer.body); body && body->is_object()) {
    if (const auto* value = base::json::find(*body, "code"); value != nullptr && value->is_string()) {
      code = value->get<std::string>();
      // Read only beside a string code: a body with a title alone is described by its status.
      title = base::json::str(*body, "title");
    }
  }
  std::optional<long long> retryAfter;
  if (const auto header = answer.headers.get("retry-after")) retryAfter = decimal(*header);
  return KzServerException(answer.status, code, messageFor(answer.status, code, title, retryAfter));
}

KzServerException KzServerException::keyChanged() {
  return KzServerException(std::nullopt, "server.key-changed",
                           "This isn't the KZ Server this app knows at that address: its key has changed. If the "
                           "server was set up again, take it out here and add it again.");
}

KzServerException KzServerException::noTls() {
  return KzServerException(std::nullopt, "server.no-tls",
                           "That server doesn't answer privately (HTTPS). Update the KZ Server, then try again.");
}

KzServerException KzServerException::notKzServer() {
  return KzServerException(std::nullopt, "not-kz-server",
                           "That address answers, but not as a KZ Server this app can talk to.");
}

}  // namespace backends::kzserver
