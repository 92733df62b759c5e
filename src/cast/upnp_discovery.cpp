/*
 * Searches the network for media renderers and turns each usable answer into a target.
 * ssdpLocation() reduces an answer to the address of its description, and describedRenderer()
 * fetches that, picks the services out of it and asks the device which formats it takes. A
 * renderer that fails a step yields null and is dropped, so the others are still found. The
 * fetches share one HTTP client, which lives for one search.
 */
#include "cast/upnp_discovery.hpp"

#include <algorithm>
#include <set>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/redact.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "cast/upnp_soap.hpp"
#include "cast/upnp_ssdp.hpp"
#include "net/http_client.hpp"

namespace cast {
namespace {

constexpr const char* kRendererTarget = "urn:schemas-upnp-org:device:MediaRenderer:1";
constexpr auto kConnectLimit = std::chrono::seconds(3);

struct Service {
  std::string type;
  std::string control;
};

/// The first service whose type names `name` (":service:" + name + ":"), its control URL resolved against the
/// location; services of embedded devices count in document order.
std::optional<Service> serviceNamed(std::string_view text, std::string_view location, std::string_view name) {
  // The colons on both sides make the name match whole and in any version:
  // ":service:RenderingControl:" is found in a type ending in "RenderingControl:1" or
  // "RenderingControl:2", but not in one with "GroupRenderingControl".
  const std::string wanted = fmt::format(":service:{}:", name);
  constexpr std::string_view kOpen = "<service>";
  constexpr std::string_view kClose = "</service>";
  for (auto at = text.find(kOpen); at != std::string_view::npos;) {
    const auto end = text.find(kClose, at + kOpen.size());
    if (end == std::string_view::npos) break;
    const auto body = text.substr(at + kOpen.size(), end - at - kOpen.size());
    // Moved on before the checks, so that a service passed over is not read again.
    at = text.find(kOpen, end + kClose.size());
    const auto type = upnpElement(body, "serviceType", false);
    const auto control = upnpElement(body, "controlURL", false);
    if (!type || !control || type->find(wanted) == std::string::npos) continue;
    auto resolved = base::uri::resolve(location, *control);
    // A control URL that cannot be resolved does not end the search; a later service of the same
    // type may still serve.
    if (!resolved) continue;
    return Service{.type = *type, .control = std::move(*resolved)};
  }
  return std::nullopt;
}

std::string tag(std::string_view text, std::string_view name) {
  // An absent element reads as an empty text, so a description lacking, say, its model name still
  // parses.
  return upnpUnescape(upnpElement(text, name).value_or(""));
}

std::string firstOf(const std::set<std::string>& types, std::initializer_list<const char*> names) {
  // The order of `names` decides, not that of the set, so callers list the preferred spelling
  // first.
  for (const char* name : names)
    if (types.contains(name)) return name;
  return {};
}

}  // namespace

std::optional<UpnpDescription> UpnpDescription::parse(std::string_view text, std::string_view location) {
  // The transport is the one service a description must have; without the others their URLs stay
  // unset and their types empty.
  auto transport = serviceNamed(text, location, "AVTransport");
  if (!transport) return std::nullopt;
  auto rendering = serviceNamed(text, location, "RenderingControl");
  auto connections = serviceNamed(text, location, "ConnectionManager");
  return UpnpDescription{.id = tag(text, "UDN"),
                         .name = tag(text, "friendlyName"),
                         .maker = tag(text, "manufacturer"),
                         .model = tag(text, "modelName"),
                         .transport = transport->control,
                         .transportType = transport->type,
                         .rendering = rendering ? std::optional(rendering->control) : std::nullopt,
                         .connections = connections ? std::optional(connections->control) : std::nullopt,
                         .renderingType = rendering ? rendering->type : "",
                         .connectionsType = connections ? connections->type : ""};
}

std::optional<std::string> ssdpLocation(std::string_view answer, std::string_view sender) {
  const auto field = ssdpField(answer, "location");
  if (!field) return std::nullopt;
  // The first word only: a location holds no spaces.
  std::size_t end = 0;
  while (end < field->size() && static_cast<unsigned char>((*field)[end]) > 0x20) ++end;
  std::string location = field->substr(0, end);
  // Only a device's own address is fetched: an answer naming another host would aim us, and later the file
  // host, wherever its sender likes.
  const auto uri = base::Uri::parse(location);
  // The host is compared with the sender as text, so a host name is refused even if it leads to
  // the same device. The port is free.
  if (!uri || uri->scheme != "http" || uri->host != sender) return std::nullopt;
  return location;
}

CastAbility upnpAbilityFrom(std::string_view sink, int maxRate) {
  std::set<std::string> types;
  for (const auto entry : base::text::split(sink, ",")) {
    const auto parts = base::text::split(entry, ":");
    // An entry has the form protocol:network:type:extras, so "http-get:*:audio/FLAC:*" adds
    // "audio/flac". Entries with fewer than three parts are skipped.
    if (parts.size() >= 3) types.insert(base::text::asciiLower(base::text::trim(parts[2])));
  }
  const auto pick = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
    auto found = firstOf(types, names);
    return found.empty() ? std::nullopt : std::optional(std::move(found));
  };
  // The device's own spelling is kept: one that lists just "audio/x-flac" gets that as its FLAC
  // type. A format it does not list stays unset.
  return CastAbility{.flac = pick({"audio/flac", "audio/x-flac"}),
                     .mp3 = pick({"audio/mpeg", "audio/mp3"}),
                     .wav = pick({"audio/wav", "audio/x-wav", "audio/wave"}),
                     .maxRate = maxRate,
                     .maxBits = 24};
}

