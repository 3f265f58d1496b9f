#!/usr/bin/env python3
"""Writes a preset with a large panel, for walking the performance view.

    bench/make-large-panel.py OUT_FOLDER [--controls 500] [--tabs 20] [--targets 400]

OUT_FOLDER receives "large-panel.obpreset", its short WAV files and two
pictures. The first `tab` holds most of the controls (knobs of every value
type, buttons, menus, labels, pictures, film strips, XY pads); the other tabs
hold the rest. The first control is a knob bound to TARGETS attributes
(groups, the `groups` element, instrument and group effects, modulators and
other knobs of the panel); the next ones take the host parameters. The preset
also holds 128 note sequences and MIDI-learned controllers (cc 1 to 40 drive
the first forty knobs; cc 74 drives the many-target knob).
"""
import argparse
import os
import struct
import wave
import zlib
from xml.sax.saxutils import quoteattr


def write_wave(path, frames=2205, rate=44100):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            v = int(8000 * ((i % 100) / 50.0 - 1.0))
            data += struct.pack("<h", v)
        w.writeframes(bytes(data))


def write_png(path, width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def attrs(**kw):
    return " ".join("%s=%s" % (k.replace("_", "-") if k == "labeled_knob" else k, quoteattr(str(v))) for k, v in kw.items())


GROUPS = 25
EFFECT_TYPES = [
    ("lowpass", ["FX_FILTER_FREQUENCY", "FX_FILTER_RESONANCE"], 'frequency="8000" resonance="0.7"'),
    ("reverb", ["FX_REVERB_WET_LEVEL", "FX_REVERB_ROOM_SIZE", "FX_REVERB_DAMPING"], 'wetLevel="0.1" roomSize="0.5" damping="0.5"'),
    ("delay", ["FX_WET_LEVEL", "FX_FEEDBACK"], 'delayTime="0.25" feedback="0.2" wetLevel="0.1"'),
    ("chorus", ["FX_MIX", "FX_MOD_DEPTH", "FX_MOD_RATE"], 'mix="0.2" modDepth="0.3" modRate="0.5"'),
    ("gain", ["LEVEL"], 'level="1"'),
]


def many_target_bindings(count, knob_positions):
    """Bindings of the many-target knob, spread over every kind of target."""
    out = []
    kinds = ["group", "instrument", "fx", "groupfx", "modulator", "ui"]
    group_params = ["AMP_VOLUME", "PAN", "GROUP_TUNING", "ENV_ATTACK", "ENV_RELEASE", "ENV_SUSTAIN", "AMP_VEL_TRACK", "GLIDE_TIME"]
    inst_params = ["AMP_VOLUME", "ENV_ATTACK", "ENV_DECAY", "ENV_RELEASE", "PAN", "GLIDE_TIME"]
    i = 0
    while len(out) < count:
        kind = kinds[i % len(kinds)]
        n = i // len(kinds)
        if kind == "group":
            p = group_params[n % len(group_params)]
            hi = {"AMP_VOLUME": 1, "PAN": 50, "GROUP_TUNING": 2, "ENV_ATTACK": 0.5, "ENV_RELEASE": 1, "ENV_SUSTAIN": 1,
                  "AMP_VEL_TRACK": 1, "GLIDE_TIME": 0.1}[p]
            out.append('<binding level="group" type="amp" groupIndex="%d" parameter="%s" translation="linear" '
                       'translationOutputMin="0" translationOutputMax="%s"/>' % (n % GROUPS, p, hi))
        elif kind == "instrument":
            p = inst_params[n % len(inst_params)]
            out.append('<binding level="instrument" type="amp" parameter="%s" translation="linear" '
                       'translationOutputMin="0" translationOutputMax="1"/>' % p)
        elif kind == "fx":
            e = n % (len(EFFECT_TYPES) * 4)
            etype, params, _ = EFFECT_TYPES[e % len(EFFECT_TYPES)]
            p = params[n % len(params)]
            out.append('<binding level="instrument" type="effect" effectIndex="%d" parameter="%s"/>' % (e, p))
        elif kind == "groupfx":
            out.append('<binding level="group" type="effect" groupIndex="%d" effectIndex="0" parameter="FX_FILTER_FREQUENCY" '
                       'translation="linear" translationOutputMin="200" translationOutputMax="12000"/>' % (n % GROUPS))
        elif kind == "modulator":
            p = ["FREQUENCY", "MOD_AMOUNT"][n % 2]
            out.append('<binding level="instrument" type="modulator" modulatorIndex="%d" parameter="%s"/>' % (n % 8, p))
        else:
            pos = knob_positions[n % len(knob_positions)]
            out.append('<binding level="ui" type="control" controlIndex="%d" parameter="VALUE"/>' % pos)
        i += 1
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--controls", type=int, default=500)
    ap.add_argument("--tabs", type=int, default=20)
    ap.add_argument("--targets", type=int, default=400)
    ap.add_argument("--first-tab-share", type=float, default=0.62, help="share of the controls in the first tab")
    args = ap.parse_args()

    os.makedirs(args.folder, exist_ok=True)
    for g in range(GROUPS):
        for s in range(4):
            path = os.path.join(args.folder, "g%02d_s%d.wav" % (g, s))
            if not os.path.exists(path):
                write_wave(path)
    write_png(os.path.join(args.folder, "picture.png"), 40, 40, (200, 120, 40))
    write_png(os.path.join(args.folder, "strip.png"), 40, 160, (40, 120, 200))

    first = max(1, int(args.controls * args.first_tab_share))
    rest = args.controls - first
    per_other = rest // max(1, args.tabs - 1)

    kinds = ["float", "integer", "musical_time", "button", "menu", "label", "image", "float", "integer", "multiFrameImage",
             "xyPad", "float"]

    def control(kind, n, x, y, tab_index, knob_positions, bindings=None):
        common = 'x="%d" y="%d"' % (x, y)
        if kind in ("float", "integer", "musical_time"):
            lo, hi = (0, 1) if kind == "float" else (0, 24)
            style = ["rotary_vertical_drag", "linear_horizontal", "rotary", "linear_bar"][n % 4]
            body = "".join(bindings or [])
            return ('<labeled-knob %s width="50" height="60" label="K%d.%d" valueType="%s" minValue="%s" maxValue="%s" '
                    'value="%s" style="%s">%s</labeled-knob>' % (common, tab_index, n, kind, lo, hi, lo, style, body))
        if kind == "button":
            states = "".join('<state name="S%d"><binding level="instrument" type="amp" parameter="PAN" translation="fixed_value" '
                             'translationValue="%d"/></state>' % (k, k * 10) for k in range(3))
            return '<button %s width="50" height="20" style="text" value="0">%s</button>' % (common, states)
        if kind == "menu":
            options = "".join('<option name="Option %d"><binding level="instrument" type="amp" parameter="GLIDE_TIME" '
                              'translation="fixed_value" translationValue="0.%d"/></option>' % (k, k) for k in range(1, 5))
            return '<menu %s width="60" height="20" value="1">%s</menu>' % (common, options)
        if kind == "label":
            return '<label %s width="50" height="16" text="Label %d.%d" textSize="10"/>' % (common, tab_index, n)
        if kind == "image":
            return '<image %s width="20" height="20" path="picture.png"/>' % common
        if kind == "multiFrameImage":
            return ('<multiFrameImage %s width="20" height="20" path="strip.png" numFrames="4" frameRate="0" '
                    'playbackMode="none"/>' % common)
        return '<xyPad %s width="60" height="60" xValue="0.5" yValue="0.5"><x/><y/></xyPad>' % common

    def layout(count):
        per_row = 16
        return [((i % per_row) * 50, (i // per_row) * 62 % 1200) for i in range(count)]

    # First tab: the many-target knob, then enough plain knobs to take every
    # host parameter, then a mix of every kind.
    first_kinds = ["float"] + ["float", "integer", "musical_time"] * 12 + [kinds[i % len(kinds)] for i in range(first)]
    first_kinds = first_kinds[:first]
    knob_positions = [i for i, k in enumerate(first_kinds) if i > 0 and k in ("float", "integer", "musical_time")]
    # The knobs it writes are plain ones (their own bindings stay empty).
    ui_targets = knob_positions[40:90] or knob_positions[:50]

    tabs = []
    parts = []
    for n, (kind, (x, y)) in enumerate(zip(first_kinds, layout(first))):
        bindings = many_target_bindings(args.targets, ui_targets) if n == 0 else None
        parts.append(control(kind, n, x, y, 0, knob_positions, bindings))
    tabs.append('<tab name="Tab 1">%s</tab>' % "".join(parts))
    for t in range(1, args.tabs):
        count = per_other + (1 if t <= rest - per_other * (args.tabs - 1) else 0)
        items = [control(kinds[i % len(kinds)], i, x, y, t, []) for i, (x, y) in zip(range(count), layout(count))]
        tabs.append('<tab name="Tab %d">%s</tab>' % (t + 1, "".join(items)))

    groups = []
    for g in range(GROUPS):
        samples = "".join('<sample path="g%02d_s%d.wav" rootNote="%d" loNote="%d" hiNote="%d" loVel="%d" hiVel="%d"/>'
                          % (g, s, 36 + g * 3, 36 + g * 3, 38 + g * 3, 1 + s * 32, 32 + s * 32) for s in range(4))
        effects = '<effects><effect type="lowpass" frequency="10000" resonance="0.7"/></effects>'
        groups.append('<group name="Group %d" volume="0.8">%s%s</group>' % (g, effects, samples))

    effects = []
    for e in range(len(EFFECT_TYPES) * 4):
        etype, _, rest_attrs = EFFECT_TYPES[e % len(EFFECT_TYPES)]
        effects.append('<effect type="%s" %s/>' % (etype, rest_attrs))

    modulators = "".join('<lfo shape="sine" frequency="%d" modAmount="0.1">'
                         '<binding type="amp" level="group" groupIndex="%d" parameter="AMP_VOLUME" modBehavior="multiply"/></lfo>'
                         % (1 + m, m) for m in range(8))

    sequences = "".join('<sequence rate="%d" length="4"><note position="0" note="%d"/><note position="2" note="%d"/></sequence>'
                        % (1 + s % 4, 36 + s % 60, 43 + s % 60) for s in range(128))

    # Controllers as MIDI learn leaves them: cc N drives the panel's N-th control.
    ccs = []
    for c in range(1, 1 + min(40, len(knob_positions))):
        pos = knob_positions[c - 1]
        kind = first_kinds[pos]
        hi = 1 if kind == "float" else (24 if kind == "integer" else 20)
        ccs.append('<cc number="%d"><binding level="ui" type="control" parameter="VALUE" position="%d" translation="linear" '
                   'translationOutputMin="0" translationOutputMax="%d"/></cc>' % (c, pos, hi))
    ccs.append('<cc number="74"><binding level="ui" type="control" parameter="VALUE" position="0" translation="linear" '
               'translationOutputMin="0" translationOutputMax="1"/></cc>')
    # Notes 100 to 127 start the last sequences.
    notes = "".join('<note note="%d" swallowNotes="true"><binding level="instrument" type="note_sequence" seqIndex="%d"/></note>'
                    % (n, n) for n in range(100, 128))

    preset = ('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<Ombrellophone name="Large Panel" minVersion="1.0.0">'
              '<ui width="812" height="375" bgColor="FF303030">%s</ui>'
              '<effects>%s</effects>'
              '<groups attack="0.01" release="0.2">%s</groups>'
              '<tags/><buses/>'
              '<midi>%s%s</midi>'
              '<modulators>%s</modulators>'
              '<noteSequences>%s</noteSequences>'
              '</Ombrellophone>\n') % ("".join(tabs), "".join(effects), "".join(groups), "".join(ccs), notes, modulators,
                                       sequences)
    out = os.path.join(args.folder, "large-panel.obpreset")
    with open(out, "w") as f:
        f.write(preset)
    print(out)
    print("first tab: %d controls, %d knobs; other tabs: %d controls; many-target knob: %d bindings"
          % (first, len(knob_positions) + 1, rest, args.targets))


if __name__ == "__main__":
    main()
