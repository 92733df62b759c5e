#!/usr/bin/python3
"""Makes the cast fuzzers' seed files: what the test speakers send, whole and cut short.

    tests/cast/fuzz/make_corpus.py      writes corpus/upnp, corpus/channel and corpus/mdns
"""

import json
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

SSDP = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
        "LOCATION: http://192.168.1.20:49152/description.xml\r\nSERVER: Linux/6 UPnP/1.0 Renderer/1\r\n"
        "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nUSN: uuid:den-1::urn:schemas-upnp-org:device:MediaRenderer:1"
        "\r\n\r\n")

DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
  <friendlyName> Den &lt;2&gt; </friendlyName><manufacturer>Acme &amp; Sons</manufacturer><modelName>Box</modelName>
  <UDN>uuid:den-1</UDN>
  <serviceList>
    <service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
      <controlURL>cm/control</controlURL></service>
  </serviceList>
  <deviceList><device><serviceList>
    <service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>
      <controlURL>/av/control</controlURL></service>
    <service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>
      <controlURL>http://192.168.1.20:49152/rc/control</controlURL></service>
  </serviceList></device></deviceList>
</device></root>"""


def soap(action, values):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
            f'<u:{action}Response xmlns:u="urn:schemas-upnp-org:service:AVTransport:1">{values}'
            f'</u:{action}Response></s:Body></s:Envelope>')


def member(uuid, name, host, invisible=0):
    return (f'<ZoneGroupMember UUID="{uuid}" Location="http://{host}:1400/xml/device_description.xml" '
            f'ZoneName="{name}" Invisible="{invisible}"/>')


HOUSEHOLD = ('<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator="RINCON_K" ID="RINCON_K:7">' +
             member("RINCON_K", "Kitchen", "10.0.0.3") +
             '<ZoneGroupMember UUID="RINCON_D" Location="http://10.0.0.4:1400/x.xml" '
             'ZoneName="Bob&apos;s &quot;Den&quot; &gt;"><Satellite UUID="RINCON_S" ZoneName="Rear" Invisible="1"/>'
             '</ZoneGroupMember>' + member("RINCON_B", "Sub", "10.0.0.5", 1) +
             '</ZoneGroup></ZoneGroups><VanishedDevices/></ZoneGroupState>')


def escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


UPNP = {
    "ssdp": SSDP,
    "description": DESCRIPTION,
    "position": soap("GetPositionInfo", "<Track>1</Track><TrackDuration>0:10:00</TrackDuration>"
                     "<TrackURI>http://192.168.1.2:4000/a/1.flac?x=1&amp;y=2</TrackURI><RelTime>0:01:02.500</RelTime>"),
    "transport": soap("GetTransportInfo", "<CurrentTransportState>PLAYING</CurrentTransportState>"
                      "<CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>"),
    "volume": soap("GetVolume", "<CurrentVolume>37</CurrentVolume>"),
    "protocols": soap("GetProtocolInfo", "<Source></Source><Sink>http-get:*:audio/flac:*,http-get:*:audio/mpeg:*,"
                      "http-get:*:audio/L16;rate=44100;channels=2:*,http-get:*:audio/wav:DLNA.ORG_PN=LPCM</Sink>"),
    "fault": '<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>401</errorCode></UPnPError></detail>'
             '</s:Fault></s:Body></s:Envelope>',
    "sonos-state": soap("GetZoneGroupState", f"<ZoneGroupState>{escaped(HOUSEHOLD)}</ZoneGroupState>"),
    "sonos-twice": soap("GetZoneGroupState", f"<ZoneGroupState>{escaped(escaped(HOUSEHOLD))}</ZoneGroupState>"),
    "sonos-plain": HOUSEHOLD,
}


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, value):
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    data = value.encode()
    return varint(number << 3 | 2) + varint(len(data)) + data


def frame(namespace, payload, source="receiver-0", destination="sender-0"):
    record = (field(1, 0) + field(2, source) + field(3, destination) + field(4, namespace) + field(5, 0) +
              field(6, json.dumps(payload)))
    return struct.pack(">I", len(record)) + record


MEDIA = "urn:x-cast:com.google.cast.media"
CHANNEL = {
    "pong": frame("urn:x-cast:com.google.cast.tp.heartbeat", {"type": "PONG"}),
    "receiver": frame("urn:x-cast:com.google.cast.receiver", {
        "type": "RECEIVER_STATUS", "requestId": 1, "status": {
            "applications": [{"appId": "CC1AD845", "sessionId": "s-1", "transportId": "t-1",
                              "namespaces": [{"name": MEDIA}]}],
            "volume": {"level": 0.5, "muted": False}}}),
    "media": frame(MEDIA, {"type": "MEDIA_STATUS", "requestId": 2, "status": [{
        "mediaSessionId": 3, "playerState": "PLAYING", "currentTime": 12.5, "idleReason": None,
        "media": {"contentId": "http://192.168.1.2:4000/a", "duration": 200.0}}]}, "t-1"),
    "two": frame("urn:x-cast:com.google.cast.tp.connection", {"type": "CLOSE"}) +
           frame(MEDIA, {"type": "LOAD_FAILED", "requestId": 4}, "t-1"),
}


def name(labels):
    return b"".join(bytes([len(l)]) + l.encode() for l in labels) + b"\0"


def mdns(texts, srv=True):
    instance = name(["Kitchen-1234", "_googlecast", "_tcp", "local"])
    records = []
    records.append(name(["_googlecast", "_tcp", "local"]) + struct.pack(">HHIH", 12, 1, 120, len(instance)) + instance)
    if srv:
        target = name(["kitchen", "local"])
        data = struct.pack(">HHH", 0, 0, 8009) + target
        records.append(b"\xc0\x2e" + struct.pack(">HHIH", 33, 0x8001, 120, len(data)) + data)
    txt = b"".join(bytes([len(t)]) + t.encode() for t in texts)
    records.append(b"\xc0\x2e" + struct.pack(">HHIH", 16, 0x8001, 4500, len(txt)) + txt)
    return struct.pack(">HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records)


MDNS = {
    "answer": mdns(["id=0123456789abcdef", "fn=Kitchen speaker", "md=Google Home", "ca=4101", "st=0"]),
    "no-srv": mdns(["id=42", "fn=Den", "rs="], srv=False),
    "no-name": mdns(["id=42", "md=Chromecast"]),
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for key, value in seeds.items():
        data = value.encode() if isinstance(value, str) else value
        for suffix, part in (("", data), ("-cut", data[: len(data) * 2 // 3])):
            with open(os.path.join(path, key + suffix), "wb") as out:
                out.write(part)


write("upnp", UPNP)
# The channel target's first byte chooses where the bytes are cut in two arrivals.
write("channel", {key: bytes([len(value) // 2 % 256]) + value for key, value in CHANNEL.items()})
write("mdns", MDNS)
