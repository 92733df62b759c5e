#!/usr/bin/python3
"""Makes the servers' fuzzers' seed answers and dictionaries: answers shaped as the stand-in servers and supysonic
give them, each led by the byte that picks its character set (0: none named), and the keys the source's readers
look for, taken from their code.

    tests/backends/remote/fuzz/make_corpus.py      writes corpus/ and NAME.dict in the servers' fuzz folders
"""

import json
import os
import re
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
BACKENDS = os.path.dirname(os.path.dirname(HERE))
ROOT = os.path.dirname(os.path.dirname(BACKENDS))

JELLYFIN_ARTIST = {"Id": "ar1", "Name": "Nina Example", "Type": "MusicArtist", "SortName": "Example, Nina",
                   "ImageTags": {"Primary": "tag-ar1"}, "BackdropImageTags": ["b1"], "Overview": "Sings.",
                   "UserData": {"IsFavorite": True, "PlayCount": 3, "Rating": 8.5}}
JELLYFIN_ALBUM = {"Id": "al1", "Name": "Blue Rooms", "Type": "MusicAlbum", "AlbumArtist": "Nina Example",
                  "AlbumArtists": [{"Name": "Nina Example", "Id": "ar1"}], "ImageTags": {"Primary": "tag-al1"},
                  "DateCreated": "2024-01-03T10:00:00.0000000Z", "ProductionYear": 2019, "ChildCount": 2,
                  "Genres": ["Jazz", "Soul"], "Studios": [{"Name": "Label"}], "UserData": {"IsFavorite": False}}
JELLYFIN_TRACK = {"Id": "t1", "Name": "First Light", "Type": "Audio", "MediaType": "Audio", "AlbumId": "al1",
                  "Album": "Blue Rooms", "AlbumArtist": "Nina Example",
                  "AlbumArtists": [{"Name": "Nina Example", "Id": "ar1"}],
                  "ArtistItems": [{"Name": "Nina Example", "Id": "ar1"}, {"Name": "Guest", "Id": "ar2"}],
                  "Artists": ["Nina Example", "Guest"], "AlbumPrimaryImageTag": "tag-al1", "RunTimeTicks": 2000000000,
                  "IndexNumber": 1, "ParentIndexNumber": 1, "DateCreated": "2024-02-01T10:00:00Z",
                  "LastPlayedDate": "2024-03-01T10:00:00.123Z", "Path": "/music/Blue Rooms/First Light.flac",
                  "NormalizationGain": -6.5, "Composers": [{"Name": "Composer", "Id": "c1"}],
                  "People": [{"Name": "Producer", "Type": "Producer", "Id": "p1"}],
                  "MediaSources": [{"Container": "flac", "Bitrate": 900000, "Path": "/music/a.flac",
                                    "MediaStreams": [{"Type": "Audio", "Codec": "flac", "BitRate": 900000,
                                                      "SampleRate": 44100, "BitDepth": 16}]}],
                  "UserData": {"IsFavorite": True, "PlayCount": 2, "Rating": 7}}
JELLYFIN_PLAYLIST = {"Id": "pl1", "Name": "Evening", "Type": "Playlist", "MediaType": "Audio", "ChildCount": 1}

PLEX_TRACK = {"type": "track", "ratingKey": "101", "key": "/library/metadata/101", "title": "First Light",
              "titleSort": "First", "parentRatingKey": "100", "parentTitle": "Blue Rooms", "parentIndex": 1,
              "grandparentRatingKey": "99", "grandparentTitle": "Nina Example", "originalTitle": "Nina & Guest",
              "index": 1, "duration": 200000, "addedAt": 1700000000, "lastViewedAt": 1700000500, "viewCount": 2,
              "userRating": 8.0, "librarySectionID": 1, "librarySectionTitle": "Music", "thumb": "/t/100",
              "Genre": [{"tag": "Jazz"}], "Mood": [{"tag": "Calm"}],
              "Media": [{"id": 5, "duration": 200000, "bitrate": 900, "audioCodec": "flac", "container": "flac",
                         "Part": [{"id": 6, "key": "/library/parts/6/file.flac", "file": "/music/a.flac",
                                   "Stream": [{"streamType": 2, "codec": "flac", "samplingRate": 44100,
                                               "bitDepth": 16, "gain": -6.5, "peak": 0.9, "albumGain": -7,
                                               "albumPeak": 0.95},
                                              {"streamType": 4, "key": "/library/streams/9", "codec": "lrc",
                                               "format": "lrc", "provider": "com.plexapp.agents.localmedia",
                                               "timed": "1"}]}]}]}
