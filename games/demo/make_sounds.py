#!/usr/bin/env python3
"""Makes the demo's sound samples for its disc, with sox and ffmpeg.

The sound driver (games/demo/arm) plays them from sound RAM as the SH-4
places them there; each file is the sample's data alone, mono at 44.1 kHz,
its length in samples following from its size and format:

  TONE.PCM    a 440 Hz sine, 22 periods (2205 samples) that loop seamlessly,
              16-bit signed little-endian, at -6 dBFS
  NOTE.PCM    a 220 Hz sawtooth, 11 periods (2205 samples), 8-bit signed,
              at -3 dBFS, looped under the note's envelope and filter
  PLUCK.PCM   one plucked note of 0.1 s, 16-bit, played once into the echo
  PHRASE.ADP  four plucked notes, 0.11 s each, encoded by ffmpeg's
              adpcm_yamaha (the chip's own 4-bit ADPCM: its step table, the
              low nibble first), played once

sox runs with -R (repeatable: its noise sources seeded the same every run)
and -D (no dither), so every build makes the same bytes.

usage: make_sounds.py SOX FFMPEG OUTPUT_FOLDER
"""

import os
import shutil
import struct
import subprocess
import sys

RATE = 44100
PHRASE_NOTES = ["C4", "E4", "G4", "C5"]


def run(command):
    """Runs a tool quietly; its output is shown only when it fails."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.exit("make_sounds: %s failed" % " ".join(command))


def sox_raw(sox, path, bits, effects):
    run([sox, "-R", "-D", "-n", "-r", str(RATE), "-c", "1", "-b", str(bits), "-e", "signed-integer", "-L",
         "-t", "raw", path] + effects)
    with open(path, "rb") as f:
        return f.read()


def wav_data(path):
    """The data chunk of a RIFF WAVE file."""
    with open(path, "rb") as f:
        wav = f.read()
    if wav[0:4] != b"RIFF" or wav[8:12] != b"WAVE":
        sys.exit("make_sounds: %s is no WAVE file" % path)
    at = 12
    while at + 8 <= len(wav):
        name, size = wav[at:at + 4], struct.unpack("<I", wav[at + 4:at + 8])[0]
        if name == b"data":
            return wav[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit("make_sounds: %s has no data chunk" % path)


def expect_length(name, data, samples, bytes_per_sample):
    if len(data) != samples * bytes_per_sample:
        sys.exit("make_sounds: %s came out %d bytes, not %d" % (name, len(data), samples * bytes_per_sample))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sox, ffmpeg, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")
    os.makedirs(work, exist_ok=True)

    # Lengths in seconds: sox's sample counts for synth are not exact.
    tone = sox_raw(sox, os.path.join(out, "TONE.PCM"), 16, ["synth", "0.05", "sine", "440", "gain", "-n", "-6"])
    expect_length("TONE.PCM", tone, 2205, 2)
    note = sox_raw(sox, os.path.join(out, "NOTE.PCM"), 8, ["synth", "0.05", "sawtooth", "220", "gain", "-n", "-3"])
    expect_length("NOTE.PCM", note, 2205, 1)
    sox_raw(sox, os.path.join(out, "PLUCK.PCM"), 16,
            ["synth", "0.1", "pluck", "A4", "fade", "0", "0.1", "0.06", "gain", "-n", "-3"])

    phrase = b""
    for i, n in enumerate(PHRASE_NOTES):
        phrase += sox_raw(sox, os.path.join(work, "note%d.raw" % i), 16,
                          ["synth", "0.11", "pluck", n, "fade", "0", "0.11", "0.05", "gain", "-n", "-4"])
    pcm = os.path.join(work, "phrase.raw")
    with open(pcm, "wb") as f:
        f.write(phrase)
    wav = os.path.join(work, "phrase.wav")
    run([ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "s16le", "-ar", str(RATE), "-ac",
         "1", "-i", pcm, "-c:a", "adpcm_yamaha", wav])
    nibbles = wav_data(wav)
    # Two samples a byte; the encoder may pad its last block.
    nibbles = nibbles[:len(phrase) // 4]
    with open(os.path.join(out, "PHRASE.ADP"), "wb") as f:
        f.write(nibbles)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