base::Task<std::shared_ptr<UpnpTarget>> describedRenderer(std::shared_ptr<net::HttpClient> client,
                                                          std::string location) {
  try {
    const auto response = co_await client->send(
        net::Request{.url = location, .timeout = kDescriptionLimit, .maxBodyBytes = kUpnpBodyLimit, .quiet = true});
    response.requireOk();
    // The parsing runs off the UI thread, on copies of the body and the location that the worker's
    // function owns.
    auto description = co_await base::runInWorker(
        [text = response.body, location] { return UpnpDescription::parse(base::text::repairUtf8(text), location); });
    if (!description) co_return nullptr;
    // Sonos players are offered as zone groups by findSonos(), so listing them here would show
    // them twice. The maker is compared in lower case and anywhere in the text.
    if (base::text::asciiLower(description->maker).find("sonos") != std::string::npos) co_return nullptr;
    // Checked before the first control call, so GetProtocolInfo is not sent to a renderer refused
    // here.
    if (!description->keepsTo(location)) {
      base::log("cast: a renderer at {} names controls elsewhere; left out", base::redact(location));
      co_return nullptr;
    }
    // The formats are asked of the connection service, so a renderer without one cannot be judged
    // and is left out.
    if (!description->connections) co_return nullptr;
    const auto answer =
        co_await upnpCall(client, *description->connections, description->connectionsType, "GetProtocolInfo");
    const auto sink = answer.find("Sink");
    const auto kind = upnpKindOf(description->maker, description->model, description->name);
    // The sink list is read for types alone, so the highest rate comes from the kind: 192000 for a
    // receiver, 48000 for the rest.
    auto ability =
        upnpAbilityFrom(sink == answer.end() ? "" : sink->second, kind == SpeakerKind::receiver ? 192000 : 48000);
    // With none of the three formats there is nothing the device could be sent.
    if (!ability.flac && !ability.mp3 && !ability.wav) co_return nullptr;
    co_return std::make_shared<UpnpTarget>(std::move(*description), std::move(location), std::move(ability));
  } catch (const std::exception& error) {
    base::log("cast: no renderer at {}: {}", base::redact(location), error.what());
  }
  co_return nullptr;
}

base::Task<std::vector<std::shared_ptr<UpnpTarget>>> findUpnp(base::Duration wait) {
  // Shared with the callback, which thus keeps the list alive for as long as it exists itself.
  auto locations = std::make_shared<std::vector<std::string>>();
  co_await ssdpSearch(
      kRendererTarget,
      [locations](const std::string& sender, const std::string& answer) {
        auto location = ssdpLocation(answer, sender);
        // A device may answer more than once; each location is kept one time, so it is described
        // once.
        if (location && std::find(locations->begin(), locations->end(), *location) == locations->end())
          locations->push_back(std::move(*location));
      },
      wait);
  auto client = base::make<net::HttpClient>(net::HttpClientOptions{.connectTimeout = kConnectLimit, .direct = true});
  std::vector<base::Task<std::shared_ptr<UpnpTarget>>> fetches;
  // A turn of the loop between starts: many renderers answer at once, and setting up all their requests in one
  // turn would hold the loop for milliseconds.
  for (const auto& location : *locations) {
    fetches.push_back(describedRenderer(client, location));
    co_await base::yieldToLoop();
  }
  std::vector<std::shared_ptr<UpnpTarget>> found;
  try {
    // The nulls of renderers left out are dropped here.
    for (auto& target : co_await base::allOf(std::move(fetches)))
      if (target) found.push_back(std::move(target));
  } catch (...) {
    // Cancels the descriptions still being fetched before the error goes on.
    client->cancelAll();
    throw;
  }
  client->cancelAll();
  co_return sortedByName(found);
}

}  // namespace cast
