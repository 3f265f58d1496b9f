#!/usr/bin/env python3
"""Presets whose samples are mostly missing, as a library copied without its
samples (or one on a drive that is not mounted) leaves them.

    bench/make-missing-samples.py FOLDER [--counts 10,2000,20000] [--present 8]

For each count N, FOLDER/missing-N/ holds "Missing N.obpreset" with N + P
sample elements in groups of 16 (P present, default 8), the P short WAV
files beside it in Samples/, the N others named under Samples/ but not
there. Every sample names a file of its own, as a library does.
"""
import argparse
import os
import struct
import sys


def write_wav(path, frames=2205, rate=44100):
    data = b"".join(struct.pack("<h", int(8000 * ((i % 100) / 50.0 - 1.0))) for i in range(frames))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def make(folder, missing, present):
    out = os.path.join(folder, "missing-%d" % missing)
    samples = os.path.join(out, "Samples")
    os.makedirs(samples, exist_ok=True)
    total = missing + present
    # The present ones are spread over the preset.
    step = max(1, total // max(1, present))
    present_at = set(range(0, total, step)[:present])
    groups, current = [], []
    for i in range(total):
        name = "Samples/note_%05d.wav" % i
        if i in present_at:
            write_wav(os.path.join(out, name))
        key = 21 + i % 88
        vel = 1 + (i // 88) % 127
        current.append('<sample path="%s" rootNote="%d" loNote="%d" hiNote="%d" loVel="%d" hiVel="%d"/>'
                       % (name, key, key, key, vel, vel))
        if len(current) == 16 or i == total - 1:
            groups.append('<group name="Group %d">%s</group>' % (len(groups) + 1, "".join(current)))
            current = []
    preset = os.path.join(out, "Missing %d.obpreset" % missing)
    with open(preset, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ombrellophone><ui width="812" height="375"/>'
                '<groups>%s</groups></Ombrellophone>\n' % "".join(groups))
    return preset


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("folder")
    p.add_argument("--counts", default="10,2000,20000")
    p.add_argument("--present", type=int, default=8)
    a = p.parse_args()
    try:
        counts = [int(c) for c in a.counts.split(",")]
    except ValueError:
        sys.exit("--counts needs whole numbers separated by commas")
    if any(c < 0 for c in counts) or a.present < 0:
        sys.exit("counts must not be negative")
    for c in counts:
        print(make(a.folder, c, a.present))


if __name__ == "__main__":
    main()
