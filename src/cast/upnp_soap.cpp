/*
 * Builds SOAP requests for UPnP services, posts them and turns the replies into plain values. A
 * call checks the service type, wraps the escaped arguments in an envelope and sends it; a 200
 * reply becomes a map of leaf values, any other status an exception carrying the device's error
 * code. Replies are searched by a small scanner for leaf elements, not by a full XML parser, so
 * wrappers and elements with attributes are passed over. The remaining functions convert between
 * those texts and times, levels and readings, and no state is kept between calls.
 */
#include "cast/upnp_soap.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "base/text.hpp"
#include "net/http_client.hpp"

namespace cast {
namespace {

// The bound is 360,000,000 s, or 3.6e11 ms, which leaves ample room in the 64-bit value that
// llround gives.
constexpr double kLongestHours = 100000;

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Digits only, with no sign or space. Twelve of them reach at most 999,999,999,999, so the sum
// cannot overflow.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

/// The leaf element that starts at `at` (on its "<"): its name, its text and where it ends; none when there is
/// none there.
struct Leaf {
  // Both views point into the scanned text and must not outlive it.
  std::string_view name;
  std::string_view text;
  std::size_t end = 0;
};

// Attributes, prefixes, closing tags and declarations fail because the name must run straight to
// ">"; inner elements fail because the next "<" must open the matching closing tag. For
// <Speed>1</Speed> at 0 the name ends at 6, the text is position 7, the closing tag starts at 8,
// and end is 8 + 5 + 3 = 16.
std::optional<Leaf> leafAt(std::string_view xml, std::size_t at) {
  std::size_t i = at + 1;
  while (i < xml.size() && isWordCharacter(xml[i])) ++i;
  if (i == at + 1 || i >= xml.size() || xml[i] != '>') return std::nullopt;
  const auto name = xml.substr(at + 1, i - at - 1);
  const auto textStart = i + 1;
  const auto textEnd = xml.find('<', textStart);
  if (textEnd == std::string_view::npos) return std::nullopt;
  const auto closing = xml.substr(textEnd);
  // The length test comes first so that the index after the name stays in range.
  if (closing.size() < name.size() + 3 || closing.substr(0, 2) != "</" || closing.substr(2, name.size()) != name ||
      closing[2 + name.size()] != '>')
    return std::nullopt;
  return Leaf{.name = name, .text = xml.substr(textStart, textEnd - textStart), .end = textEnd + name.size() + 3};
}

std::string envelope(std::string_view serviceType, std::string_view action, const UpnpArguments& arguments) {
  std::string body = fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:{} xmlns:u=\"{}\">",
      action, upnpEscape(serviceType));
  // Values are escaped, names are not, so names must be valid element names. Track metadata is
  // itself XML and is escaped a second time here, so that it travels as text and not as child
  // elements.
  for (const auto& [name, value] : arguments) body += fmt::format("<{0}>{1}</{0}>", name, upnpEscape(value));
  body += fmt::format("</u:{}></s:Body></s:Envelope>", action);
  return body;
}

}  // namespace

std::string upnpEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string upnpUnescape(std::string_view text) {
  using base::text::replaceAll;
  // The ampersand has to wait until the end: &amp;lt; stands for the text &lt;, and replacing the
  // ampersand first would turn it into "<".
  auto out = replaceAll(text, "&lt;", "<");
  out = replaceAll(out, "&gt;", ">");
  out = replaceAll(out, "&quot;", "\"");
  out = replaceAll(out, "&apos;", "'");
  out = replaceAll(out, "&#39;", "'");
  return replaceAll(out, "&amp;", "&");
}

