#include "base/redact.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace base {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

// Query parameters whose values are secrets.
constexpr std::array<std::string_view, 20> kSecretParams = {
    // tokens and keys of media servers and web services
    "token", "access_token", "refresh_token", "id_token", "api_key", "apikey", "x-plex-token", "x-emby-token",
    "x-mediabrowser-token", "sk", "api_sig", "auth",
    // the salted token, salt and password of servers that sign each request
    "t", "s", "p",
    // passwords
    "password", "passwd", "pass", "secret", "client_secret"};

// Header texts that carry a token outside any query.
constexpr std::array<std::string_view, 5> kSecretHeaders = {"x-plex-token", "x-emby-token", "x-mediabrowser-token",
                                                            "x-api-key", "kz-token"};

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Where a value inside a URL or a header ends.
bool endsValue(char c) {
  return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' || c == '\t' || c == '\r' ||
         c == '\n' || c == ',' || c == ')';
}

bool endsAuthority(char c) { return c == '/' || c == '?' || c == '#' || endsValue(c); }

bool isSecretParam(std::string_view name) {
  return std::any_of(kSecretParams.begin(), kSecretParams.end(),
                     [&](std::string_view secret) { return text::asciiEqualsIgnoringCase(name, secret); });
}

// One text with pieces replaced; the pieces are found left to right and never overlap.
class Rewriter {
 public:
  explicit Rewriter(std::string_view text) : text_(text) {}

  // Replaces [from, to) with the redaction mark, unless the piece is empty.
  void hide(size_t from, size_t to) {
    if (to <= from || from < done_) return;
    out_.append(text_.substr(done_, from - done_));
    out_.append(kRedacted);
    done_ = to;
  }

  std::string finish() {
    out_.append(text_.substr(done_));
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::string out_;
  size_t done_ = 0;
};

size_t valueEnd(std::string_view text, size_t from) {
  while (from < text.size() && !endsValue(text[from])) ++from;
  return from;
}

// "name=value" at the start of the text or after "?" or "&".
std::string redactParams(std::string_view text) {
  Rewriter out(text);
  for (size_t i = 0; i < text.size(); ++i) {
    const bool boundary = i == 0 || text[i - 1] == '?' || text[i - 1] == '&';
    if (!boundary || !isNameChar(text[i])) continue;
    size_t nameEnd = i;
    while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
    if (nameEnd >= text.size() || text[nameEnd] != '=') continue;
    if (!isSecretParam(text.substr(i, nameEnd - i))) continue;
    const size_t end = valueEnd(text, nameEnd + 1);
    out.hide(nameEnd + 1, end);
    i = std::max(end, nameEnd + 1) - 1;  // go on after the value
  }
  return out.finish();
}

// "scheme://user:password@host": the password goes.
std::string redactUserInfo(std::string_view text) {
  Rewriter out(text);
  for (size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    const size_t start = at + 3;
    size_t end = start;
    while (end < text.size() && !endsAuthority(text[end])) ++end;
    const std::string_view authority = text.substr(start, end - start);
    const size_t sign = authority.rfind('@');
    if (sign == std::string_view::npos) continue;
    const size_t colon = authority.substr(0, sign).find(':');
    if (colon == std::string_view::npos) continue;
    out.hide(start + colon + 1, start + sign);
  }
  return out.finish();
}

// Tokens in header texts: `Token="abc"` (as in MediaBrowser authorization), "Bearer abc", "Authorization: Token abc",
// "X-Plex-Token: abc".
std::string redactHeaders(std::string_view text) {
  Rewriter out(text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text::asciiStartsWithIgnoringCase(text.substr(i), "token=\"")) {
      const size_t from = i + 7;
      const size_t close = text.find('"', from);
      const size_t end = close == std::string_view::npos ? text.size() : close;
      out.hide(from, end);
      i = end;
      continue;
    }
    // ListenBrainz's scheme, "Authorization: Token <token>"; the word alone elsewhere is no secret.
    if (text::asciiStartsWithIgnoringCase(text.substr(i), "authorization:") && (i == 0 || !isNameChar(text[i - 1]))) {
      size_t from = i + 14;
      while (from < text.size() && text[from] == ' ') ++from;
      if (text::asciiStartsWithIgnoringCase(text.substr(from), "token ")) {
        from += 6;
        const size_t end = valueEnd(text, from);
        out.hide(from, end);
        i = std::max(i, end);
        continue;
      }
    }
    if (text::asciiStartsWithIgnoringCase(text.substr(i), "bearer ") && (i == 0 || !isNameChar(text[i - 1]))) {
      const size_t from = i + 7;
      const size_t end = valueEnd(text, from);
      out.hide(from, end);
      i = std::max(i, end);
      continue;
    }
    for (std::string_view header : kSecretHeaders) {
      if (!text::asciiStartsWithIgnoringCase(text.substr(i), header) || (i > 0 && isNameChar(text[i - 1]))) continue;
      size_t from = i + header.size();
      if (from >= text.size() || text[from] != ':') break;
      ++from;
      while (from < text.size() && text[from] == ' ') ++from;
      const size_t end = valueEnd(text, from);
      out.hide(from, end);
      i = std::max(i, end);
      break;
    }
  }
  return out.finish();
}

}  // namespace

std::string redact(std::string_view text) { return redactHeaders(redactUserInfo(redactParams(text))); }

std::string withoutSecrets(std::string_view uri) {
  // The password of the authority goes with its colon; the user name stays.
  std::string text;
  const size_t scheme = uri.find("://");
  size_t from = 0;
  if (scheme != std::string_view::npos) {
    size_t end = scheme + 3;
    while (end < uri.size() && !endsAuthority(uri[end])) ++end;
    const std::string_view authority = uri.substr(scheme + 3, end - scheme - 3);
    const size_t sign = authority.rfind('@');
    const size_t colon = sign == std::string_view::npos ? sign : authority.substr(0, sign).find(':');
    if (colon != std::string_view::npos) {
      text.append(uri.substr(0, scheme + 3 + colon));
      from = scheme + 3 + sign;
    }
  }
  const size_t query = uri.find('?', from);
  if (query == std::string_view::npos) {
    text.append(uri.substr(from));
    return text;
  }
  text.append(uri.substr(from, query - from));
  const size_t hash = uri.find('#', query);
  const std::string_view params = uri.substr(query + 1, hash == std::string_view::npos ? hash : hash - query - 1);
  std::string kept;
  size_t at = 0;
  while (at <= params.size()) {
    size_t next = params.find('&', at);
    if (next == std::string_view::npos) next = params.size();
    const std::string_view piece = params.substr(at, next - at);
    const std::string_view name = piece.substr(0, piece.find('='));
    if (!piece.empty() && !isSecretParam(name)) {
      if (!kept.empty()) kept += '&';
      kept.append(piece);
    }
    at = next + 1;
  }
  if (!kept.empty()) text.append("?").append(kept);
  if (hash != std::string_view::npos) text.append(uri.substr(hash));
  return text;
}

}  // namespace base
