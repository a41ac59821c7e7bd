#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Beacon recordings made without our own simulator, and what decodes them.

Four frames of "HI HI" and 25 groups, keyed by Debian's ebook2cw (20 WPM,
750 Hz, Ogg Vorbis), 10 s apart, mixed by sox with white noise (about +13 dB
in 2500 Hz), and, per recording, a steady sine 120 Hz above the tone as
strong as the keying, clicks twice a second, or both, everything through
sox's "sinc 300-2700" as a receiver's filter. Prints, per recording, the
frames orvanedec-cli decode-audio gives whole and exact, and the frames found
exactly in multimon-ng's text (it reads the WAV through its own sox).

usage: bench/independent_recordings.py [--cli PATH] [--keep DIR] [--seed N]
                                       [--seeds N] [--snr DB] [--carrier-hz HZ]
                                       [--fade HZ PERCENT]

--fade makes the keying fade by sox's "tremolo" (a null every 1/HZ s,
PERCENT deep) before it is mixed, as a tumbling satellite's spin does.
"""

import argparse
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 48000
TONE_HZ = 750.0
WPM = 20
FRAMES = 4
GROUPS = 25
PAUSE_MS = 10000


def run(args, **kwargs):
    """A program started with an argument list; its stdout, or exit on failure."""
    done = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit(f"{args[0]} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def frame_texts(seed):
    # Telemetry that changes slowly from frame to frame, as the beacon's does.
    rng = random.Random(seed)
    values = [rng.randrange(256) for _ in range(GROUPS)]
    texts = []
    for _ in range(FRAMES):
        texts.append("HI HI " + " ".join(f"{v:02X}" for v in values))
        values = [(v + rng.choice((-1, 0, 0, 1))) % 256 for v in values]
    return texts


def keyed(folder, texts):
    # ebook2cw silences last at most 10 s; two make the pause and the lead-in.
    body = f" |S{PAUSE_MS // 2} |S{PAUSE_MS // 2} ".join(texts)
    script = os.path.join(folder, "frames.txt")
    with open(script, "w", encoding="ascii") as out:
        out.write("|S2000 " + body + " |S3000\n")
    prefix = os.path.join(folder, "keyed")
    run(["ebook2cw", "-w", str(WPM), "-f", str(int(TONE_HZ)), "-s", str(RATE), "-O", "-p", "-o", prefix, script])
    produced = sorted(f for f in os.listdir(folder) if f.startswith("keyed") and f.endswith(".ogg"))
    if len(produced) != 1:
        sys.exit(f"ebook2cw wrote {produced}, not one file")
    wav = os.path.join(folder, "keyed.wav")
    run(["sox", os.path.join(folder, produced[0]), "-r", str(RATE), "-c", "1", "-b", "16", wav])
    return wav


def stat(path, name):
    # sox's stat prints to stderr.
    done = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True)
    for line in done.stderr.splitlines():
        if line.startswith(name):
            return float(line.split(":")[1])
    sys.exit(f"sox stat gave no '{name}' for {path}")


def clicks(path, seconds, seed):
    # Single-sample impulses of either sign, about two a second, as a
    # recorder picks up from a switching supply or ignition.
    rng = random.Random(seed + 1000)
    samples = bytearray(2 * int(seconds * RATE))
    t = rng.expovariate(2.0)
    count = 0
    while t < seconds:
        i = int(t * RATE)
        struct.pack_into("<h", samples, 2 * i, rng.choice((-30000, 30000)))
        count += 1
        t += rng.expovariate(2.0)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(samples))
    return count


def make(folder, name, keyed_wav, amplitude, seconds, args, seed, with_carrier, with_clicks):
    noise = os.path.join(folder, "white.wav")
    if not os.path.exists(noise):
        run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", noise, "synth", f"{seconds:.3f}",
             "whitenoise", "vol", "0.5"])
    # The noise scaled to the SNR asked for, its power measured: spread evenly up to RATE / 2.
    wanted = (amplitude * amplitude / 2.0) / 10 ** (args.snr / 10.0) * (RATE / 2.0) / 2500.0
    levels = [(keyed_wav, 1.0), (noise, math.sqrt(wanted) / stat(noise, "RMS     amplitude"))]
    if with_carrier:
        carrier = os.path.join(folder, "sine.wav")
        if not os.path.exists(carrier):
            run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", carrier, "synth", f"{seconds:.3f}",
                 "sine", f"{TONE_HZ + args.carrier_hz:.1f}", "vol", f"{amplitude:.6f}"])
        levels.append((carrier, 1.0))
    if with_clicks:
        click = os.path.join(folder, "impulses.wav")
        clicks(click, seconds, seed)
        levels.append((click, 1.0))
    out = os.path.join(folder, name + ".wav")
    # Each input at half its level, so the sum does not clip; the filter last, as a receiver's.
    mix = ["sox", "-m"]
    for path, level in levels:
        mix += ["-v", f"{0.5 * level:.6f}", path]
    run(mix + ["-b", "16", out, "sinc", "300-2700"])
    return out


def ours(cli, path):
    return [line.strip() for line in run([cli, "decode-audio", path]).splitlines() if line.strip()]


def theirs(path):
    done = subprocess.run(["multimon-ng", "-q", "-n", "-t", "wav", "-a", "MORSE_CW", path], capture_output=True,
                          text=True)
    text = done.stdout
    for tag in ("MORSE_CW:", "MORSE_CW"):
        text = text.replace(tag, "")
    return "".join(text.split())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default=os.path.join(here, "..", "build", "release", "cli", "orvanedec-cli"))
    parser.add_argument("--keep", help="write the recordings here and keep them")
    parser.add_argument("--seed", type=int, default=1, help="the first recording's (default 1)")
    parser.add_argument("--seeds", type=int, default=4, help="recordings per row (default 4)")
    parser.add_argument("--snr", type=float, default=13.0, help="dB in 2500 Hz (default 13)")
    parser.add_argument("--carrier-hz", type=float, default=120.0, help="the carrier above the tone (default 120)")
    parser.add_argument("--fade", nargs=2, type=float, metavar=("HZ", "PERCENT"),
                        help="fade the keying by sox's tremolo first")
    args = parser.parse_args()
    for program in ("ebook2cw", "sox", "multimon-ng"):
        if not any(os.access(os.path.join(d, program), os.X_OK) for d in os.environ.get("PATH", "").split(os.pathsep)):
            sys.exit(f"{program} is not installed (scripts/install-deps.sh installs it)")
    if not os.access(args.cli, os.X_OK):
        sys.exit(f"{args.cli} is not built (or give --cli)")

    rows = (("plain", "noise, filter", False, False),
            ("carrier", f"with the carrier {args.carrier_hz:+.0f} Hz", True, False),
            ("clicks", "with the clicks", False, True),
            ("together", "all together", True, True))
    found = {slug: [0, 0] for slug, *_ in rows}
    with tempfile.TemporaryDirectory(prefix="orvanedec-independent-") as scratch:
        for seed in range(args.seed, args.seed + args.seeds):
            folder = os.path.join(args.keep or scratch, f"seed{seed}")
            os.makedirs(folder, exist_ok=True)
            texts = frame_texts(seed)
            keyed_wav = keyed(folder, texts)
            amplitude = stat(keyed_wav, "Maximum amplitude")
            if args.fade:
                faded = os.path.join(folder, "faded.wav")
                run(["sox", keyed_wav, faded, "tremolo", f"{args.fade[0]:g}", f"{args.fade[1]:g}"])
                keyed_wav = faded
            seconds = stat(keyed_wav, "Length (seconds)")
            with open(os.path.join(folder, "sent.txt"), "w", encoding="ascii") as out:
                out.write("\n".join(texts) + "\n")
            for slug, name, with_carrier, with_clicks in rows:
                path = make(folder, slug, keyed_wav, amplitude, seconds, args, seed, with_carrier, with_clicks)
                got = ours(args.cli, path)
                heard = theirs(path)
                found[slug][0] += sum(1 for t in texts if t in got)
                found[slug][1] += sum(1 for t in texts if t.replace(" ", "") in heard)
    total = FRAMES * args.seeds
    print(f"{args.seeds} recordings of {FRAMES} frames (seeds {args.seed} to {args.seed + args.seeds - 1}) keyed by "
          f"ebook2cw at {WPM} WPM, {TONE_HZ:.0f} Hz, {PAUSE_MS / 1000:.0f} s apart; white noise for {args.snr:+.0f} dB "
          "in 2500 Hz; sinc 300-2700; "
          + (f"faded by tremolo {args.fade[0]:g} Hz {args.fade[1]:g} %; " if args.fade else "")
          + "frames whole and exact\n")
    print("| recording | orvanedec | multimon-ng |")
    print("|---|---|---|")
    for slug, name, *_ in rows:
        print(f"| {name} | {found[slug][0]} of {total} | {found[slug][1]} of {total} |")

if __name__ == "__main__":
    main()
