#!/usr/bin/python3
"""Makes the network fuzzers' seed files: request heads as players, speakers and remote-control clients send them,
self-signed certificates of the key kinds devices and KZ Servers present, whole and cut short, and D-Bus messages as
media-key daemons and remotes send them, in both byte orders.

    tests/net/fuzz/make_corpus.py      writes corpus/request, corpus/certificate, corpus/dbus and the remote API's
                                       corpus
Needs openssl and Debian's python3-gi.
"""

import os
import shutil
import subprocess
import tempfile

from gi.repository import Gio, GLib

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))

REQUESTS = {
    "get-range": "GET /kz/home/stream/t1?size=300&x=%20y HTTP/1.1\r\nHost: 127.0.0.1:36501\r\nRange: bytes=100-\r\n"
                 "User-Agent: mpv\r\n\r\n",
    "head-suffix": "HEAD /files/a%2Fb/../c.flac HTTP/1.1\r\nHost: 10.0.0.2:4000\r\nRange: bytes=-500\r\n"
                   "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
    "several": "GET /cast/0123456789abcdef0123456789abcdef HTTP/1.0\r\nRange: bytes=0-1,5-9\r\n"
               "Content-Range: bytes 0-99/100\r\nDate: Sunday, 06-Nov-94 08:49:37 GMT\r\n\r\n",
    "chunked": "POST /v1/commands/next/run HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
               "Content-Length: 12\r\nRetry-After: Sun Nov  6 08:49:37 1994\r\n\r\n",
}
REMOTE = {
    "list": "GET /v1/commands HTTP/1.1\r\nHost: 127.0.0.1:47812\r\nX-Kestrune-Token: " + "a" * 48 + "\r\n\r\n",
    "run-bearer": "POST /v1/commands/play-pause/run HTTP/1.1\r\nHost: 127.0.0.1:47812\r\nAuthorization: Bearer  " +
                  "a" * 48 + "\r\nContent-Length: 0\r\n\r\n",
    "run-query": "POST /v1/commands/next/run?token=" + "a" * 48 + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    "page": "POST /v1/commands/next/run HTTP/1.1\r\nOrigin: http://evil.example\r\nX-Kestrune-Token: b\r\n\r\n",
    "wrong": "DELETE /v1/commands/ HTTP/1.1\r\nAuthorization: bearer x\r\n\r\n",
}


DBUS = {
    "metadata": ("a{sv}", "{'xesam:title': <'Song'>, 'mpris:length': <int64 200000000>, "
                          "'xesam:artist': <['A', 'B']>, 'mpris:trackid': <objectpath '/org/x/track/1'>}"),
    "seek": ("(x)", "(int64 -5000000,)"),
    "position": ("(ox)", "(objectpath '/org/x/track/1', int64 1000)"),
    "volume": ("d", "0.5"),
    "bytes": ("(ayb)", "([byte 1, 2, 3], true)"),
    "nested": ("av", "[<<<uint32 7>>>, <(int16 -1, 'x')>, <@a{ss} {}>]"),
}


def dbus_values():
    out = {}
    for name, (kind, text) in DBUS.items():
        value = GLib.Variant.parse(GLib.VariantType.new(kind), text, None, None)
        message = Gio.DBusMessage.new_method_call(":1.7", "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                                                  "SetPosition")
        message.set_body(GLib.Variant.new_tuple(value))
        out[name] = message.to_blob(Gio.DBusCapabilityFlags.NONE)
        message.set_byte_order(Gio.DBusMessageByteOrder.BIG_ENDIAN)
        out[name + "-big"] = message.to_blob(Gio.DBusCapabilityFlags.NONE)
    return out


def write(path, seeds):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for key, value in seeds.items():
        data = value.encode() if isinstance(value, str) else value
        with open(os.path.join(path, key), "wb") as out:
            out.write(data)


def certificates():
    out = {}
    with tempfile.TemporaryDirectory() as work:
        for name, key in (("rsa", ["-newkey", "rsa:1024"]), ("p256", ["-newkey", "ec", "-pkeyopt",
                                                                      "ec_paramgen_curve:P-256"]),
                          ("ed25519", ["-newkey", "ed25519"])):
            der = os.path.join(work, name + ".der")
            subprocess.run(["openssl", "req", "-x509", *key, "-nodes", "-keyout", os.path.join(work, name + ".key"),
                            "-subj", "/CN=KZ Server", "-days", "1", "-outform", "DER", "-out", der],
                           check=True, capture_output=True)
            data = open(der, "rb").read()
            out[name] = data
            out[name + "-cut"] = data[: len(data) // 2]
    return out


write(os.path.join(HERE, "corpus", "request"), REQUESTS)
write(os.path.join(TESTS, "remote", "fuzz", "corpus"), REMOTE)
write(os.path.join(HERE, "corpus", "certificate"), certificates())
write(os.path.join(HERE, "corpus", "dbus"), dbus_values())