std::string upnpClock(base::Duration duration) {
  // Fractions are cut, not rounded, and a negative duration becomes "0:00:00". For 7325 s the
  // parts are 2, 122 % 60 = 2 and 5, giving "2:02:05".
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

base::Duration upnpDuration(std::optional<std::string_view> text) {
  const auto parts = base::text::split(base::text::trim(text.value_or("")), ":");
  if (parts.size() != 3) return base::Duration(0);
  const auto hours = wholeNumber(parts[0]);
  const auto minutes = wholeNumber(parts[1]);
  // Requiring a leading digit keeps out signs and words such as "inf" before the real-number
  // parser sees them. "0:03:25.5" gives 205.5 s, hence 205,500 ms.
  const bool plain = !parts[2].empty() && (parts[2][0] >= '0' && parts[2][0] <= '9');
  const auto seconds = plain ? base::text::parseReal(parts[2]) : std::nullopt;
  if (!hours || !minutes || !seconds || !std::isfinite(*seconds) || *seconds < 0) return base::Duration(0);
  const double total = static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60 + *seconds;
  if (total > kLongestHours * 3600) return base::Duration(0);
  return std::chrono::duration_cast<base::Duration>(std::chrono::milliseconds(std::llround(total * 1000)));
}

std::string upnpDidl(const CastLoad& load, std::string_view protocol) {
  const auto& item = load.item;
  std::string out =
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"1\" parentID=\"0\" restricted=\"1\">";
  out += fmt::format("<dc:title>{}</dc:title><dc:creator>{}</dc:creator><upnp:artist>{}</upnp:artist>",
                     upnpEscape(item.title), upnpEscape(item.artist), upnpEscape(item.artist));
  out += fmt::format("<upnp:album>{}</upnp:album>", upnpEscape(item.album));
  if (load.artUrl) out += fmt::format("<upnp:albumArtURI>{}</upnp:albumArtURI>", upnpEscape(*load.artUrl));
  out += "<upnp:class>object.item.audioItem.musicTrack</upnp:class>";
  // The ".000" is fixed because upnpClock has already dropped the fraction. The content type and
  // protocol go in unescaped, so they must hold no XML special characters.
  out += fmt::format("<res protocolInfo=\"http-get:*:{}:{}\" duration=\"{}.000\">{}</res></item></DIDL-Lite>",
                     load.contentType, protocol, upnpClock(item.duration), upnpEscape(load.url));
  return out;
}

std::map<std::string, std::string> upnpValues(std::string_view xml) {
  std::map<std::string, std::string> out;
  std::size_t at = xml.find('<');
  while (at != std::string_view::npos) {
    // After a leaf the scan resumes behind its closing tag; after anything else it moves one
    // character on, which is how it gets inside wrappers such as the envelope. Values are
    // unescaped but not trimmed, the reverse of upnpElement.
    if (const auto leaf = leafAt(xml, at)) {
      out[std::string(leaf->name)] = upnpUnescape(leaf->text);
      at = xml.find('<', leaf->end);
    } else {
      at = xml.find('<', at + 1);
    }
  }
  return out;
}

std::optional<std::string> upnpElement(std::string_view xml, std::string_view name, bool allowEmpty) {
  const std::string open = fmt::format("<{}>", name);
  for (auto at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    const auto leaf = leafAt(xml, at);
    // Emptiness is tested before trimming, so a text of spaces alone comes back as an empty string
    // even when empty texts are not allowed.
    if (leaf && (allowEmpty || !leaf->text.empty())) return base::text::trimmed(leaf->text);
  }
  return std::nullopt;
}

CastReading upnpReading(const std::map<std::string, std::string>& transportInfo,
                        const std::map<std::string, std::string>& positionInfo) {
  const auto value = [](const std::map<std::string, std::string>& answer,
                        const char* name) -> std::optional<std::string_view> {
    const auto found = answer.find(name);
    return found == answer.end() ? std::nullopt : std::optional<std::string_view>(found->second);
  };
  CastReading reading;
  // STOPPED, an unknown state and a missing one all leave the state that CastReading starts with.
  const auto state = value(transportInfo, "CurrentTransportState").value_or("");
  if (state == "PLAYING")
    reading.state = CastState::playing;
  else if (state == "PAUSED_PLAYBACK")
    reading.state = CastState::paused;
  else if (state == "TRANSITIONING")
    reading.state = CastState::loading;
  reading.position = upnpDuration(value(positionInfo, "RelTime"));
  reading.duration = upnpDuration(value(positionInfo, "TrackDuration"));
  reading.uri = std::string(value(positionInfo, "TrackURI").value_or(""));
  return reading;
}

int upnpLevel(std::string_view text) {
  // "37.0" gives 37, "12.5" gives 0 and "130" gives 100. Clamping comes before the cast so that a
  // huge number still fits an int.
  const auto level = base::text::parseReal(base::text::trim(text));
  return level && std::isfinite(*level) && *level == std::floor(*level)
             ? static_cast<int>(std::clamp(*level, 0.0, 100.0))
             : 0;
}

bool upnpSafeServiceType(std::string_view type) {
  if (type.empty()) return false;
  for (const char c : type) {
    // The type ends up inside a quoted header and an XML attribute, so spaces, line breaks and
    // quotes would break the request. The unsigned cast puts bytes from 0x80 up above the limit,
    // not below zero.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&' || c == '\\')
      return false;
  }
  return true;
}

base::Task<std::map<std::string, std::string>> upnpCall(std::shared_ptr<net::HttpClient> client, std::string controlUrl,
                                                        std::string serviceType, std::string action,
                                                        UpnpArguments arguments) {
  if (!upnpSafeServiceType(serviceType)) throw std::invalid_argument("an unusable service type: " + action);
  net::Request request{.method = "POST",
                       .url = std::move(controlUrl),
                       .body = envelope(serviceType, action, arguments),
                       .contentType = "text/xml; charset=\"utf-8\"",
                       .timeout = kUpnpCallLimit,
                       .maxBodyBytes = kUpnpBodyLimit,
                       .quiet = true};
  request.headers.set("SOAPACTION", fmt::format("\"{}#{}\"", serviceType, action));
  const auto response = co_await client->send(std::move(request));
  const auto text = base::text::repairUtf8(response.body);
  if (response.status == 200) co_return upnpValues(text);
  const auto code = upnpElement(text, "errorCode", false);
  // The device's text enters the message only as a whole number; anything else is shown as "?".
  const bool numeric = code && !code->empty() && wholeNumber(*code).has_value();
  throw CastRefused(fmt::format("{}: HTTP {}, UPnP error {}", action, response.status, numeric ? *code : "?"));
}

}  // namespace cast
