#!/usr/bin/python3
"""Makes the fuzzers' seed files: tiny files of each format, tagged by mutagen, whole and damaged as other taggers
damage them (the same damage the tag tests do, from tests/tags/damage.py).

    tests/tags/fuzz/make_corpus.py      writes corpus/files (the read and rewrite targets) and corpus/ranged

The ranged target's seeds carry two bytes in front, which choose how much each answer holds and where it starts.
Needs ffmpeg and Debian's python3-mutagen.
"""

import base64
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import damage  # noqa: E402
from mutagen.apev2 import APEv2, APEBinaryValue  # noqa: E402
from mutagen.flac import FLAC, Picture  # noqa: E402
from mutagen.id3 import APIC, COMM, ID3, TIT2, TPE1, TXXX  # noqa: E402
from mutagen.aiff import AIFF  # noqa: E402
from mutagen.mp4 import MP4, MP4FreeForm  # noqa: E402
from mutagen.oggopus import OggOpus  # noqa: E402
from mutagen.oggvorbis import OggVorbis  # noqa: E402
from mutagen.wave import WAVE  # noqa: E402

PICTURE = b"\x89PNG\r\n\x1a\n" + bytes(120)


def tone(path, codec, *extra):
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=8000:duration=0.1", "-ac", "1", *codec,
         "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact", *extra, path],
        check=True)


def flac(path):
    tone(path, ["-c:a", "flac"])
    f = FLAC(path)
    f["TITLE"], f["ARTIST"], f["ALBUM"], f["COMMENT"] = "Title", ["One", "Two"], "Album", "At the end"
    p = Picture()
    p.type, p.mime, p.data = 3, "image/png", PICTURE
    f.add_picture(p)
    f.save(padding=lambda info: 16)


def mp3_id3(version):
    def make(path):
        tone(path, ["-c:a", "libmp3lame", "-b:a", "8k"], "-write_xing", "0", "-id3v2_version", "0")
        t = ID3()
        t.add(TIT2(encoding=3, text=["Title"]))
        t.add(TPE1(encoding=3, text=[" ".join(["Artist"] * 25)]))
        t.add(COMM(encoding=3, lang="eng", desc="", text=[" ".join(["Comment"] * 20)]))
        t.add(TXXX(encoding=3, desc="SERIES", text=["Saga"]))
        t.add(APIC(encoding=3, mime="image/png", type=3, desc="", data=PICTURE))
        t.save(path, v2_version=version, padding=lambda info: 16)
    return make


def mp3_ape(path):
    tone(path, ["-c:a", "libmp3lame", "-b:a", "8k"], "-write_xing", "0", "-id3v2_version", "0")
    t = APEv2()
    t["Title"], t["Artist"], t["Album"], t["Track"] = "Title", "Artist", "An album with a longer name", "3"
    t["Cover Art (Front)"] = APEBinaryValue(b"front.png\0" + PICTURE)
    t.save(path)


def m4a(moov_first):
    def make(path):
        tone(path, ["-c:a", "aac", "-b:a", "16k", "-f", "mp4"], *(["-movflags", "+faststart"] if moov_first else []))
        f = MP4(path)
        f["\xa9nam"], f["\xa9ART"], f["\xa9alb"], f["trkn"] = ["Title"], ["Artist"], ["Album"], [(2, 9)]
        f["----:com.apple.iTunes:SERIES"] = [MP4FreeForm(b"Saga")]
        f.save(padding=lambda info: 16)
    return make


def ogg(codec, kind):
    def make(path):
        tone(path, codec)
        f = kind(path)
        f["TITLE"], f["ARTIST"], f["ALBUM"], f["TRACKNUMBER"] = "Title", ["One", "Two"], "Album", "3/9"
        f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(flac_picture()).decode()]
        f.save()
    return make


def flac_picture():
    p = Picture()
    p.type, p.mime, p.data = 3, "image/png", PICTURE
    return p.write()


def riff(kind, codec):
    def make(path):
        tone(path, codec)
        f = kind(path)
        f.add_tags()
        f.tags.add(TIT2(encoding=3, text=["Title"]))
        f.tags.add(TPE1(encoding=3, text=["Artist"]))
        f.tags.add(APIC(encoding=3, mime="image/png", type=3, desc="", data=PICTURE))
        f.save()
    return make


def webm(path):
    tone(path, ["-c:a", "libopus", "-b:a", "8k", "-f", "webm", "-metadata", "title=Title", "-metadata",
                "artist=Artist", "-metadata", "album=Album"])


