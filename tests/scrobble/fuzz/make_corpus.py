#!/usr/bin/python3
"""Makes the scrobbling fuzzers' seed answers: Last.fm's and ListenBrainz's answers as their API documentation
shows them, good and refused, each written as status line, header lines, an empty line and the body, and some cut
short.

    tests/scrobble/fuzz/make_corpus.py      writes corpus/lastfm and corpus/listenbrainz
"""

import json
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))


def answer(status, body, headers=()):
    head = "".join(f"{name}: {value}\n" for name, value in headers)
    text = body if isinstance(body, str) else json.dumps(body)
    return f"{status}\n{head}\n{text}"


def scrobble(track, code="0", message=""):
    return {"artist": {"corrected": "0", "#text": "Nina Example"}, "album": {"corrected": "0", "#text": "Blue Rooms"},
            "track": {"corrected": "0", "#text": track}, "albumArtist": {"corrected": "0", "#text": ""},
            "timestamp": "1700000000", "ignoredMessage": {"code": code, "#text": message}}


LASTFM = {
    "token": answer(200, {"token": "cf45fe5a3e3cebe168480a086d7fe481"}),
    "session": answer(200, {"session": {"name": "ana", "key": "d580d57f32848f5dcf574d1ce18d78b2", "subscriber": 0}}),
    "not-allowed-yet": answer(403, {"error": 14, "message": "Unauthorized Token - This token has not been authorized"}),
    "bad-session": answer(403, {"error": 9, "message": "Invalid session key - Please re-authenticate"}),
    "busy": answer(503, {"error": 16, "message": "There was a temporary error processing your request."}),
    "code-as-text": answer(200, {"error": "29", "message": "Rate Limit Exceeded"}),
    "one-play": answer(200, {"scrobbles": {"scrobble": scrobble("First Light"),
                                           "@attr": {"accepted": 1, "ignored": 0}}}),
    "batch": answer(200, {"scrobbles": {"scrobble": [scrobble("First Light"),
                                                     scrobble("Low Tide", "1", "Artist name failed filter"),
                                                     scrobble("Night Bus", "5", "Daily scrobble limit exceeded")],
                                        "@attr": {"accepted": 1, "ignored": 2}}}),
    # A code no int holds: once wrapped round to 9, which refused the session.
    "wide-code": answer(503, {"error": 4294967305, "message": "Service Temporarily Unavailable"}),
    "proxy-page": answer(502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                         [("Content-Type", "text/html")]),
}

LISTENBRAINZ_RATE = [("X-RateLimit-Limit", "30"), ("X-RateLimit-Remaining", "29"), ("X-RateLimit-Reset-In", "9"),
                     ("X-RateLimit-Reset", "1700000009")]
LISTENBRAINZ = {
    "valid-token": answer(200, {"code": 200, "message": "Token valid.", "valid": True, "user_name": "rosa"},
                          LISTENBRAINZ_RATE),
    "invalid-token": answer(200, {"code": 200, "message": "Token invalid.", "valid": False}, LISTENBRAINZ_RATE),
    "no-header": answer(400, {"code": 400, "error": "You need to provide an Authorization header."}),
    "imported": answer(200, {"status": "ok"}, LISTENBRAINZ_RATE),
    "spent": answer(200, {"status": "ok"}, [("X-RateLimit-Limit", "30"), ("X-RateLimit-Remaining", "0"),
                                            ("X-RateLimit-Reset-In", "7"), ("X-RateLimit-Reset", "1700000007")]),
    "too-many": answer(429, {"code": 429, "error": "Too many requests."},
                       [("X-RateLimit-Remaining", "0"), ("X-RateLimit-Reset-In", "12"), ("Retry-After", "12")]),
    "retry-after": answer(503, "<html>Service Unavailable</html>", [("Retry-After", "120")]),
    "bad-token": answer(401, {"code": 401, "error": "Invalid authorization token."}),
    # Waits no count of milliseconds holds: once an overflow, now the longest back-off.
    "huge-wait": answer(429, {"code": 429, "error": "Too many requests."},
                        [("X-RateLimit-Remaining", "0"), ("X-RateLimit-Reset-In", "1e300"), ("Retry-After", "inf")]),
    "bad-listen": answer(400, {"code": 400, "error": "JSON document must contain listened_at."}),
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name, text in seeds.items():
        data = text.encode()
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)
        if name in ("batch", "session", "valid-token", "too-many"):
            with open(os.path.join(path, name + "-cut"), "wb") as out:
                out.write(data[: len(data) * 2 // 3])


write("lastfm", LASTFM)
write("listenbrainz", LISTENBRAINZ)
