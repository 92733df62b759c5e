/*
 * Answers a remote-control request in steps that work on plain values. tokenOf picks the presented
 * token; remoteAnswer then has tokenMatches check it, asks routeOf what the path means and builds
 * the reply from the command list it is given. No state is kept between calls and no command is
 * run here: an accepted one only comes back as an id in the answer, for the caller to start.
 * makeToken alone reaches the system, for its random bytes.
 */
#include "remote/remote_api.hpp"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"

namespace remote {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// The rest of "Bearer <rest>" (the word in any case, then at least one white-space character), or nothing.
std::optional<std::string> bearerOf(std::string_view value) {
  constexpr std::string_view word = "bearer";
  // This test also covers the index below: "Bearer" alone has six characters and ends here, so
  // value[6] exists afterwards.
  if (value.size() <= word.size()) return std::nullopt;
  if (!base::text::asciiEqualsIgnoringCase(value.substr(0, word.size()), word)) return std::nullopt;
  std::size_t at = word.size();
  if (!isSpace(value[at])) return std::nullopt;
  while (at < value.size() && isSpace(value[at])) ++at;
  // "Bearer   abc" gives "abc", while "Bearer " gives an empty string, which still counts as a
  // value.
  return std::string(value.substr(at));
}

std::string errorBody(std::string_view text) { return base::json::dump(base::Json{{"error", text}}); }

}  // namespace

std::string makeToken() {
  std::array<unsigned char, kTokenBytes> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from `filled`: 10 bytes of 24 leave 14 for the next call.
  while (filled < bytes.size()) {
    const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      throw std::runtime_error("no secure random source");
    }
  }
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const auto byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

std::string tokenOf(const std::optional<std::string>& authorization, const std::optional<std::string>& tokenHeader,
                    const std::optional<std::string>& tokenQuery) {
  if (tokenHeader && !tokenHeader->empty()) return *tokenHeader;
  // A header of another scheme falls through to the query value, but a Bearer one ends the search
  // even when nothing follows the white space.
  if (authorization)
    if (auto bearer = bearerOf(*authorization)) return *bearer;
  if (tokenQuery) return *tokenQuery;
  return {};
}

bool tokenMatches(std::string_view presented, std::string_view expected) {
  // Without this, an empty presented token would equal an empty expected one.
  if (expected.empty()) return false;
  // Every position of the expected token is looked at whatever the presented one holds.
  unsigned difference = static_cast<unsigned>(presented.size() ^ expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A shorter token is filled up with zeros, so the number of rounds depends on the expected one
    // alone. The sizes mixed in above still tell them apart: 47 against 48 leaves 31.
    const auto theirs = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0u;
    difference |= theirs ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

RemoteRoute routeOf(std::string_view method, const std::vector<std::string>& segments) {
  if (segments.size() < 2 || segments.size() > 4 || segments[0] != "v1" || segments[1] != "commands")
    return RemoteUnknown{};
  if (segments.size() == 2) return method == "GET" ? RemoteRoute{RemoteList{}} : RemoteRoute{RemoteWrongMethod{}};
  if (segments.size() == 3)
    return method == "POST" ? RemoteRoute{RemoteRun{segments[2]}} : RemoteRoute{RemoteWrongMethod{}};
  if (segments[3] != "run") return RemoteUnknown{};
  // The longer path also takes GET, so a bare URL can run a command; without the final "run" only
  // POST does.
  return method == "GET" || method == "POST" ? RemoteRoute{RemoteRun{segments[2]}} : RemoteRoute{RemoteWrongMethod{}};
}

RemoteAnswer remoteAnswer(const std::vector<RemoteCommand>& commands, bool hasOrigin, std::string_view method,
                          std::string_view presentedToken, const std::vector<std::string>& segments,
                          std::string_view expectedToken) {
  if (hasOrigin) return {403, errorBody("Requests from web pages are refused.")};
  // Checked before the route, so that 404, 405 and 409 are seen only by requests with the token.
  if (!tokenMatches(presentedToken, expectedToken)) return {401, errorBody("A valid token is required.")};
  const auto route = routeOf(method, segments);
  if (std::holds_alternative<RemoteWrongMethod>(route)) return {405, errorBody("Method not allowed.")};
  if (std::holds_alternative<RemoteUnknown>(route)) return {404, errorBody("Not found.")};
  if (const auto* run = std::get_if<RemoteRun>(&route)) {
    const auto found =
        std::find_if(commands.begin(), commands.end(), [&](const RemoteCommand& c) { return c.id == run->id; });
    if (found == commands.end()) return {404, errorBody(fmt::format("No command \"{}\".", run->id))};
    if (!found->enabled) return {409, errorBody(fmt::format("\"{}\" is not available right now.", found->label))};
    // 202 says that the command was accepted, not that it has finished.
    return {202, base::json::dump(base::Json{{"ok", true}, {"id", run->id}}), run->id};
  }
  base::Json list = base::Json::array();
  for (const auto& command : commands)
    list.push_back(
        {{"id", command.id}, {"label", command.label}, {"group", command.group}, {"enabled", command.enabled}});
  return {200, base::json::dump(base::Json{{"commands", std::move(list)}})};
}

std::string commandUrls(const std::vector<RemoteCommand>& commands, int port, std::string_view token) {
  std::string out;
  for (const auto& command : commands) {
    if (!out.empty()) out += '\n';
    // The id is escaped so that a slash or space in it stays within one path segment.
    out += fmt::format("{}\thttp://127.0.0.1:{}/v1/commands/{}/run?token={}", command.label, port,
                       base::uri::escape(command.id), token);
  }
  return out;
}

}  // namespace remote
