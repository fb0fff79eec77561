#!/usr/bin/env python3
"""Writes the standard sound schema's WAV files: short telephone tones, 8 kHz, 8-bit
mono PCM, made here so that the installation ships no recorded media.

    make_tones.py OUTPUT_FOLDER STAMP_FILE
"""
import math
import os
import struct
import sys

RATE = 8000
LEVEL = 0.3
FADE = 0.005  # seconds of fade at each end of a tone, so that it does not click

# A sound is a list of (frequencies in Hz, seconds); no frequency is a pause.
SOUNDS = {
    "dialing.wav": [([425], 0.8)],
    "calling.wav": [([425], 0.2), ([], 0.2), ([425], 0.2)],
    "ringback.wav": [([425], 1.0), ([], 1.0)],
    "ring.wav": [([440, 480], 1.0), ([], 0.5)],
    "waiting.wav": [([440], 0.3), ([], 0.2), ([440], 0.3)],
    "answered.wav": [([880], 0.15)],
    "vmail.wav": [([660], 0.15), ([880], 0.15)],
    "busy.wav": [([425], 0.5), ([], 0.5), ([425], 0.5), ([], 0.5)],
    "rejected.wav": [([425], 0.25), ([], 0.25)] * 3,
    "unavailable.wav": [([950], 0.33), ([1400], 0.33), ([1800], 0.33)],
    "timeout.wav": [([480], 0.4), ([], 0.4), ([480], 0.4)],
    "hangup.wav": [([880], 0.15), ([], 0.05), ([440], 0.15)],
}


def tone(freqs, seconds):
    n = int(RATE * seconds)
    fade = int(RATE * FADE)
    out = bytearray()
    for i in range(n):
        v = 0.0
        if freqs:
            v = sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs) / len(freqs)
            v *= LEVEL * min(1.0, i / fade, (n - 1 - i) / fade)
        out.append(128 + int(round(127 * v)))
    return out


def wav(samples):
    header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVE"
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8)
    data = b"data" + struct.pack("<I", len(samples))
    return header + fmt + data + bytes(samples)


def main(folder, stamp):
    os.makedirs(folder, exist_ok=True)
    for name, parts in SOUNDS.items():
        samples = bytearray()
        for freqs, seconds in parts:
            samples += tone(freqs, seconds)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(wav(samples))
    with open(stamp, "w") as f:
        f.write("\n".join(sorted(SOUNDS)) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
