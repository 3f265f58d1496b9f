#!/usr/bin/env python3
"""Sound quality of the engine as a sound designer measures it, through ob-render.

    bench/sound-quality.py [--scratch DIR] [--keep]

Writes its own samples (sines and noise, as WAV) and presets into a scratch
folder, renders them with ob-render ($OB_BUILD_DIR/bin, default build/) under a
scratch HOME (the user's settings are never read or written) and prints:

- resampling: a 5 kHz sine (44.1 kHz sample) transposed up and down to four
  octaves and played in 48, 96 and 192 kHz sessions, against plain linear
  interpolation computed here: the largest difference, and the strongest
  product other than the tone (aliases and images) beside what linear
  interpolation gives;
- steps: the largest sample-to-sample step around note-ons, note-offs,
  loops, stolen players and silencing, against the tone's own steepest step;
- levels: mono and stereo samples panned, volumes in dB, velocities;
- repeatability: the same render twice, and memory against streaming.

Figures only: nothing here passes or fails (tests/engine/OBSoundQualityTest.cpp
holds the checks). Python 3 standard library only; a run takes about a minute.
Note that every render passes the output limiter, whose first stage adds 3.75 dB
below -10 dBFS and compresses above: compare levels with each other.
"""
import cmath, math, os, random, shutil, struct, subprocess, sys, tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get('OB_BUILD_DIR', os.path.join(root, 'build'))
renderer = os.path.join(build, 'bin', 'ob-render')
processor_tool = os.path.join(build, 'bin', 'ob-processor')

args = sys.argv[1:]
keep = '--keep' in args
scratch = args[args.index('--scratch') + 1] if '--scratch' in args else tempfile.mkdtemp(prefix='ob-sound-quality-')
os.makedirs(scratch, exist_ok=True)
env = dict(os.environ, HOME=os.path.join(scratch, 'home'), XDG_CONFIG_HOME=os.path.join(scratch, 'home', '.config'))
os.makedirs(env['XDG_CONFIG_HOME'], exist_ok=True)


def write_wav(path, rate, channels, signal, frames, loop=None, bits=24):
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = max(-1.0, min(1.0, signal(c, i)))
            data += struct.pack('<i', int(round(v * 8388607)))[:3] if bits == 24 else struct.pack('<f', v)
    block = channels * bits // 8
    fmt = struct.pack('<HHIIHH', 1 if bits == 24 else 3, channels, rate, rate * block, block, bits)
    chunks = b'fmt ' + struct.pack('<I', len(fmt)) + fmt
    if loop:
        smpl = struct.pack('<9I', 0, 0, int(1e9 / rate), 60, 0, 0, 0, 1, 0) + struct.pack('<6I', 0, 0, loop[0], loop[1], 0, 0)
        chunks += b'smpl' + struct.pack('<I', len(smpl)) + smpl
    chunks += b'data' + struct.pack('<I', len(data)) + bytes(data)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + len(chunks)) + b'WAVE' + chunks)


def read_wav(path):
    b = open(path, 'rb').read()
    pos, fmt = 12, None
    while pos < len(b):
        cid, size = b[pos:pos + 4], struct.unpack('<I', b[pos + 4:pos + 8])[0]
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif cid == b'data':
            channels, block = fmt[1], fmt[4]
            n = size // block
            values = struct.unpack('<%df' % (n * channels), body[:n * block])
            return [list(values[c::channels]) for c in range(channels)]
        pos += 8 + size + (size & 1)
    raise ValueError('no audio in ' + path)


def render(body, notes=None, midi=None, rate=44100, engine='memory', tail=0.3, name='out'):
    preset = os.path.join(scratch, name + '.obpreset')
    with open(preset, 'w') as f:
        f.write('<Ombrellophone>' + body + '</Ombrellophone>')
    out = os.path.join(scratch, name + '.wav')
    command = [renderer, '--preset', preset, '--out', out, '--rate', str(rate), '--tail', str(tail), '--engine', engine]
    command += ['--notes', notes] if notes else ['--midi', midi]
    r = subprocess.run(command, capture_output=True, text=True, env=env)
    if r.returncode != 0:
        sys.exit('ob-render failed: ' + r.stdout + r.stderr)
    return read_wav(out), out


