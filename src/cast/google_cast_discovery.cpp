/*
 * Searches the network for cast devices and turns each usable answer into a target that can be
 * kept as JSON or open a speaker. A search multicasts one query three times; each datagram that
 * comes back goes through googleCastFrom, which walks the DNS records with dnsName and
 * PacketReader and gathers the text strings with readTexts. Targets land in a map by device id,
 * shared by the socket callback and the search, which sorts them into its result. A malformed
 * packet yields no target, while malformed JSON throws.
 */
#include "cast/google_cast_discovery.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/json.hpp"
#include "base/object.hpp"
#include "base/text.hpp"
#include "cast/google_cast_speaker.hpp"
#include "cast/upnp_ssdp.hpp"

namespace cast {
namespace {

constexpr const char* kMdnsGroup = "224.0.0.251";
constexpr int kMdnsPort = 5353;
constexpr std::uint16_t kTypeTxt = 16;
constexpr std::uint16_t kTypeSrv = 33;

std::string requiredText(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  if (value == nullptr || !value->is_string()) throw base::JsonError(fmt::format("\"{}\" is not a text", key));
  return value->get<std::string>();
}

/// Reads big-endian numbers from a packet; any read past its end makes `ok` false and gives 0.
struct PacketReader {
  std::string_view packet;
  bool ok = true;

  // The casts to unsigned bytes matter because char may be signed: 0x1F 0x49 gives 31 * 256 + 73 =
  // 8009. Nothing sets `ok` back to true, so a caller can make several reads and test it once.
  std::uint16_t u16(std::size_t at) {
    if (at + 2 > packet.size()) {
      ok = false;
      return 0;
    }
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(packet[at]) << 8) |
                                      static_cast<std::uint8_t>(packet[at + 1]));
  }
};

/// The key and value of each "key=value" string of a text record; strings without a key are passed over.
void readTexts(std::string_view data, std::map<std::string, std::string>& into) {
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t length = static_cast<std::uint8_t>(data[at]);
    // A length that runs past the record is cut to what is left, because substr clamps it; `at` is
    // below the size here, so `at + 1` cannot throw.
    const auto text = base::text::repairUtf8(data.substr(at + 1, length));
    at += 1 + length;
    const auto equals = text.find('=');
    // The first '=' splits the string, so "fn=A=B" gives "fn" the value "A=B". A key that comes
    // again replaces its earlier value.
    if (equals == std::string::npos || equals == 0) continue;
    into[text.substr(0, equals)] = text.substr(equals + 1);
  }
}