PLEX_ALBUM = {"type": "album", "ratingKey": "100", "title": "Blue Rooms", "parentRatingKey": "99",
              "parentTitle": "Nina Example", "year": 2019, "leafCount": 2, "studio": "Label",
              "Format": [{"tag": "EP"}], "Subformat": [{"tag": "Live"}], "Style": [{"tag": "Soul"}],
              "addedAt": 1700000000, "thumb": "/t/100", "art": "/a/100", "summary": "An album."}
PLEX_ARTIST = {"type": "artist", "ratingKey": "99", "title": "Nina Example", "titleSort": "Example, Nina",
               "thumb": "/t/99", "art": "/a/99", "summary": "Sings.", "userRating": 10}
PLEX_PLAYLIST = {"type": "playlist", "ratingKey": "300", "title": "Evening", "playlistType": "audio", "smart": False,
                 "leafCount": 1, "duration": 200000, "composite": "/c/300"}
PLEX_RESOURCES = [{"name": "Home", "provides": "server", "clientIdentifier": "abc", "owned": True,
                   "accessToken": "server-token",
                   "connections": [{"uri": "http://192.168.1.9:32400", "local": True, "relay": False},
                                   {"uri": "https://1-2-3-4.abc.plex.direct:32400", "local": False,
                                    "relay": True}]}]
PLEX_LYRICS = {"MediaContainer": {"size": 1, "Lyrics": [{"timed": "1", "provider": "com.plexapp.agents.lyricfind",
                                                         "Line": [{"startOffset": 1000,
                                                                   "Span": [{"text": "Hello &amp; good"}]},
                                                                  {"startOffset": 2500, "Span": [{"text": "night"}]}]}]}}

SUBSONIC_SONG = {"id": "s1", "parent": "al1", "title": "First Light", "album": "Blue Rooms", "artist": "Nina Example",
                 "track": 1, "discNumber": 2, "year": 2019, "genre": "Jazz", "coverArt": "al-al1", "size": 123456,
                 "suffix": "m4a", "bitRate": 256, "duration": 200, "path": "Nina/Blue Rooms/01.m4a",
                 "albumId": "al1", "artistId": "ar1", "type": "music", "created": "2024-02-01T10:00:00.000Z",
                 "starred": "2024-02-02T10:00:00Z", "userRating": 4, "playCount": 3, "played": "2024-03-01T10:00:00Z",
                 "musicFolderId": 1, "bpm": 120, "comment": "Take 2", "sortName": "First", "samplingRate": 44100,
                 "bitDepth": 16, "genres": [{"name": "Jazz"}], "moods": ["calm"],
                 "artists": [{"id": "ar1", "name": "Nina Example"}, {"id": "ar2", "name": "Guest"}],
                 "albumArtists": [{"id": "ar1", "name": "Nina Example"}], "displayAlbumArtist": "Nina Example",
                 "contributors": [{"role": "composer", "artist": {"id": "c1", "name": "Composer"}},
                                  {"role": "performer", "subRole": "piano", "artist": {"id": "p1", "name": "Pia"}}],
                 "displayComposer": "Composer", "replayGain": {"trackGain": -6.5, "albumGain": -7, "trackPeak": 0.9},
                 "works": [{"name": "Suite"}], "movements": [{"number": 1, "name": "I", "count": 3}]}
SUBSONIC_ALBUM = {"id": "al1", "name": "Blue Rooms", "artist": "Nina Example", "artistId": "ar1", "coverArt": "al-al1",
                  "songCount": 2, "duration": 400, "created": "2024-01-03T10:00:00Z", "year": 2019, "genre": "Jazz",
                  "isCompilation": False, "releaseTypes": ["EP"], "recordLabels": [{"name": "Label"}],
                  "originalReleaseDate": {"year": 2018, "month": 5, "day": 1},
                  "discTitles": [{"disc": 1, "title": "One"}, {"disc": 2, "title": "Two"}],
                  "song": [SUBSONIC_SONG, dict(SUBSONIC_SONG, id="s2", title="Second", track=2, suffix="flac")]}
SUBSONIC_ARTISTS = {"ignoredArticles": "The", "index": [{"name": "N", "artist": [
    {"id": "ar1", "name": "Nina Example", "albumCount": 1, "coverArt": "ar-ar1", "starred": "2024-01-01T00:00:00Z",
     "sortName": "Example, Nina"}]}]}
