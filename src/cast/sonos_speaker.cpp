/*
 * Finds the household's players, turns their topology into groups and drives one group by SOAP
 * calls to its coordinator. The search yields the address of one player; groupsAt() asks it for
 * the topology, parses that on a worker and then reads each coordinator's model page for its kind.
 * A group is an immutable record that can be saved as JSON and read back, and open() makes a
 * speaker for it with an HTTP client of its own. The speaker keeps no playback state: each command
 * goes out through transport() or groupVolume(), and readings are asked of the device afresh.
 */
#include "cast/sonos_speaker.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "cast/upnp_ssdp.hpp"
#include "net/http_client.hpp"

namespace cast {
namespace {

constexpr const char* kZonePlayer = "urn:schemas-upnp-org:device:ZonePlayer:1";
constexpr const char* kTopologyType = "urn:schemas-upnp-org:service:ZoneGroupTopology:1";
constexpr const char* kTopologyPath = "/ZoneGroupTopology/Control";
constexpr const char* kTransportType = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kTransportPath = "/MediaRenderer/AVTransport/Control";
constexpr const char* kVolumeType = "urn:schemas-upnp-org:service:GroupRenderingControl:1";
constexpr const char* kVolumePath = "/MediaRenderer/GroupRenderingControl/Control";
constexpr const char* kModelPath = "/xml/device_description.xml";
constexpr auto kConnectLimit = std::chrono::seconds(3);

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Where the next `<name` stands whose name ends there (the next character is no word character), from `from`.
std::size_t tagAt(std::string_view text, std::string_view open, std::size_t from) {
  // The search for "<ZoneGroup" also hits "<ZoneGroups" and "<ZoneGroupMember"; the "s" or "M"
  // that follows is a word character, so those hits are passed over. A tag cut off right after its
  // name still counts.
  for (auto at = text.find(open, from); at != std::string_view::npos; at = text.find(open, at + 1)) {
    const auto after = at + open.size();
    if (after >= text.size() || !isWordCharacter(text[after])) return at;
  }
  return std::string_view::npos;
}

/// Whether a coordinator's host is a player's address: a plain IPv4 address that is neither loopback, nor
/// unspecified, nor a group or reserved one, nor one of this computer's own (`own`), where no player runs. The
/// topology comes from whichever device answered the search first, and a name or such an address would aim our
/// requests (and the file host) elsewhere, at this computer's own servers among them.
bool playerAddress(const std::string& host, const std::vector<std::string>& own) {
  // inet_pton takes nothing but a dotted IPv4 address, so a host name or an IPv6 address fails
  // here without any lookup.
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  // The first octet decides: 0 is unspecified, 127 is loopback, 224 to 239 are groups and 240 to
  // 255 are reserved. The address is in network order, hence ntohl before the shift.
  const auto first = ntohl(address.s_addr) >> 24;
  if (first == 0 || first == 127 || first >= 224) return false;
  // The comparison is by text, so `own` must hold its addresses in the dotted form that inet_ntop
  // writes.
  char plain[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, plain, sizeof plain);
  return std::find(own.begin(), own.end(), plain) == own.end();
}

std::shared_ptr<net::HttpClient> lanClient() {
  // Speakers are on the local network: never through the desktop's proxy.
  return base::make<net::HttpClient>(net::HttpClientOptions{.connectTimeout = kConnectLimit, .direct = true});
}

// The parameters are taken by value, so the coroutine's frame owns them while it waits, whatever
// becomes of the caller's own.
base::Task<std::map<std::string, std::string>> soap(std::shared_ptr<net::HttpClient> client, std::string host,
                                                    std::string path, std::string type, std::string action,
                                                    UpnpArguments arguments) {
  co_return co_await upnpCall(std::move(client), fmt::format("http://{}:{}{}", host, kSonosPort, path), type,
                              std::move(action), std::move(arguments));
}

/// The group with the kind of its coordinator's model; unchanged when the model cannot be read.
base::Task<std::shared_ptr<SonosGroup>> withModelKind(std::shared_ptr<net::HttpClient> client,
                                                      std::shared_ptr<SonosGroup> group) {
  // The kind is a detail that a group can do without: an error here is logged and the group goes
  // on with the kind it had, so one silent player does not cost the whole list.
  try {
    const auto response = co_await client->send(net::Request{
        .url = fmt::format("http://{}:{}{}", group->host(), kSonosPort, kModelPath),
        .timeout = kSonosModelLimit,
        .maxBodyBytes = kUpnpBodyLimit,
        .quiet = true,
    });
    const auto model = upnpElement(base::text::repairUtf8(response.body), "modelName");
    if (model) co_return group->withKind(speakerKindOf(upnpUnescape(*model)));
  } catch (const std::exception& error) {
    base::log("cast: no model for {}: {}", group->name(), error.what());
  }
  co_return group;
}

// A missing key, a null and a value of another type all throw the same JsonError, which names the
// key.
std::string requiredText(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  if (value == nullptr || !value->is_string()) throw base::JsonError(fmt::format("\"{}\" is not a text", key));
  return value->get<std::string>();
}

}  // namespace

// ---- the group ----

SonosGroup::SonosGroup(std::string id, std::string name, std::string host, std::vector<std::string> rooms,
                       SpeakerKind kind)
    : id_(std::move(id)), name_(std::move(name)), host_(std::move(host)), rooms_(std::move(rooms)), kind_(kind) {}

// A fixed answer, the same for each group: no player is asked for its formats.
CastAbility SonosGroup::ability() const {
  return {.flac = "audio/flac", .mp3 = "audio/mpeg", .wav = "audio/wav", .maxRate = 48000, .maxBits = 24};
}

// shared_from_this needs the group to be owned by a shared_ptr already. The new client belongs to
// this speaker alone, so closing one speaker leaves the requests of another running.
std::shared_ptr<CastSpeaker> SonosGroup::open() const {
  return base::make<SonosSpeaker>(shared_from_this(), lanClient());
}

// Builds a new group and leaves this one as it is, since speakers may be holding it.
std::shared_ptr<SonosGroup> SonosGroup::withKind(SpeakerKind kind) const {
  return std::make_shared<SonosGroup>(id_, name_, host_, rooms_, kind);
}

// The port and the maker are constants of the class and are not written. The keys here must match
// those that fromJson() requires.
base::Json SonosGroup::toJson() const {
  base::Json out = base::Json::object();
  out["type"] = "sonos";
  out["id"] = id_;
  out["name"] = name_;
  out["host"] = host_;
  out["rooms"] = rooms_;
  out["kind"] = std::string(nameOf(kind_));
  return out;
}

std::shared_ptr<SonosGroup> SonosGroup::fromJson(const base::Json& object) {
  if (!object.is_object()) throw base::JsonError("a Sonos group is not an object");
  const auto* rooms = base::json::find(object, "rooms");
  if (rooms == nullptr || !rooms->is_array()) throw base::JsonError("\"rooms\" is not a list");
  std::vector<std::string> names;
  // An empty list passes, but a single entry that is not a text rejects the whole group.
  for (const auto& room : *rooms) {
    if (!room.is_string()) throw base::JsonError("a room is not a text");
    names.push_back(room.get<std::string>());
  }
  const auto kind = speakerKindNamed(requiredText(object, "kind"));
  if (!kind) throw base::JsonError("\"kind\" names no kind of speaker");
  return std::make_shared<SonosGroup>(requiredText(object, "id"), requiredText(object, "name"),
                                      requiredText(object, "host"), std::move(names), *kind);
}

// ---- reading the topology ----

std::map<std::string, std::string> sonosAttributes(std::string_view tag) {
  // The colon keeps a prefixed name such as "xmlns:s" in one piece.
  const auto isNameCharacter = [](char c) { return isWordCharacter(c) || c == ':'; };
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < tag.size()) {
    if (!isNameCharacter(tag[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < tag.size() && isNameCharacter(tag[end])) ++end;
    // Only a name directly followed by an equals sign and a double quote is an attribute; a bare
    // word is stepped over. In UUID="A1" the name ends at 4, the closing quote is found at 8, the
    // value is the 2 characters from 6, and reading goes on at 9.
    if (end + 1 < tag.size() && tag[end] == '=' && tag[end + 1] == '"') {
      const auto close = tag.find('"', end + 2);
      // A value without its closing quote ends the reading; the attributes before it are kept.
      if (close == std::string_view::npos) break;
      out[std::string(tag.substr(i, end - i))] = upnpUnescape(tag.substr(end + 2, close - end - 2));
      // Going on behind the closing quote keeps text inside a value from being read as further
      // attributes.
      i = close + 1;
    } else {
      i = end;
    }
  }
  return out;
}

// A scan over the text rather than an XML parse: a group cut off before its end tag stops the
// scan, and the groups already read are still returned.
std::vector<std::shared_ptr<SonosGroup>> sonosGroupsFrom(std::string_view state, const std::vector<std::string>& own) {
  constexpr std::string_view kGroup = "<ZoneGroup";
  constexpr std::string_view kGroupEnd = "</ZoneGroup>";
  constexpr std::string_view kMember = "<ZoneGroupMember";
  std::vector<std::shared_ptr<SonosGroup>> groups;
  for (auto at = tagAt(state, kGroup, 0); at != std::string_view::npos;) {
    const auto headEnd = state.find('>', at + kGroup.size());
    if (headEnd == std::string_view::npos) break;
    // The end tag is searched with its ">", so "</ZoneGroupMember>" does not end the group early.
    const auto end = state.find(kGroupEnd, headEnd + 1);
    if (end == std::string_view::npos) break;
    const auto head = sonosAttributes(state.substr(at + kGroup.size(), headEnd - at - kGroup.size()));
    const auto body = state.substr(headEnd + 1, end - headEnd - 1);
    // Moved on to the next group before the checks below, so that their `continue` cannot come
    // back to the same group for ever.
    at = tagAt(state, kGroup, end + kGroupEnd.size());

    const auto coordinator = head.find("Coordinator");
    if (coordinator == head.end()) continue;
    std::optional<std::string> leader;
    std::string host;
    std::vector<std::string> rooms;
    for (auto member = tagAt(body, kMember, 0); member != std::string_view::npos;) {
      const auto close = body.find('>', member + kMember.size());
      if (close == std::string_view::npos) break;
      auto text = body.substr(member + kMember.size(), close - member - kMember.size());
      // A member tag that closes itself leaves its slash at the end of the text.
      if (text.ends_with('/')) text.remove_suffix(1);
      member = tagAt(body, kMember, close + 1);
      const auto attributes = sonosAttributes(text);
      const auto name = attributes.find("ZoneName");
      if (name == attributes.end()) continue;
      const auto uuid = attributes.find("UUID");
      // Looked at before the Invisible check, so an invisible coordinator still names the group
      // and gives its address.
      if (uuid != attributes.end() && uuid->second == coordinator->second) {
        leader = name->second;
        const auto location = attributes.find("Location");
        const auto uri = base::Uri::parse(location == attributes.end() ? "" : location->second);
        // An address that is missing or refused leaves the host empty, and the whole group is
        // dropped after the loop.
        host = uri && playerAddress(uri->host, own) ? uri->host : "";
      }
      const auto invisible = attributes.find("Invisible");
      if (invisible != attributes.end() && invisible->second == "1") continue;
      // Players that share a room name count as one room.
      if (std::find(rooms.begin(), rooms.end(), name->second) == rooms.end()) rooms.push_back(name->second);
    }
    if (!leader || host.empty()) continue;
    // Brings the coordinator's room to the front, and adds it if the coordinator was invisible and
    // so not listed. The name below counts the others: with Kitchen leading Bath and Den it is
    // "Kitchen + 2", and Kitchen alone is just "Kitchen".
    if (const auto own = std::find(rooms.begin(), rooms.end(), *leader); own != rooms.end()) rooms.erase(own);
    rooms.insert(rooms.begin(), *leader);
    auto name = rooms.size() >= 2 ? fmt::format("{} + {}", *leader, rooms.size() - 1) : *leader;
    groups.push_back(
        std::make_shared<SonosGroup>(coordinator->second, std::move(name), std::move(host), std::move(rooms)));
  }
  return sortedByName(groups);
}

base::Task<std::vector<std::shared_ptr<SonosGroup>>> SonosSpeaker::groupsAt(std::string host) {
  auto client = lanClient();
  try {
    auto reply = co_await soap(client, host, kTopologyPath, kTopologyType, "GetZoneGroupState", {});
    // An answer without this field gives an empty text here, not an error.
    auto state = std::move(reply["ZoneGroupState"]);
    // The answer's reader has unescaped the document once. A player that escaped it twice leaves entities where
    // the tags are; a document already in tags holds attribute values that must stay escaped until read. This
    // computer's addresses are listed afresh for each reading, so they follow its interfaces as they change.
    auto groups = co_await base::runInWorker([state = std::move(state)] {
      const auto text = base::text::trimStart(state);
      return sonosGroupsFrom(text.starts_with('<') ? std::string(text) : upnpUnescape(text), interfaceAddresses());
    });
    // One model page is read per group. withModelKind() hands its group back on an ordinary
    // exception, so the result still holds a group for each one parsed.
    std::vector<base::Task<std::shared_ptr<SonosGroup>>> kinds;
    kinds.reserve(groups.size());
    for (auto& group : groups) kinds.push_back(withModelKind(client, std::move(group)));
    auto out = co_await base::allOf(std::move(kinds));
    client->cancelAll();
    co_return out;
  } catch (...) {
    // Requests still open on this client are cancelled before the error goes on to the caller.
    client->cancelAll();
    throw;
  }
}

base::Task<std::vector<std::shared_ptr<SonosGroup>>> findSonos(base::Duration wait) {
  // Both completers are captured by copy and share their state with the copies, so the check after
  // the search sees what the callback completed.
  base::Completer<std::string> first;
  base::Completer<> done;
  co_await ssdpSearch(
      kZonePlayer,
      [first, done](const std::string& sender, const std::string& answer) {
        // Another device may answer every search: only a zone player's answer is the one asked for.
        if (first.done() || ssdpField(answer, "ST") != kZonePlayer) return;
        // The address is set before `done`, so it is there by the time anything waiting on `done`
        // goes on.
        first.complete(sender);
        done.complete();
      },
      wait, done.task());
  // Without this check a search that nobody answered would wait for ever on `first`.
  if (!first.done()) co_return std::vector<std::shared_ptr<SonosGroup>>{};
  co_return co_await SonosSpeaker::groupsAt(co_await first.task());
}

// ---- the speaker ----

SonosSpeaker::SonosSpeaker(std::shared_ptr<const SonosGroup> group, std::shared_ptr<net::HttpClient> client)
    : group_(std::move(group)), client_(std::move(client)) {}

base::Task<std::map<std::string, std::string>> SonosSpeaker::transport(std::string action, UpnpArguments arguments) {
  // Keeps the speaker alive until the answer is in, even if the caller drops its last pointer
  // meanwhile; the other coroutines of this class do the same.
  const auto self = base::sharedFrom(this);
  // Put in front of the action's own arguments: Play goes out as InstanceID "0", then Speed "1".
  arguments.insert(arguments.begin(), {"InstanceID", "0"});
  co_return co_await soap(client_, group_->host(), kTransportPath, kTransportType, std::move(action),
                          std::move(arguments));
}

base::Task<std::map<std::string, std::string>> SonosSpeaker::groupVolume(std::string action, UpnpArguments arguments) {
  const auto self = base::sharedFrom(this);
  arguments.insert(arguments.begin(), {"InstanceID", "0"});
  co_return co_await soap(client_, group_->host(), kVolumePath, kVolumeType, std::move(action), std::move(arguments));
}

// Sets the track without starting it; that takes a play() afterwards.
base::Task<> SonosSpeaker::setTrack(CastLoad load) {
  const auto self = base::sharedFrom(this);
  co_await transport("SetAVTransportURI", {{"CurrentURI", load.url}, {"CurrentURIMetaData", upnpDidl(load)}});
}

base::Task<> SonosSpeaker::setNext(std::optional<CastLoad> load) {
  const auto self = base::sharedFrom(this);
  // With no load the action is still sent, both arguments being empty texts, so the device hears
  // of the change.
  co_await transport("SetNextAVTransportURI", {{"NextURI", load ? load->url : std::string()},
                                               {"NextURIMetaData", load ? upnpDidl(*load) : std::string()}});
}

base::Task<> SonosSpeaker::play() {
  const auto self = base::sharedFrom(this);
  co_await transport("Play", {{"Speed", "1"}});
}

base::Task<> SonosSpeaker::pause() {
  const auto self = base::sharedFrom(this);
  co_await transport("Pause");
}

base::Task<> SonosSpeaker::stop() {
  const auto self = base::sharedFrom(this);
  co_await transport("Stop");
}

base::Task<> SonosSpeaker::seek(base::Duration position) {
  const auto self = base::sharedFrom(this);
  // REL_TIME makes the target a position within the current track.
  co_await transport("Seek", {{"Unit", "REL_TIME"}, {"Target", upnpClock(position)}});
}

base::Task<CastReading> SonosSpeaker::read() {
  const auto self = base::sharedFrom(this);
  // Two calls in turn, so the position may be slightly younger than the state; if either fails,
  // the whole reading fails.
  const auto info = co_await transport("GetTransportInfo");
  const auto position = co_await transport("GetPositionInfo");
  co_return upnpReading(info, position);
}

base::Task<int> SonosSpeaker::volume() {
  const auto self = base::sharedFrom(this);
  const auto answer = co_await groupVolume("GetGroupVolume");
  const auto found = answer.find("CurrentVolume");
  // An answer without a volume reads as 0.
  co_return found == answer.end() ? 0 : upnpLevel(found->second);
}

base::Task<> SonosSpeaker::setVolume(int volume) {
  const auto self = base::sharedFrom(this);
  // The snapshot records how loud the players are in relation to each other, and SetGroupVolume
  // scales them by it; without a fresh one, an older balance would be applied.
  co_await groupVolume("SnapshotGroupVolume");
  // Values out of range are clamped: 130 is sent as 100 and -5 as 0.
  co_await groupVolume("SetGroupVolume", {{"DesiredVolume", std::to_string(std::clamp(volume, 0, 100))}});
}

base::Task<> SonosSpeaker::release() {
  const auto self = base::sharedFrom(this);
  // The queue is named by the coordinator's UUID, which is the group's id: an id of "X" gives
  // "x-rincon-queue:X#0".
  co_await transport("SetAVTransportURI",
                     {{"CurrentURI", "x-rincon-queue:" + group_->id() + "#0"}, {"CurrentURIMetaData", ""}});
}

// Cancels the requests in flight; the client and the group stay in place.
void SonosSpeaker::close() { client_->cancelAll(); }

}  // namespace cast
