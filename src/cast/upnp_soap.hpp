// What every UPnP speaker family shares of the control protocol: SOAP action calls, XML escaping both ways, the
// leaf values of an answer, the DIDL-Lite metadata sent with a track, and the two time texts of AV transport.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/task.hpp"
#include "cast/cast_records.hpp"

namespace net {
class HttpClient;
}  // namespace net

namespace cast {

/// How long one action call may take in all, and the most of an answer or a description that is read.
inline constexpr base::Duration kUpnpCallLimit = std::chrono::seconds(10);
inline constexpr std::size_t kUpnpBodyLimit = 1024 * 1024;

/// "&", "<", ">" and the double quote as entities; the apostrophe stays.
std::string upnpEscape(std::string_view text);
/// The five named entities and "&#39;" back to their characters, "&amp;" last.
std::string upnpUnescape(std::string_view text);

/// Hours (no leading zero, no bound), then minutes and seconds of two digits: 3723.9 s is "1:02:03".
std::string upnpClock(base::Duration duration);
/// "h:mm:ss" or "h:mm:ss.fff" as a duration, to the millisecond; zero for anything else (an empty text,
/// "NOT_IMPLEMENTED", a number that is not finite or beyond 100 000 hours).
base::Duration upnpDuration(std::optional<std::string_view> text);

/// The DIDL-Lite document announcing the load, with that protocol field in its resource's protocolInfo.
std::string upnpDidl(const CastLoad& load, std::string_view protocol = "*");

/// The text of every element `<name>text</name>` without attributes, prefix or inner elements, by name and
/// unescaped; a later one replaces an earlier one of the same name.
std::map<std::string, std::string> upnpValues(std::string_view xml);
/// The text of the first element `<name>text</name>`, trimmed, or none; `allowEmpty` accepts an empty text.
std::optional<std::string> upnpElement(std::string_view xml, std::string_view name, bool allowEmpty = true);

/// Whether a device's service type may go into a request: printable ASCII without quotes or angle brackets.
bool upnpSafeServiceType(std::string_view type);

/// A transport's reading from the answers of GetTransportInfo and GetPositionInfo.
CastReading upnpReading(const std::map<std::string, std::string>& transportInfo,
                        const std::map<std::string, std::string>& positionInfo);
/// A volume answer as 0 to 100; 0 for a text that is no whole number.
int upnpLevel(std::string_view text);

using UpnpArguments = std::vector<std::pair<std::string, std::string>>;

/// Calls `action` of the service at `controlUrl` with the arguments in their order and answers the values of the
/// reply. Throws CastRefused ("Seek: HTTP 500, UPnP error 701") when the device answers another status than 200;
/// net::HttpError for a network failure, an answer past 1 MiB or one not complete within 10 s;
/// std::invalid_argument for an unsafe service type, before anything is sent.
base::Task<std::map<std::string, std::string>> upnpCall(std::shared_ptr<net::HttpClient> client, std::string controlUrl,
                                                        std::string serviceType, std::string action,
                                                        UpnpArguments arguments = {});

}  // namespace cast