SUBSONIC_LYRICS = {"structuredLyrics": [{"lang": "en", "synced": True, "offset": -100, "displayArtist": "Nina",
                                         "line": [{"start": 1000, "value": "Hello"}, {"start": 2500, "value": "night"}]},
                                        {"lang": "xxx", "synced": False, "line": [{"value": "plain words"}]}]}


def subsonic(body):
    return {"subsonic-response": {"status": "ok", "version": "1.16.1", "type": "supysonic", "serverVersion": "0.7",
                                  "openSubsonic": True, **body}}


KZ_TRACK = {"id": "t1", "title": "First Light", "albumId": "al1", "albumTitle": "Blue Rooms", "artistId": "ar1",
            "artistName": "Nina Example", "albumArtist": "Nina Example", "index": 1, "discNumber": 1,
            "durationMs": 200000, "year": 2019, "codec": "flac", "bitrate": 900, "sampleRate": 44100, "bitDepth": 16,
            "genres": ["Jazz"], "moods": ["calm"], "mediaKey": "m1", "thumb": "/covers/al1", "addedMs": 1700000000000,
            "playCount": 2, "rating": 8, "library": {"id": "lib1", "name": "Music"},
            "artists": [{"id": "ar1", "name": "Nina Example"}, {"id": "ar2", "name": "Guest"}],
            "contributors": [{"role": "composer", "name": "Composer", "id": "c1"}],
            "gain": {"gain": -6.5, "peak": 0.9, "albumGain": -7, "albumPeak": 0.95},
            "file": {"path": "a.flac", "size": 100}}
KZ_ALBUM = {"id": "al1", "title": "Blue Rooms", "artistId": "ar1", "artistName": "Nina Example", "year": 2019,
            "trackCount": 2, "genres": ["Jazz"], "releaseType": "ep", "compilation": False, "label": "Label",
            "library": {"id": "lib1", "name": "Music"}, "thumb": "/covers/al1", "addedMs": 1700000000000}
KZ_ARTIST = {"id": "ar1", "name": "Nina Example", "sortName": "Example, Nina", "summary": "Sings.",
             "library": {"id": "lib1", "name": "Music"}, "thumb": "/artists/ar1"}
KZ_ACCESS = {"rules": [{"effect": "show", "kind": "genre", "id": "g1", "name": "Jazz"},
                       {"effect": "hide", "kind": "artist", "id": "ar2", "name": "Guest"}],
             "write": "none", "downloadFile": True, "downloadOffline": False}

JELLYFIN = {
    "items": {"Items": [JELLYFIN_TRACK, JELLYFIN_ALBUM, JELLYFIN_ARTIST, JELLYFIN_PLAYLIST], "TotalRecordCount": 4,
              "StartIndex": 0},
    "one": JELLYFIN_TRACK,
    "latin1": {"Items": [dict(JELLYFIN_ALBUM, Name="Caf\u00e9")]},
}
PLEX = {
    "tracks": {"MediaContainer": {"size": 1, "Metadata": [PLEX_TRACK]}},
    "listing": {"MediaContainer": {"size": 3, "totalSize": 3, "offset": 0,
                                   "Metadata": [PLEX_ALBUM, PLEX_ARTIST, PLEX_PLAYLIST]}},
    "resources": PLEX_RESOURCES,
    "lyrics": PLEX_LYRICS,
}
SUBSONIC = {
    "album": subsonic({"album": SUBSONIC_ALBUM}),
    "artists": subsonic({"artists": SUBSONIC_ARTISTS}),
    "search": subsonic({"searchResult3": {"artist": SUBSONIC_ARTISTS["index"][0]["artist"], "album": [SUBSONIC_ALBUM],
                                          "song": [SUBSONIC_SONG]}}),
    "playlist": subsonic({"playlist": {"id": "pl1", "name": "Evening", "songCount": 1, "duration": 200,
                                       "owner": "bea", "public": False, "entry": [SUBSONIC_SONG]}}),
    "lyrics": subsonic({"lyricsList": SUBSONIC_LYRICS}),
    "folders": subsonic({"musicFolders": {"musicFolder": [{"id": 1, "name": "Music"}, {"id": "2", "name": "Books"}]}}),
    "failed": {"subsonic-response": {"status": "failed", "version": "1.16.1",
                                     "error": {"code": 40, "message": "Wrong username or password"}}},
}
KZ = {
    "albums": {"items": [KZ_ALBUM], "next": "cursor-2"},
    "tracks": {"items": [KZ_TRACK]},
    "artists": {"items": [KZ_ARTIST]},
    "playlists": {"items": [{"id": "pl1", "title": "Evening", "trackCount": 1, "durationMs": 200000, "smart": False,
                             "thumb": "/p/pl1"}, {"playlistItemID": "i1", "track": KZ_TRACK}]},
    "me": {"id": "u1", "name": "bea", "role": "owner", "access": KZ_ACCESS, "features": ["access", "pair"],
           "historyHidden": False, "rightsAgreed": True},
    "people": {"items": [{"id": "u2", "name": "kim", "role": "member", "access": KZ_ACCESS,
                          "createdAt": "2024-01-01T00:00:00Z", "resetExpiresAt": None}],
               "invites": [{"id": "i1", "code": "ABCD-EFGH", "forName": "sam", "expiresAt": "2024-05-01T00:00:00Z",
                            "usedAt": None, "link": "https://192.168.1.9:36600/invite/ABCD"}]},
    "templates": {"items": [{"id": "tp1", "name": "Kids", "access": KZ_ACCESS}]},
    "libraries": {"libraries": [{"id": "lib1", "name": "Music", "trackCount": 12}, {"id": "lib2", "trackCount": 0}]},
    "event": {"kind": "library.changed", "id": "lib1"},
    "exchange": {"exchange": "x1", "message": "BCfe" + "A" * 83, "confirm": "c29tZSBjb25maXJt"},
    "refusal": {"code": "auth.rate-limited", "title": "Too many tries"},
    "pair-link": "kestrune:pair?id=" + "ab" * 32 + "&a=192.168.1.9:36600&a=[fe80::1]:36600&s=S3cretS3cretS3cret",
    "relay-path": "covers/al1?size=300&token=x",
}


