#!/usr/bin/python3
"""Makes the artwork fuzzers' seed files: answers shaped as the stand-in services give them, and tiny pictures of
each kind the program reads, whole and cut short.

    tests/artwork/fuzz/make_corpus.py      writes corpus/answers, corpus/pictures and artwork.dict
Needs ffmpeg.
"""

import json
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

ITUNES = {"resultCount": 2, "results": [
    {"wrapperType": "collection", "collectionType": "Album", "artistName": "Nina Example",
     "collectionName": "Blue Rooms", "releaseDate": "2019-01-01T08:00:00Z",
     "artworkUrl60": "https://is1-ssl.mzstatic.com/image/thumb/a/60x60bb.jpg",
     "artworkUrl100": "https://is1-ssl.mzstatic.com/image/thumb/a/100x100bb.jpg"},
    {"wrapperType": "collection", "collectionType": "Album", "artistName": "Nina Example & Friends",
     "collectionName": "Blue Rooms (Deluxe Edition)", "artworkUrl100": "http://example.com/100x100bb.png"}]}
COVER_ART = {"release": "https://musicbrainz.org/release/1", "images": [
    {"front": False, "image": "http://coverartarchive.org/release/1/2.jpg", "thumbnails": {"250": "x"}},
    {"front": True, "types": ["Front"], "image": "http://coverartarchive.org/release/1/1.jpg",
     "thumbnails": {"500": "http://coverartarchive.org/release/1/1-500.jpg", "large": "ftp://x",
                    "small": "http://coverartarchive.org/release/1/1-250.jpg"}}]}
COMMONS = {"batchcomplete": "", "query": {"pages": {"-1": {"ns": 6, "title": "File:Nina Example.jpg", "imageinfo": [
    {"thumburl": "https://upload.wikimedia.org/thumb/a/ab/Nina.jpg/1200px-Nina.jpg", "thumbwidth": 1200,
     "thumbheight": 800, "url": "https://upload.wikimedia.org/a/ab/Nina.jpg", "width": 4000, "height": 3000,
     "extmetadata": {"Artist": {"value": "<a href=\"//commons.wikimedia.org/wiki/User:X\">Some &amp; One</a>"},
                     "LicenseShortName": {"value": "CC BY-SA 4.0"}}}]}}}}
ANSWERS = {
    "itunes": json.dumps(ITUNES),
    "cover-art": json.dumps(COVER_ART),
    "commons": json.dumps(COMMONS),
    "commons-link": "https://commons.wikimedia.org/wiki/File:Nina_Example_%282019%29.jpg",
}


def pictures():
    out = {}
    with tempfile.TemporaryDirectory() as work:
        for name, extra in (("png", []), ("jpeg", ["-q:v", "5"]), ("gif", []), ("webp", []),
                            ("large-jpeg", ["-q:v", "20"])):
            size = "3100x40" if name == "large-jpeg" else "8x6"
            path = os.path.join(work, "picture." + name.replace("large-", "").replace("jpeg", "jpg"))
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            f"testsrc=size={size}:rate=1", "-frames:v", "1", *extra, path], check=True)
            data = open(path, "rb").read()
            out[name] = data
            out[name + "-cut"] = data[: len(data) // 2]
    return out


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for key, value in seeds.items():
        with open(os.path.join(path, key), "wb") as out:
            out.write(value.encode() if isinstance(value, str) else value)


write("answers", ANSWERS)
write("pictures", pictures())
with open(os.path.join(HERE, "artwork.dict"), "w") as out:
    out.write("# JSON's tokens and the keys of the artwork services' answers.\n")
    for word in ["{", "}", "[", "]", ":", ",", "null", "true", "false", "\\u", "https://", "http://",
                 "/wiki/File:", "commons.wikimedia.org", "%2F"]:
        out.write(json.dumps(word) + "\n")
    keys = set()

    def walk(value):
        if isinstance(value, dict):
            for key, inner in value.items():
                keys.add(key)
                walk(inner)
        elif isinstance(value, list):
            for inner in value:
                walk(inner)
    for answer in (ITUNES, COVER_ART, COMMONS):
        walk(answer)
    for key in sorted(keys):
        out.write(json.dumps(f'"{key}"') + "\n")
