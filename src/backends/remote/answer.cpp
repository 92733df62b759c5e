/*
 * Turns an HTTP response into text and then into JSON. Both parsers get their text from bodyText,
 * which converts by the charset that charsetOf finds, and both turn a parse failure into a
 * FormatError naming the server. parsedBody works within the call, while decodeJson hands the body
 * and the converter to the shared decoder and awaits it.
 */
#include "backends/remote/answer.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "net/http_error.hpp"

namespace backends::remote {
namespace {

// Lowers the header first, so the result compares directly with lower-case names: `text/json;
// Charset="UTF-8"; x=1` gives `utf-8`. An empty result means that no charset was named.
std::string charsetOf(const net::Response& response) {
  const auto type = response.headers.get("Content-Type");
  if (!type) return {};
  const auto lower = base::text::asciiLower(*type);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string name = lower.substr(at + 8);
  const auto end = name.find_first_of("; \t");
  if (end != std::string::npos) name.resize(end);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

std::string serverName(const std::string& url) { return net::sentence(net::serverForMessage(url)); }

std::string bodyText(const net::Response& response) {
  const auto charset = charsetOf(response);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return base::text::repairUtf8(response.body);
  gsize written = 0;
  gchar* converted = g_convert_with_fallback(response.body.data(), static_cast<gssize>(response.body.size()), "UTF-8",
                                             charset.c_str(), "?", nullptr, &written, nullptr);
  // An unknown charset, or a body malformed in its charset, makes GLib return null; the body is
  // then read as UTF-8.
  if (converted == nullptr) return base::text::repairUtf8(response.body);
  std::string out(converted, written);
  g_free(converted);
  return out;
}

base::Json parsedBody(const net::Response& response) {
  try {
    return base::json::parse(bodyText(response));
  } catch (const base::JsonError&) {
  } catch (const nlohmann::json::exception&) {
  }
  throw FormatError(fmt::format("{} sent an answer that isn't JSON.", serverName(response.url)));
}

base::Task<base::Json> decodeJson(net::Response response, std::size_t minBytes, core::AnswerGate gate) {
  // Read before the move below empties `response`, as the failure message needs it.
  const auto server = serverName(response.url);
  // The converter holds its own reference, so the body lives as long as the decoder keeps it.
  auto shared = std::make_shared<const net::Response>(std::move(response));
  try {
    co_return co_await core::json_answer::decode(shared->body, [shared] { return bodyText(*shared); }, minBytes, gate);
  } catch (const base::JsonError&) {
  } catch (const nlohmann::json::exception&) {
  }
  throw FormatError(fmt::format("{} sent an answer that isn't JSON.", server));
}

}  // namespace backends::remote
