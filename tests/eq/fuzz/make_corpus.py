#!/usr/bin/python3
"""Makes the equalizer fuzzers' seed files: filter files as people and tools write them, and stored documents with
outputs, profiles, presets and corrections, whole and damaged as the equalizer's tests damage them.

    tests/eq/fuzz/make_corpus.py      writes corpus/import and corpus/state
"""

import json
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))

IMPORT = {
    "autoeq": "Preamp: -6.1 dB\nFilter 1: ON LSC Fc 105 Hz Gain 6.0 dB Q 0.70\nFilter 2: ON PK Fc 2500.5 Hz Gain -3.2 dB"
              " Q 1.41\nFilter 3: ON HSC Fc 10000 Hz Gain -2.0 dB Q 0.70\n",
    "commas": "Preamp: -6 dB\r\nFilter 1: ON PK Fc 1,000 Hz Gain -3,5 dB Q 1.41\r\n",
    "shapes": "\ufeff Filter 6 : ON NO Fc 50 Hz Q 30\nFilter 2: ON HPQ Fc 20 Hz Q 0.5\nFilter: ON LSC 12 dB Fc 105 Hz Gain"
              " 5.5 dB Q 0.6\nFilter 3: ON PK Fc 1k Hz Gain 2 dB BW Oct 1\nFilter 7: ON BP Fc 300 Hz Fc 400 Hz\n"
              "Filter 5: ON PK Fc 5 Hz Gain \u22123 dB Q 2\n",
    "unread": "Preamp: loud\nFilter 1: OFF PK Fc 100 Hz Gain 2 dB Q 1\nFilter 2: ON PK Fc 100 Hz Q 1\n"
              "Filter 3: ON XX Fc 100 Hz Gain 1 dB\nFilter 4: ON PK Gain 1 dB\nFilter 5: ON PK Fc 0 Hz Gain 1 dB\n"
              "Filter x: ON PK Fc 100 Hz Gain 1 dB\n",
}

BANDS = [{"s": "bell", "f": 1000, "g": -3.5, "q": 1.41}, {"s": "lowshelf", "f": 105, "g": 6, "q": 0.7, "sl": 12},
         {"s": "lowcut", "f": 30, "g": 0, "q": 0.71, "sl": 24, "off": True, "p": "left"},
         {"s": "bell", "f": 3000, "g": 4, "q": 2, "d": [-30, 6, 10, 100]}]
CORRECTION = {"model": "Sennheiser HD 600", "source": "oratory1990", "bands": BANDS[:2], "saved": BANDS[:1]}
STATE = {
    "on": True,
    "outputs": [{"output": {"id": "alsa_output.usb", "name": "USB DAC", "kind": "headphones"},
                 "profile": {"preset": "Rock", "bands": BANDS, "correction": CORRECTION, "preamp": -4.5}},
                {"output": {"id": "bluez.aa", "name": "Earbuds", "kind": "bluetooth"}, "profile": {"bands": []}}],
    "presets": [{"name": "Mine", "bands": BANDS}, {"name": "Flat", "bands": []}],
    "corrections": [CORRECTION],
    "view": "graphic", "graphic": 31, "scale": 24, "before": False, "out": True, "window": [100, 80],
    "grow": [20, 0], "recent": ["Mine", "Rock"], "pinned": ["Sennheiser HD 600"],
}
DAMAGED = {"on": True, "outputs": [7, {"output": {"id": "a"}, "profile": {"bands": [{"f": "x"}]}}],
           "presets": [5, {"name": 5}, {"name": "Rock", "bands": []}, {"name": "Mine", "bands": [{"s": "bell", "g": 2}]}],
           "view": "graphic", "graphic": 31, "recent": "Mine", "pinned": ["A"]}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for key, value in seeds.items():
        data = (value if isinstance(value, str) else json.dumps(value)).encode()
        with open(os.path.join(path, key), "wb") as out:
            out.write(data)


write("import", IMPORT)
write("state", {"state": STATE, "damaged": DAMAGED, "cut": json.dumps(STATE)[:300], "empty": {}})
