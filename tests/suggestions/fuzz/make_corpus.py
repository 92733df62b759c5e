#!/usr/bin/python3
"""Makes the suggestion fuzzers' seed answers: MusicBrainz's, ListenBrainz's and Apple's music search's answers
shaped as the services give them (and the test stand-ins serve), some cut short.

    tests/suggestions/fuzz/make_corpus.py      writes corpus/finder and corpus/apple
"""

import json
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))

NINA = "a74b1b7f-71a5-4011-9441-d0b5e4122711"
ODA = "8f3c1e2a-6b4d-4c5e-9f70-1a2b3c4d5e6f"
LUKA = "0d6e5f4a-3b2c-4d1e-8f90-a1b2c3d4e5f6"
ROOMS = "f1e2d3c4-b5a6-4978-8695-a4b3c2d1e0f9"
LIVE = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"

FINDER = {
    "artist-search": {"created": "2024-05-01T10:00:00.000Z", "count": 2, "offset": 0, "artists": [
        {"id": NINA, "type": "Person", "score": 100, "name": "Nina Example", "sort-name": "Example, Nina",
         "country": "SE", "tags": [{"count": 3, "name": "jazz"}]},
        {"id": ODA, "type": "Group", "score": 62, "name": "Nina & the Examples", "sort-name": "Nina & the Examples"}]},
    "radio": {ODA: [{"recording_mbid": "5b2f3e4d-1111-4222-8333-944455556666", "similar_artist_mbid": ODA,
                     "similar_artist_name": "Oda Lind", "recording_name": "Salt", "total_listen_count": 1200}],
              LUKA: [{"recording_mbid": "6c3a4f5e-1111-4222-8333-944455556666", "similar_artist_mbid": LUKA,
                      "similar_artist_name": "Luka Vale", "recording_name": "Harbour", "total_listen_count": 800}],
              NINA: [{"similar_artist_name": "Nina Example"}],
              # The seed in capitals, once taken for an artist like itself.
              NINA.upper(): [{"similar_artist_name": "Nina Example"}]},
    "release-groups": {"release-group-count": 2, "release-group-offset": 0, "release-groups": [
        {"id": ROOMS, "title": "Blue Rooms", "primary-type": "Album", "secondary-types": [],
         "first-release-date": "2019-03-01"},
        {"id": LIVE, "title": "Live at Nowhere", "primary-type": "Album", "secondary-types": ["Live"]}]},
    "popularity": [{"release_group_mbid": ROOMS, "total_listen_count": 5412, "total_user_count": 310},
                   {"release_group_mbid": LIVE, "total_listen_count": None, "total_user_count": None}],
    "url-rels": {"id": ROOMS, "title": "Blue Rooms", "relations": [
        {"type": "streaming", "target-type": "url", "url": {"id": "u1", "resource":
                                                             "https://open.spotify.com/album/4aawyAB9vmqN3uQ7FjRGTy"}},
        {"type": "streaming", "target-type": "url", "url": {"id": "u2", "resource":
                                                             "https://tidal.com/browse/album/1234"}},
        {"type": "free streaming", "target-type": "url", "url": {"id": "u3", "resource":
                                                                  "https://music.youtube.com/browse/MPREb_x"}},
        {"type": "purchase for download", "target-type": "url", "url": {"id": "u4", "resource":
                                                                         "https://example.bandcamp.com/album/x"}}]},
    "release": {"release-count": 1, "release-offset": 0, "releases": [
        {"id": "9e8d7c6b-5a49-4837-a261-504f3e2d1c0b", "title": "Blue Rooms", "status": "Official",
         "date": "2019-03-01", "country": "XE", "media": [
             {"position": 1, "format": "Digital Media", "track-count": 2, "tracks": [
                 {"id": "t1", "position": 1, "number": "1", "title": "First Light", "length": 241000},
                 {"id": "t2", "position": 2, "number": "2", "title": "Low Tide", "length": None}]},
             {"position": 2, "format": "Digital Media", "tracks": [
                 {"id": "t3", "position": 1, "number": "1", "title": "Night Bus", "length": 198500}]}]}]},
    "error": {"error": "Invalid mbid.", "help": "For usage, please see: https://musicbrainz.org/development/mmd"},
}

CLIP = "https://audio-ssl.itunes.apple.com/itunes-assets/AudioPreview/a/b/c/mzaf_1.plus.aac.p.m4a"


def track(name, number, disc=1):
    return {"wrapperType": "track", "kind": "song", "artistName": "Nina Example", "collectionName": "Blue Rooms",
            "trackName": name, "collectionId": 1440000001, "trackId": 1440000100 + number,
            "artistViewUrl": "https://music.apple.com/us/artist/nina-example/100",
            "collectionViewUrl": "https://music.apple.com/us/album/blue-rooms/1440000001",
            "previewUrl": CLIP, "trackTimeMillis": 241000, "discNumber": disc, "trackNumber": number,
            "releaseDate": "2019-03-01T08:00:00Z"}


APPLE = {
    "songs": {"resultCount": 3, "results": [track("First Light", 1), track("Low Tide", 2),
                                            dict(track("Elsewhere", 3), artistName="Somebody Else")]},
    "albums": {"resultCount": 2, "results": [
        {"wrapperType": "collection", "collectionType": "Album", "artistName": "Nina Example",
         "collectionName": "Blue Rooms (Deluxe Edition)", "collectionId": 1440000002},
        {"wrapperType": "collection", "collectionType": "Album", "artistName": "Nina Example",
         "collectionName": "Blue Rooms", "collectionId": 1440000001, "releaseDate": "2019-03-01T08:00:00Z"}]},
    "lookup": {"resultCount": 3, "results": [
        {"wrapperType": "collection", "collectionType": "Album", "artistName": "Nina Example",
         "collectionName": "Blue Rooms", "collectionId": 1440000001, "releaseDate": "2019-03-01T08:00:00Z",
         "collectionViewUrl": "https://music.apple.com/us/album/blue-rooms/1440000001"},
        track("First Light", 1), dict(track("Low Tide", 2), previewUrl="file:///etc/passwd")]},
    "empty": {"resultCount": 0, "results": []},
    "error": {"errorMessage": "Invalid value(s) for key(s): [country]", "queryParameters": {"country": "xx"}},
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name, value in seeds.items():
        data = json.dumps(value).encode()
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)
        if name in ("release", "radio", "songs", "lookup"):
            with open(os.path.join(path, name + "-cut"), "wb") as out:
                out.write(data[: len(data) // 2])


write("finder", FINDER)
write("apple", APPLE)
