/*
 * Stores a UPnP renderer as JSON, restores it, and drives it over SOAP once it is opened. A target
 * has no setters, so several speakers can share it, while each speaker that opening makes gets an
 * HTTP client of its own, and closing one cancels only its calls. Control URLs come from the
 * device, so restoring a target checks them against the location's host. Transport actions go
 * through one helper that adds the instance; volume goes to a separate service that a renderer may
 * lack.
 */
#include "cast/upnp_renderer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "cast/upnp_soap.hpp"
#include "net/http_client.hpp"

namespace cast {
namespace {

std::string requiredText(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  if (value == nullptr || !value->is_string()) throw base::JsonError(fmt::format("\"{}\" is not a text", key));
  return value->get<std::string>();
}

// A missing key and a null both read as none, matching the null that textOrNull writes; a value of
// another type throws instead of passing for an absent service.
std::optional<std::string> optionalText(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw base::JsonError(fmt::format("\"{}\" is not a text", key));
  return value->get<std::string>();
}

base::Json textOrNull(const std::optional<std::string>& text) { return text ? base::Json(*text) : base::Json(nullptr); }

/// Whether `url` is an http URL on `host`.
bool onHost(std::string_view url, std::string_view host) {
  // The port is not compared: a control URL on port 8080 passes for a location on port 80 of the
  // same host.
  const auto parsed = base::Uri::parse(url);
  return parsed && parsed->scheme == "http" && !parsed->host.empty() && parsed->host == host;
}

std::optional<std::string> rendering(const UpnpDescription& description) {
  // The type is part of every SOAP request and upnpCall throws on an empty one, so a rendering URL
  // without a type counts as no volume service.
  if (description.renderingType.empty()) return std::nullopt;
  return description.rendering;
}

}  // namespace

bool UpnpDescription::keepsTo(std::string_view location) const {
  const auto where = base::Uri::parse(location);
  if (!where || where->scheme != "http" || where->host.empty()) return false;
  // An absent URL passes whatever its type, since nothing will be sent there. The transport is a
  // plain string that converts to a filled optional, so it is checked in every case and an empty
  // one fails.
  const auto fits = [&](const std::optional<std::string>& url, const std::string& type) {
    return !url || (onHost(*url, where->host) && upnpSafeServiceType(type));
  };
  return fits(transport, transportType) && fits(rendering, renderingType) && fits(connections, connectionsType);
}

// ---- the target ----

UpnpTarget::UpnpTarget(UpnpDescription description, std::string location, CastAbility ability)
    : description_(std::move(description)), location_(std::move(location)), ability_(std::move(ability)) {
  // Both come from the control URL, not from the location, which may use another port. If it does
  // not parse, they stay empty and -1.
  if (const auto transport = base::Uri::parse(description_.transport)) {
    host_ = transport->host;
    port_ = transport->effectivePort();
  }
}

SpeakerKind UpnpTarget::kind() const { return upnpKindOf(description_.maker, description_.model, description_.name); }

std::shared_ptr<CastSpeaker> UpnpTarget::open() const {
  // Speakers are on the local network: never through the desktop's proxy.
  return base::make<UpnpSpeaker>(shared_from_this(),
                                 base::make<net::HttpClient>(net::HttpClientOptions{.direct = true}));
}

// Host and port are left out because the constructor derives them again from the transport URL.
// fromJson reads every key written here except "type", so a renamed key has to change in both.
base::Json UpnpTarget::toJson() const {
  base::Json out = base::Json::object();
  out["type"] = "upnp";
  out["location"] = location_;
  out["ability"] = ability_.toJson();
  out["id"] = description_.id;
  out["name"] = description_.name;
  out["maker"] = description_.maker;
  out["model"] = description_.model;
  out["transport"] = description_.transport;
  out["transportType"] = description_.transportType;
  out["rendering"] = textOrNull(description_.rendering);
  out["renderingType"] = description_.renderingType;
  out["connections"] = textOrNull(description_.connections);
  out["connectionsType"] = description_.connectionsType;
  return out;
}

std::shared_ptr<UpnpTarget> UpnpTarget::fromJson(const base::Json& object) {
  if (!object.is_object()) throw base::JsonError("a renderer is not an object");
  const auto* ability = base::json::find(object, "ability");
  if (ability == nullptr) throw base::JsonError("\"ability\" is missing");
  UpnpDescription description{.id = requiredText(object, "id"),
                              .name = requiredText(object, "name"),
                              .maker = requiredText(object, "maker"),
                              .model = requiredText(object, "model"),
                              .transport = requiredText(object, "transport"),
                              .transportType = requiredText(object, "transportType"),
                              .rendering = optionalText(object, "rendering"),
                              .connections = optionalText(object, "connections"),
                              .renderingType = requiredText(object, "renderingType"),
                              .connectionsType = requiredText(object, "connectionsType")};
  auto location = requiredText(object, "location");
  // The check reads both values, so it has to come before the moves on the next line.
  if (!description.keepsTo(location)) throw base::JsonError("a renderer's controls are not on its own host");
  return std::make_shared<UpnpTarget>(std::move(description), std::move(location), CastAbility::fromJson(*ability));
}

// ---- the speaker ----

UpnpSpeaker::UpnpSpeaker(std::shared_ptr<const UpnpTarget> target, std::shared_ptr<net::HttpClient> client)
    : target_(std::move(target)), client_(std::move(client)) {}

// The arguments are taken by value so that they live in the coroutine's frame while the call is
// pending. InstanceID goes first and the rest keep their order: a seek to 90.7 s sends InstanceID
// 0, Unit REL_TIME, Target 0:01:30.
base::Task<std::map<std::string, std::string>> UpnpSpeaker::transport(
    std::string action, std::vector<std::pair<std::string, std::string>> arguments) {
  const auto self = base::sharedFrom(this);
  UpnpArguments all = {{"InstanceID", "0"}};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const auto& description = target_->description();
  co_return co_await upnpCall(client_, description.transport, description.transportType, std::move(action),
                              std::move(all));
}

base::Task<> UpnpSpeaker::setTrack(CastLoad load) {
  const auto self = base::sharedFrom(this);
  const auto metadata = upnpDidl(load, kDlnaFeatures);
  co_await transport("SetAVTransportURI", {{"CurrentURI", load.url}, {"CurrentURIMetaData", metadata}});
}

// Without a load the action is still sent, with both arguments empty, so the device learns that
// nothing follows.
base::Task<> UpnpSpeaker::setNext(std::optional<CastLoad> load) {
  const auto self = base::sharedFrom(this);
  const auto uri = load ? load->url : std::string();
  const auto metadata = load ? upnpDidl(*load, kDlnaFeatures) : std::string();
  co_await transport("SetNextAVTransportURI", {{"NextURI", uri}, {"NextURIMetaData", metadata}});
}

base::Task<> UpnpSpeaker::play() {
  const auto self = base::sharedFrom(this);
  co_await transport("Play", {{"Speed", "1"}});
}

base::Task<> UpnpSpeaker::pause() {
  const auto self = base::sharedFrom(this);
  co_await transport("Pause");
}

base::Task<> UpnpSpeaker::stop() {
  const auto self = base::sharedFrom(this);
  co_await transport("Stop");
}

base::Task<> UpnpSpeaker::seek(base::Duration position) {
  const auto self = base::sharedFrom(this);
  co_await transport("Seek", {{"Unit", "REL_TIME"}, {"Target", upnpClock(position)}});
}

// The calls run one after the other, so state and position belong to slightly different moments;
// if the first throws, the second is not sent.
base::Task<CastReading> UpnpSpeaker::read() {
  const auto self = base::sharedFrom(this);
  const auto info = co_await transport("GetTransportInfo");
  const auto position = co_await transport("GetPositionInfo");
  co_return upnpReading(info, position);
}

// A renderer without a usable rendering service and a reply without CurrentVolume both give 0, the
// same as a real level of 0.
base::Task<int> UpnpSpeaker::volume() {
  const auto self = base::sharedFrom(this);
  const auto& description = target_->description();
  const auto url = rendering(description);
  if (!url) co_return 0;
  const auto answer = co_await upnpCall(client_, *url, description.renderingType, "GetVolume",
                                        {{"InstanceID", "0"}, {"Channel", "Master"}});
  const auto found = answer.find("CurrentVolume");
  co_return found == answer.end() ? 0 : upnpLevel(found->second);
}

// Without a rendering service this does nothing and succeeds. Otherwise the level is clamped
// first: 130 is sent as 100, -5 as 0.
base::Task<> UpnpSpeaker::setVolume(int volume) {
  const auto self = base::sharedFrom(this);
  const auto& description = target_->description();
  const auto url = rendering(description);
  if (!url) co_return;
  co_await upnpCall(
      client_, *url, description.renderingType, "SetVolume",
      {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", std::to_string(std::clamp(volume, 0, 100))}});
}

base::Task<> UpnpSpeaker::release() { return base::completed(); }

void UpnpSpeaker::close() { client_->cancelAll(); }

}  // namespace cast