def literals(paths):
    words = set()
    for path in paths:
        with open(os.path.join(ROOT, path)) as source:
            words.update(re.findall(r'"([A-Za-z][A-Za-z0-9_.:-]{1,30})"', source.read()))
    return sorted(words)


JSON_WORDS = ['{', '}', '[', ']', ':', ',', '"', 'null', 'true', 'false', '\\u', '1e400', '-0', '0.5']


def write(folder, name, seeds, sources):
    path = os.path.join(BACKENDS, folder, "fuzz", "corpus")
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for key, value in seeds.items():
        text = value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
        if key == "latin1":
            data = b"\x02" + text.encode("latin-1")
        else:
            data = b"\x00" + text.encode()
        with open(os.path.join(path, key), "wb") as out:
            out.write(data)
        with open(os.path.join(path, key + "-cut"), "wb") as out:
            out.write(data[: len(data) * 2 // 3])
    with open(os.path.join(BACKENDS, folder, "fuzz", name + ".dict"), "w") as out:
        out.write(f"# JSON's tokens and the keys the {folder} readers look for.\n")
        for word in JSON_WORDS:
            out.write(json.dumps(word) + "\n")
        for word in literals(sources):
            out.write(json.dumps(f'"{word}"') + "\n")


write("jellyfin", "jellyfin", JELLYFIN, ["src/backends/jellyfin/mapping.cpp"])
write("plex", "plex", PLEX, ["src/backends/plex/mapping.cpp", "src/backends/plex/plex_resources.cpp",
                             "src/backends/plex/plex_lyrics.cpp"])
write("subsonic", "subsonic", SUBSONIC, ["src/backends/subsonic/mapping.cpp", "src/backends/subsonic/protocol.cpp",
                                         "src/backends/subsonic/lyrics.cpp"])
write("kzserver", "kzserver", KZ, ["src/backends/kzserver/access.cpp", "src/backends/kzserver/access_template.cpp",
                                   "src/backends/kzserver/door.cpp", "src/backends/kzserver/people.cpp",
                                   "src/backends/kzserver/events.cpp", "src/backends/kzserver/kz_error.cpp",
                                   "src/backends/kzserver/pair_link.cpp", "src/kz_core/track.cpp",
                                   "src/kz_core/album.cpp", "src/kz_core/artist.cpp", "src/kz_core/playlist.cpp"])
write("remote", "json", {"jellyfin": JELLYFIN["items"], "plex": PLEX["tracks"], "subsonic": SUBSONIC["album"],
                         "kz": KZ["people"], "latin1": {"Name": "Caf\u00e9", "When": "2024-02-01T10:00:00.5+02:00"}},
      ["src/backends/remote/loose.cpp"])