def write_midi(path, events):
    """events: (seconds, message bytes); 120 bpm at 480 ticks a quarter."""
    def vlq(n):
        out = [n & 0x7f]
        n >>= 7
        while n:
            out.append(0x80 | (n & 0x7f))
            n >>= 7
        return bytes(reversed(out))
    track, last = bytearray(vlq(0) + bytes([0xFF, 0x51, 3]) + (500000).to_bytes(3, 'big')), 0
    for t, message in sorted(events, key=lambda e: e[0]):
        tick = int(round(t * 960))
        track += vlq(tick - last) + bytes(message)
        last = tick
    track += vlq(0) + bytes([0xFF, 0x2F, 0])
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(track)) + track)


def fft(x):
    n = len(x)
    if n == 1:
        return [complex(x[0])]
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def spectrum(x, start, n=8192):
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
    bins = fft([x[start + i] * window[i] for i in range(n)])
    return [abs(v) * 4 / n for v in bins[:n // 2]]


def db(v):
    return 20 * math.log10(v) if v > 0 else -300.0


def largest_step(x, a, b):
    return max((abs(x[i] - x[i - 1]), i) for i in range(max(1, a), min(b, len(x))))


# --------------------------------------------------------------------------- resampling
print('Resampling (a 5 kHz sine, 44.1 kHz sample) against linear interpolation')
SR, TONE, FRAMES = 44100, 5000.0, 88200
tone = [0.4 * math.sin(2 * math.pi * TONE * i / SR) for i in range(FRAMES)] + [0.0] * 4
write_wav(os.path.join(scratch, 'tone.wav'), SR, 1, lambda c, i: tone[i], FRAMES, bits=32)
sound = '<groups><group><sample path="tone.wav" rootNote="60" attack="0"/></group></groups>'
print('  %-22s %8s %12s %22s %22s' % ('', 'ratio', 'max diff', 'strongest other (dB)', 'linear gives (dB)'))
for label, semitones, rate in [('at the root', 0, 44100), ('+1 octave', 12, 44100), ('-1 octave', -12, 44100),
                               ('+2 octaves', 24, 44100), ('-2 octaves', -24, 44100), ('+4 octaves', 48, 44100),
                               ('-4 octaves', -48, 44100), ('48 kHz session', 0, 48000), ('96 kHz session', 0, 96000),
                               ('192 kHz session', 0, 192000), ('192 kHz, +1 octave', 12, 192000)]:
    ratio = 2 ** (semitones / 12.0) * SR / rate
    increment = struct.unpack('<f', struct.pack('<f', ratio))[0]
    (left, _), _ = render(sound, notes='%d:127@0.0-0.4' % (60 + semitones), rate=rate, tail=0.05)
    n = 8192
    reference, position = [], 0.0
    for i in range(1024 + n):
        t = int(position)
        w = position - t
        reference.append((1 - w) * tone[min(t, FRAMES)] + w * tone[min(t + 1, FRAMES)])
        position += increment
    gain = sum(left[i] * reference[i] for i in range(1024, 1024 + n)) / sum(r * r for r in reference[1024:1024 + n])
    worst = max(abs(left[i] - gain * reference[i]) for i in range(1024, 1024 + n)) / (0.4 * gain)
    out_spectrum = spectrum([v / gain for v in left], 1024, n)
    ref_spectrum = spectrum(reference, 1024, n)
    main = max(range(2, n // 2), key=lambda k: ref_spectrum[k])
    others = [k for k in range(2, n // 2) if abs(k - main) > 8]
    print('  %-22s %8.4f %12.1e %15.1f @ %5.0f Hz %15.1f' % (
        label, ratio, worst, db(max(out_spectrum[k] for k in others)) - db(out_spectrum[main]),
        max(others, key=lambda k: out_spectrum[k]) * rate / n, db(max(ref_spectrum[k] for k in others)) - db(ref_spectrum[main])))

# --------------------------------------------------------------------------- steps
print('\nSteps (a 100 Hz sine at 0.4; events meet it at a peak): largest step / the tone\'s own steepest')
write_wav(os.path.join(scratch, 'sine.wav'), SR, 1, lambda c, i: 0.4 * math.sin(2 * math.pi * 100 * i / SR), SR * 2)
write_wav(os.path.join(scratch, 'loop.wav'), SR, 1, lambda c, i: 0.4 * math.sin(2 * math.pi * 100 * i / SR), SR,
          loop=(1000, 1000 + 4410 + 110))
write_wav(os.path.join(scratch, 'short.wav'), SR, 1, lambda c, i: 0.4 * math.sin(2 * math.pi * 100 * i / SR), 22160)


def sine_sound(attributes, path='sine.wav', group='', before=''):
    return before + '<groups><group %s><sample path="%s" rootNote="60" attack="0" %s/></group></groups>' % (group, path, attributes)


def off_at(offset):
    return '60:127@0.0-%.9f' % ((26 * 512 + offset) / SR)


step_cases = [
    ('note-on on a peak (start 110)', sine_sound('start="110"'), '60:127@0.0125-0.3', None, (0.0, 0.1)),
    ('note-off, release 0.02, block start', sine_sound('release="0.02"'), off_at(0), None, (0.25, 0.45)),
    ('note-off, release 0.02, last sample', sine_sound('release="0.02"'), off_at(511), None, (0.25, 0.45)),
    ('note-off, release 0, block start', sine_sound('release="0"'), off_at(0), None, (0.25, 0.45)),
    ('note-off, release 0, mid-block', sine_sound('release="0"'), off_at(500), None, (0.25, 0.45)),
    ('note-off, envelope off', sine_sound('ampEnvEnabled="false"'), off_at(200), None, (0.25, 0.45)),
    ('same note struck again', sine_sound('release="0.1"'), '60:127@0.0-0.3025,60:127@0.3025-0.6', None, (0.25, 0.45)),
    ('loop off a zero crossing, no crossfade', sine_sound('', 'loop.wav'), '60:127@0.0-0.5', None, (0.0, 0.45)),
    ('the same, equal-power crossfade 400', sine_sound('loopCrossfade="400"', 'loop.wav'), '60:127@0.0-0.5', None, (0.0, 0.45)),
    ('the same, linear crossfade 400', sine_sound('loopCrossfade="400" loopCrossfadeMode="linear"', 'loop.wav'),
     '60:127@0.0-0.5', None, (0.0, 0.45)),
    ('sample end reached while held', sine_sound('', 'short.wav'), '60:127@0.0-1.0', None, (0.25, 0.6)),
    ('"fast" silencing (tag polyphony 1)', sine_sound('release="0.1"', group='tags="mono"',
     before='<tags><tag name="mono" polyphony="1"/></tags>'), '60:127@0.0-0.6,64:127@0.3025-0.6', None, (0.25, 0.45)),
    ('"normal" silencing (tag polyphony 1)', sine_sound('release="0.1" silencingMode="normal"', group='tags="mono"',
     before='<tags><tag name="mono" polyphony="1"/></tags>'), '60:127@0.0-0.6,64:127@0.3025-0.6', None, (0.25, 0.45)),
]
midi_path = os.path.join(scratch, 'events.mid')
for label, binding, values in [('instrument volume by a controller', 'level="instrument" type="amp" parameter="AMP_VOLUME"', (100, 0)),
                               ('instrument pan by a controller', 'level="instrument" type="amp" parameter="PAN"', (0, 127))]:
    step_cases.append((label, sine_sound('', before='<midi><cc number="20"><binding %s/></cc></midi>' % binding),
                       None, [(0.0, bytes([0xB0, 20, values[0]])), (0.0, bytes([0x90, 60, 127])),
                              (0.3025, bytes([0xB0, 20, values[1]])), (0.6, bytes([0x80, 60, 64]))], (0.25, 0.45)))
pedal = [(0.0, bytes([0xB0, 64, 127]))]
for k in range(12):
    pedal += [(0.001 * k, bytes([0x90, 48 + k, 20])), (0.05, bytes([0x80, 48 + k, 64]))]
step_cases.append(('sustain pedal up over 12 notes', sine_sound('release="0.05"'), None, pedal + [(0.3025, bytes([0xB0, 64, 0]))],
                   (0.25, 0.5)))
for label, body, notes, events, (a, b) in step_cases:
    if events is not None:
        write_midi(midi_path, events)
    (left, right), _ = render(body, notes=notes, midi=midi_path if events is not None else None, tail=0.3)
    level = max(abs(v) for v in left[int(0.15 * SR):int(0.25 * SR)] + right[int(0.15 * SR):int(0.25 * SR)]) or \
        max(abs(v) for v in left[int(0.05 * SR):int(0.07 * SR)])
    own = level * 2 * math.pi * 100 / SR
    step, where = max(largest_step(left, int(a * SR), int(b * SR)), largest_step(right, int(a * SR), int(b * SR)))
    print('  %-42s %7.1f x  (step %.4f at frame %d, level %.3f)' % (label, step / own, step, where, level))

# stealing: one player
subprocess.run([processor_tool, 'set', 'maxVoices', '1'], capture_output=True, env=env)
(left, right), _ = render(sine_sound('release="0.3"'), notes='60:127@0.0-0.6,67:1@0.3025-0.6', tail=0.3)
level = max(abs(v) for v in left[int(0.15 * SR):int(0.25 * SR)])
step, where = largest_step(left, int(0.25 * SR), int(0.45 * SR))
print('  %-42s %7.1f x  (step %.4f at frame %d, level %.3f)' % ('player stolen (one player)', step / (level * 2 * math.pi * 100 / SR),
                                                             step, where, level))
subprocess.run([processor_tool, 'set', 'maxVoices', '100'], capture_output=True, env=env)

# --------------------------------------------------------------------------- levels
print('\nLevels (a constant 0.25; stereo 0.25 left, 0.125 right), dB at the output')
write_wav(os.path.join(scratch, 'mono.wav'), SR, 1, lambda c, i: 0.25, SR)
write_wav(os.path.join(scratch, 'stereo.wav'), SR, 2, lambda c, i: 0.25 if c == 0 else 0.125, SR)
for label, groups, group, sample, path, velocity in [
        ('mono, centred', '', '', '', 'mono.wav', 127), ('mono, sound pan -100', '', '', 'pan="-100"', 'mono.wav', 127),
        ('mono, group pan 100', '', 'groupPan="100"', '', 'mono.wav', 127),
        ('mono, global pan -100', 'globalPan="-100"', '', '', 'mono.wav', 127),
        ('stereo, centred', '', '', '', 'stereo.wav', 127), ('stereo, pan -100', '', '', 'pan="-100"', 'stereo.wav', 127),
        ('stereo, pan 100', '', '', 'pan="100"', 'stereo.wav', 127),
        ('volume -6dB', '', '', 'volume="-6dB"', 'mono.wav', 127), ('volume 0', '', '', 'volume="0"', 'mono.wav', 127),
        ('group volume -12dB', '', 'volume="-12dB"', '', 'mono.wav', 127),
        ('main volume -6dB', 'volume="-6dB"', '', '', 'mono.wav', 127),
        ('velocity 100', '', '', '', 'mono.wav', 100), ('velocity 64', '', '', '', 'mono.wav', 64),
        ('velocity 1', '', '', '', 'mono.wav', 1), ('velocity 64, ampVelTrack 0.5', '', '', 'ampVelTrack="0.5"', 'mono.wav', 64)]:
    body = '<groups %s><group %s><sample path="%s" rootNote="60" attack="0" %s/></group></groups>' % (groups, group, path, sample)
    (left, right), _ = render(body, notes='60:%d@0.0-0.2' % velocity, tail=0.05)
    print('  %-34s L %7.2f  R %7.2f' % (label, db(abs(left[4000])), db(abs(right[4000]))))

# --------------------------------------------------------------------------- repeatability
print('\nRepeatability (a stereo noise sample with a long crossfaded loop, three notes)')
random.seed(7)
noise = [random.uniform(-0.15, 0.15) for _ in range(3 * SR)]
write_wav(os.path.join(scratch, 'noise.wav'), SR, 2, lambda c, i: noise[i] if c == 0 else 0.3 * math.sin(2 * math.pi * 330 * i / SR),
          3 * SR, loop=(30000, 100000))
body = '<groups><group><sample path="noise.wav" rootNote="60" attack="0" release="0.05" loopCrossfade="2000"/></group></groups>'
notes = '60:127@0.0-4.0,67:100@0.5-3.0,55:90@1.0-1.5'
first, first_path = render(body, notes=notes, name='first', tail=0.2)
_, again_path = render(body, notes=notes, name='again', tail=0.2)
streamed, _ = render(body, notes=notes, engine='stream', name='streamed', tail=0.2)
print('  the same render twice: %s' % ('the same bytes' if open(first_path, 'rb').read() == open(again_path, 'rb').read() else 'DIFFERENT'))
print('  memory against streaming: largest difference %.1e' % max(abs(x - y) for c in range(2) for x, y in zip(first[c], streamed[c])))

if not keep:
    shutil.rmtree(scratch, ignore_errors=True)