std::string lowered(std::string text) {
  // Taking unsigned char keeps bytes above 127 within what std::tolower accepts.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// ---- the target ----

GoogleCastTarget::GoogleCastTarget(std::string id, std::string name, std::string model, std::string host, int port,
                                   std::shared_ptr<CastKeys> keys)
    : id_(std::move(id)),
      name_(std::move(name)),
      model_(std::move(model)),
      host_(std::move(host)),
      port_(port),
      keys_(std::move(keys)) {}

std::shared_ptr<GoogleCastTarget> GoogleCastTarget::fromJson(const base::Json& object, std::shared_ptr<CastKeys> keys) {
  if (!object.is_object()) throw base::JsonError("a Google Cast device is not an object");
  const auto* port = base::json::find(object, "port");
  if (port == nullptr || !port->is_number_integer()) throw base::JsonError("\"port\" is not a whole number");
  // Read as 64 bits and range-checked before the cast to int: 4294975305 would otherwise narrow to
  // 8009 and pass.
  const auto number = port->get<std::int64_t>();
  if (number < 1 || number > 65535) throw base::JsonError("\"port\" is not a port");
  return std::make_shared<GoogleCastTarget>(requiredText(object, "id"), requiredText(object, "name"),
                                            requiredText(object, "model"), requiredText(object, "host"),
                                            static_cast<int>(number), std::move(keys));
}

SpeakerKind GoogleCastTarget::kind() const { return upnpKindOf("", model_, name_); }

CastAbility GoogleCastTarget::ability() const {
  return CastAbility{.flac = "audio/flac",
                     .mp3 = "audio/mpeg",
                     .wav = "audio/wav",
                     .maxRate = kind() == SpeakerKind::receiver ? 192000 : 96000,
                     .maxBits = 24};
}

// Each call gives a separate speaker, which connects only when first used. The id goes along
// because the device's trusted key is filed under it.
std::shared_ptr<CastSpeaker> GoogleCastTarget::open() const {
  return base::make<GoogleCastSpeaker>(host_, port_, name_, id_, keys_);
}

base::Json GoogleCastTarget::toJson() const {
  base::Json out = base::Json::object();
  out["type"] = "cast";
  out["id"] = id_;
  out["name"] = name_;
  out["model"] = model_;
  out["host"] = host_;
  out["port"] = port_;
  return out;
}

// ---- reading answers ----

std::string googleCastQuery() {
  // The explicit lengths here and below keep the zero bytes, at which a plain C string would end.
  // The size adds up as 12 for the header, 12 + 5 + 6 for the labels with their length bytes, and
  // 5 for the closing zero, type and class: 40.
  std::string query("\0\0\0\0\0\1\0\0\0\0\0\0", 12);
  for (const std::string_view label : {"_googlecast", "_tcp", "local"}) {
    query += static_cast<char>(label.size());
    query += label;
  }
  query += std::string("\0\0\x0c\0\x01", 5);
  return query;
}

std::optional<std::pair<std::string, std::size_t>> dnsName(std::string_view packet, std::size_t offset) {
  std::string name;
  std::optional<std::size_t> after;
  // Every pointer must lead somewhere new: more jumps than the packet has places is a loop.
  std::size_t jumps = 0;
  std::size_t at = offset;
  while (true) {
    if (at >= packet.size()) return std::nullopt;
    const auto length = static_cast<std::uint8_t>(packet[at]);
    if (length == 0) {
      ++at;
      break;
    }
    if ((length & 0xC0) == 0xC0) {
      if (at + 1 >= packet.size() || ++jumps > packet.size()) return std::nullopt;
      // Only the first pointer fixes where the caller reads on; later ones merely lead to more of
      // the name. The bytes 0xC0 0x0C at offset 50 continue the name at 0 * 256 + 12 = 12 and make
      // the returned offset 52.
      if (!after) after = at + 2;
      at = static_cast<std::size_t>(length & 0x3F) * 256 + static_cast<std::uint8_t>(packet[at + 1]);
      continue;
    }
    if (at + 1 + length > packet.size()) return std::nullopt;
    if (!name.empty()) name += '.';
    name += base::text::repairUtf8(packet.substr(at + 1, length));
    at += 1 + length;
  }
  return std::pair{std::move(name), after.value_or(at)};
}

std::shared_ptr<GoogleCastTarget> googleCastFrom(std::string_view packet, const std::string& sender,
                                                 std::shared_ptr<CastKeys> keys) {
  if (packet.size() < 12) return nullptr;
  PacketReader read{packet};
  const std::size_t questions = read.u16(4);
  // The answer, authority and additional sections are walked as one list, so the text and service
  // records count wherever they stand.
  const std::size_t records = std::size_t{read.u16(6)} + read.u16(8) + read.u16(10);
  std::size_t at = 12;
  for (std::size_t i = 0; i < questions; ++i) {
    const auto name = dnsName(packet, at);
    if (!name) return nullptr;
    // Skips the question's type and class, two bytes each. Should this pass the end, the next
    // dnsName call returns none.
    at = name->second + 4;
  }
  std::map<std::string, std::string> texts;
  int port = kGoogleCastPort;
  for (std::size_t i = 0; i < records; ++i) {
    const auto name = dnsName(packet, at);
    if (!name) return nullptr;
    // Despite its name this is the offset of the type field: type, class and time to live fill 8
    // bytes, then come the 2-byte data length and the data itself.
    const std::size_t type = name->second;
    const auto recordType = read.u16(type);
    const std::size_t length = read.u16(type + 8);
    const std::size_t data = type + 10;
    if (!read.ok || data + length > packet.size()) return nullptr;
    if (recordType == kTypeSrv) {
      port = read.u16(data + 4);
      if (!read.ok || length < 6) return nullptr;
    } else if (recordType == kTypeTxt) {
      readTexts(packet.substr(data, length), texts);
    }
    at = data + length;
  }
  const auto id = texts.find("id");
  const auto name = texts.find("fn");
  // A query heard on the group, such as this search's own, carries no texts and ends here too.
  if (id == texts.end() || name == texts.end()) return nullptr;
  const auto model = texts.find("md");
  return std::make_shared<GoogleCastTarget>(id->second, name->second, model == texts.end() ? "" : model->second, sender,
                                            port, std::move(keys));
}

// ---- searching ----

base::Task<std::vector<std::shared_ptr<GoogleCastTarget>>> findGoogleCast(base::Duration wait,
                                                                          std::shared_ptr<CastKeys> keys) {
  // Keyed by id, so a device that answers all three queries appears once, with its latest answer.
  auto found = std::make_shared<std::map<std::string, std::shared_ptr<GoogleCastTarget>>>();
  MulticastSockets sockets(
      searchAddresses(),
      [found, keys](const std::string& sender, std::string_view datagram) {
        if (auto target = googleCastFrom(datagram, sender, keys)) (*found)[target->id()] = std::move(target);
      },
      255);
  const auto query = googleCastQuery();
  // Repeated because a datagram can get lost. The pause after the last query leaves time for its
  // answers; the default 2 s makes three waits of about 666 ms.
  for (int i = 0; i < 3; ++i) {
    sockets.send(kMdnsGroup, kMdnsPort, query);
    co_await base::sleepFor(wait / 3);
  }
  sockets.close();
  std::vector<std::shared_ptr<GoogleCastTarget>> out;
  for (auto& [id, target] : *found) out.push_back(std::move(target));
  std::ranges::sort(out, [](const auto& a, const auto& b) { return lowered(a->name()) < lowered(b->name()); });
  co_return out;
}

}  // namespace cast
