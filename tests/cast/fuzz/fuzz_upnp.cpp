// Feeds arbitrary bytes to every reader of what UPnP devices send, as the program reads them: an SSDP answer, a
// device description, a SOAP answer with the transport's state, volume and sink protocols, and a Sonos household's
// zone-group state, plain and escaped once more.
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "cast/sonos_speaker.hpp"
#include "cast/upnp_discovery.hpp"
#include "cast/upnp_renderer.hpp"
#include "cast/upnp_soap.hpp"
#include "cast/upnp_ssdp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = base::text::repairUtf8(bytes);

  cast::ssdpLocation(bytes, "192.168.1.20");
  cast::ssdpField(bytes, "ST");

  if (const auto description = cast::UpnpDescription::parse(text, "http://192.168.1.20:49152/description.xml"))
    description->keepsTo("http://192.168.1.20:49152/description.xml");

  const auto values = cast::upnpValues(text);
  cast::upnpReading(values, values);
  for (const auto& [name, value] : values) {
    cast::upnpLevel(value);
    cast::upnpAbilityFrom(value, 192000);
  }
  cast::upnpElement(text, "errorCode", false);
  cast::upnpElement(text, "modelName");

  // This computer's addresses, one of them a player's in the seeds.
  const std::vector<std::string> own{"127.0.0.1", "10.0.0.3"};
  if (const auto state = values.find("ZoneGroupState"); state != values.end()) {
    const auto trimmed = base::text::trimStart(state->second);
    cast::sonosGroupsFrom(trimmed.starts_with('<') ? std::string(trimmed) : cast::upnpUnescape(trimmed), own);
  }
  cast::sonosGroupsFrom(text, own);
  return 0;
}
