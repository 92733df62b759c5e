"""Damage that other taggers are known to do to a file's tags, done in place to a file that was written well.

Shared by the tag tests, which make their files with ffmpeg and mutagen and then damage them, and by the script
that makes the fuzzers' seed files. Each function reads the file at `path`, changes its bytes and writes it back.
"""

import struct


def _load(path):
    with open(path, "rb") as f:
        return bytearray(f.read())


def _save(path, data):
    with open(path, "wb") as f:
        f.write(data)


# FLAC: metadata blocks after "fLaC", each a type byte (the top bit marks the last) and a 24-bit length.


def flac_blocks(data):
    """(header offset, type, length, last) of every metadata block."""
    at, out = 4, []
    while True:
        head = data[at]
        length = int.from_bytes(data[at + 1 : at + 4], "big")
        out.append((at, head & 0x7F, length, bool(head & 0x80)))
        if head & 0x80:
            return out
        at += 4 + length


def _comment_block(data):
    return next(b for b in flac_blocks(data) if b[1] == 4)


def flac_comments_last(path):
    """Drops every block after the comment block (padding, pictures), so that the audio follows it."""
    data = _load(path)
    at, _, length, _ = _comment_block(data)
    last = flac_blocks(data)[-1]
    audio = last[0] + 4 + last[2]
    data[at] |= 0x80
    _save(path, data[: at + 4 + length] + data[audio:])


def flac_comments_short(path, by):
    """Declares the comment block `by` bytes shorter than its list."""
    data = _load(path)
    at, _, length, _ = _comment_block(data)
    data[at + 1 : at + 4] = (length - by).to_bytes(3, "big")
    _save(path, data)


def flac_comment_count(path, more):
    """Makes the comment list's count promise `more` entries than it has."""
    data = _load(path)
    at = _comment_block(data)[0] + 4
    vendor = struct.unpack_from("<I", data, at)[0]
    count_at = at + 4 + vendor
    struct.pack_into("<I", data, count_at, struct.unpack_from("<I", data, count_at)[0] + more)
    _save(path, data)


def flac_vendor_length(path, length):
    """Writes `length` as the length of the comment list's vendor text."""
    data = _load(path)
    struct.pack_into("<I", data, _comment_block(data)[0] + 4, length)
    _save(path, data)


def flac_break_after_comments(path):
    """Makes the header of the block after the comment block one of no known kind."""
    data = _load(path)
    at, _, length, _ = _comment_block(data)
    data[at + 4 + length] = 0x7F
    _save(path, data)


# ID3v2: frames after the 10-byte header, each with a four-letter id, a 32-bit size and two flag bytes.


def _syncsafe(value):
    return bytes([(value >> 21) & 0x7F, (value >> 14) & 0x7F, (value >> 7) & 0x7F, value & 0x7F])


def _from_syncsafe(b):
    return b[0] << 21 | b[1] << 14 | b[2] << 7 | b[3]


def id3_sizes_in_other_form(path, only=None):
    """Writes the frame sizes of the ID3v2.3 or v2.4 tag at the start in the other version's form: plain numbers in
    v2.4, synchsafe ones in v2.3 (the frames named in `only`, else all of them)."""
    data = _load(path)
    major = data[3]
    end = 10 + _from_syncsafe(data[6:10])
    at = 10
    while at + 10 <= end and data[at] != 0:
        frame = bytes(data[at : at + 4]).decode("latin-1")
        size_bytes = data[at + 4 : at + 8]
        size = _from_syncsafe(size_bytes) if major == 4 else int.from_bytes(size_bytes, "big")
        if only is None or frame in only:
            data[at + 4 : at + 8] = size.to_bytes(4, "big") if major == 4 else _syncsafe(size)
        at += 10 + size
    _save(path, data)


# APEv2: items, then a 32-byte footer at the end (or before an ID3v1 tag) with version, size, count and flags.


def _ape_footer(data):
    at = len(data) - 32
    if data[-128:-125] == b"TAG":
        at -= 128
    assert data[at : at + 8] == b"APETAGEX"
    return at


def ape_footer(path, size=0, count=0, header=True):
    """Adds `size` to the footer's tag size and `count` to its item count; header False clears its has-header flag."""
    data = _load(path)
    at = _ape_footer(data)
    version, tag_size, items, flags = struct.unpack_from("<4I", data, at + 8)
    if not header:
        flags &= ~0x80000000
    struct.pack_into("<4I", data, at + 8, version, (tag_size + size) & 0xFFFFFFFF, items + count, flags)
    _save(path, data)


def ape_item_longer(path, key, by):
    """Makes the value size of the item named `key` `by` bytes larger than its value."""
    data = _load(path)
    at = data.index(key.encode() + b"\0") - 8
    struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] + by)
    _save(path, data)


def add_id3v1(path, title):
    data = _load(path)
    tag = b"TAG" + title.encode("latin-1").ljust(30, b"\0") + bytes(30 + 30 + 4 + 30) + b"\xff"
    _save(path, data + tag)


# MP4: atoms of a 32-bit size and a four-byte type, the movie's tags under moov/udta/meta/ilst.


def mp4_atom(data, path_types, start=0, end=None):
    """(offset, size) of the atom at the end of `path_types`, e.g. ["moov", "udta", "meta"]."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size = int.from_bytes(data[at : at + 4], "big")
        kind = bytes(data[at + 4 : at + 8])
        if kind == path_types[0].encode("latin-1"):
            if len(path_types) == 1:
                return at, size
            children = at + 8 + (4 if kind == b"meta" else 0)
            return mp4_atom(data, path_types[1:], children, at + size)
        at += size
    raise KeyError(path_types)


def mp4_atom_size(path, path_types, size):
    """Writes `size` as the size of the atom at the end of `path_types`."""
    data = _load(path)
    at, _ = mp4_atom(data, path_types)
    data[at : at + 4] = size.to_bytes(4, "big")
    _save(path, data)