def cut(path):
    data = open(path, "rb").read()
    open(path, "wb").write(data[: len(data) * 3 // 5])


ILST = ["moov", "udta", "meta", "ilst"]
STSD = ["moov", "trak", "mdia", "minf", "stbl", "stsd"]
SEEDS = [
    ("flac-good", flac, []),
    ("flac-comments-short", flac, [lambda p: damage.flac_comments_short(p, 10)]),
    ("flac-comments-short-last", flac, [damage.flac_comments_last, lambda p: damage.flac_comments_short(p, 10)]),
    ("flac-comment-count", flac, [lambda p: damage.flac_comment_count(p, 3)]),
    ("flac-broken", flac, [damage.flac_break_after_comments, lambda p: damage.flac_comments_short(p, 10)]),
    ("id3v24-good", mp3_id3(4), []),
    ("id3v24-plain-sizes", mp3_id3(4), [damage.id3_sizes_in_other_form]),
    ("id3v24-mixed-sizes", mp3_id3(4), [lambda p: damage.id3_sizes_in_other_form(p, only=["COMM", "APIC"])]),
    ("id3v23-good", mp3_id3(3), []),
    ("id3v23-syncsafe-sizes", mp3_id3(3), [damage.id3_sizes_in_other_form]),
    ("ape-good", mp3_ape, []),
    ("ape-count-large", mp3_ape, [lambda p: damage.ape_footer(p, count=5)]),
    ("ape-size-small", mp3_ape, [lambda p: damage.ape_footer(p, size=-40)]),
    ("ape-size-past-file", mp3_ape, [lambda p: damage.ape_footer(p, size=0x7FFFFF00)]),
    ("ape-item-past-footer", mp3_ape, [lambda p: damage.ape_item_longer(p, "Cover Art (Front)", 20)]),
    ("ape-before-id3v1", mp3_ape, [lambda p: damage.add_id3v1(p, "Old"), lambda p: damage.ape_footer(p, size=1000)]),
    ("m4a-good", m4a(True), []),
    ("m4a-item-past-list", m4a(True), [lambda p: damage.mp4_atom_size(p, ILST + ["\xa9ART"], 0x7FFFFFF0)]),
    ("m4a-meta-past-udta", m4a(True), [lambda p: damage.mp4_atom_size(p, ILST[:3], 0x7FFFFFF0)]),
    ("m4a-udta-past-moov", m4a(True), [lambda p: damage.mp4_atom_size(p, ILST[:2], 0x7FFFFFF0)]),
    ("m4a-stsd-past-stbl", m4a(True), [lambda p: damage.mp4_atom_size(p, STSD, 0x7FFFFFF0)]),
    ("m4a-moov-last-item-past-list", m4a(False), [lambda p: damage.mp4_atom_size(p, ILST + ["----"], 0x7FFFFFF0)]),
    ("vorbis-good", ogg(["-c:a", "libvorbis", "-q:a", "0"], OggVorbis), []),
    ("vorbis-cut", ogg(["-c:a", "libvorbis", "-q:a", "0"], OggVorbis), [cut]),
    ("opus-good", ogg(["-c:a", "libopus", "-b:a", "8k"], OggOpus), []),
    ("opus-cut", ogg(["-c:a", "libopus", "-b:a", "8k"], OggOpus), [cut]),
    ("wav-good", riff(WAVE, ["-c:a", "pcm_s16le", "-f", "wav"]), []),
    ("wav-cut", riff(WAVE, ["-c:a", "pcm_s16le", "-f", "wav"]), [cut]),
    ("aiff-good", riff(AIFF, ["-c:a", "pcm_s16be", "-f", "aiff"]), []),
    ("aiff-cut", riff(AIFF, ["-c:a", "pcm_s16be", "-f", "aiff"]), [cut]),
    ("webm-good", webm, []),
    ("webm-cut", webm, [cut]),
]
EXTENSIONS = {"flac": ".flac", "id3v24": ".mp3", "id3v23": ".mp3", "ape": ".mp3", "m4a": ".m4a", "vorbis": ".ogg",
              "opus": ".opus", "wav": ".wav", "aiff": ".aiff", "webm": ".webm"}


def main():
    files, ranged = os.path.join(HERE, "corpus", "files"), os.path.join(HERE, "corpus", "ranged")
    for folder in (files, ranged):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    with tempfile.TemporaryDirectory() as work:
        for name, make, damages in SEEDS:
            path = os.path.join(work, name + EXTENSIONS[name.split("-")[0]])
            make(path)
            for d in damages:
                d(path)
            data = open(path, "rb").read()
            open(os.path.join(files, name), "wb").write(data)
            open(os.path.join(ranged, name), "wb").write(b"\xff\x00" + data)


if __name__ == "__main__":
    main()
