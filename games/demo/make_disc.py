#!/usr/bin/env python3
"""Makes the demo title's disc images from its boot file.

The disc is laid out as a GD-ROM: a small ISO 9660 track and an audio track
in the single-density area, and the program's ISO 9660 track at sector 45000
with the boot header (IP.BIN) in its first 16 sectors naming 1ST_READ.BIN.
Data tracks are stored as 2352-byte sectors. The same track files serve the
.gdi and the .cue sheet; chdman turns the .gdi into a .chd.

usage: make_disc.py BOOT_FILE DATA_FOLDER OUTPUT_FOLDER GENISOIMAGE CHDMAN [FILE...]

The files after CHDMAN, made by other steps of the build, join the data
folder's on the program's track.
"""

import math
import os
import shutil
import struct
import subprocess
import sys

HIGH_DENSITY = 45000
TRACK1_SECTORS = 300
AUDIO_SECTORS = 300  # four seconds
BOOT_NAME = "1ST_READ.BIN"


def ip_bin():
    """The boot header: 16 sectors, fields padded with blanks, the rest zero."""
    fields = [
        (0x00, 16, "ORVIK DEMO DISC"),
        (0x10, 16, "ORVIK"),
        (0x20, 16, "0000 GD-ROM1/1"),
        (0x30, 8, "JUE"),
        (0x38, 8, "0000000"),
        (0x40, 10, "DEMO-0001"),
        (0x4A, 6, "V1.000"),
        (0x50, 16, "20240101"),
        (0x60, 16, BOOT_NAME),
        (0x70, 16, "ORVIK"),
        (0x80, 128, "ORVIK DEMO"),
    ]
    data = bytearray(32768)
    for offset, size, text in fields:
        data[offset:offset + size] = text.ljust(size).encode("ascii")
    return bytes(data)


def numbers():
    """NUMBERS.BIN: 20000 bytes of a fixed pseudo-random sequence, so a read
    of it spans ten sectors and ends inside the last one."""
    out = bytearray(20000)
    x = 0x2545F491
    for i in range(len(out)):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = (x >> 11) & 0xFF
    return bytes(out)


def bcd(v):
    return (v // 10) * 16 + v % 10


def mode1_sectors(user, lba):
    """2048-byte sectors as 2352-byte mode 1 sectors: sync, the header with
    the frame address in BCD, the data, and EDC and ECC left zero."""
    out = bytearray()
    for i in range(0, len(user), 2048):
        fad = lba + i // 2048 + 150
        out += b"\x00" + b"\xff" * 10 + b"\x00"
        out += bytes([bcd(fad // 4500), bcd(fad // 75 % 60), bcd(fad % 75), 1])
        out += user[i:i + 2048]
        out += bytes(288)
    return bytes(out)


def audio():
    """A 440 Hz tone, 16-bit stereo little-endian at 44.1 kHz."""
    frames = AUDIO_SECTORS * 2352 // 4
    out = bytearray()
    for n in range(frames):
        v = int(8000 * math.sin(2 * math.pi * 440 * n / 44100))
        out += struct.pack("<hh", v, v)
    return bytes(out)


def run(command):
    """Runs a tool quietly; its output is shown only when it fails."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.exit("make_disc: %s failed" % command[0])


def iso(genisoimage, tree, path, extra_args):
    run([genisoimage, "-quiet", "-l", "-o", path] + extra_args + [tree])
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % 2048 != 0:
        sys.exit("make_disc: %s is not a whole number of sectors" % path)
    return data


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    boot, data_dir, out, genisoimage, chdman = sys.argv[1:6]
    made = sys.argv[6:]
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    # The program's track: the boot file and the files the program reads.
    tree = os.path.join(out, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    shutil.copyfile(boot, os.path.join(tree, BOOT_NAME))
    for name in sorted(os.listdir(data_dir)):
        shutil.copyfile(os.path.join(data_dir, name), os.path.join(tree, name))
    for path in made:
        shutil.copyfile(path, os.path.join(tree, os.path.basename(path)))
    write(os.path.join(tree, "NUMBERS.BIN"), numbers())
    write(os.path.join(work, "ip.bin"), ip_bin())
    track3 = iso(genisoimage, tree, os.path.join(work, "track03.iso"),
                 ["-C", "0,%d" % HIGH_DENSITY, "-G", os.path.join(work, "ip.bin")])

    # The single-density area: a note for a reader that finds only this track.
    sd_tree = os.path.join(work, "sd")
    os.makedirs(sd_tree)
    with open(os.path.join(sd_tree, "README.TXT"), "w") as f:
        f.write("The demo title's program is in the disc's high-density area.\n")
    track1 = iso(genisoimage, sd_tree, os.path.join(work, "track01.iso"), [])
    if len(track1) > TRACK1_SECTORS * 2048:
        sys.exit("make_disc: the first track does not fit its %d sectors" % TRACK1_SECTORS)
    track1 += bytes(TRACK1_SECTORS * 2048 - len(track1))

    write(os.path.join(out, "track01.bin"), mode1_sectors(track1, 0))
    write(os.path.join(out, "track02.raw"), audio())
    write(os.path.join(out, "track03.bin"), mode1_sectors(track3, HIGH_DENSITY))

    write(os.path.join(out, "demo.gdi"), (
        "3\n"
        "1 0 4 2352 track01.bin 0\n"
        "2 %d 0 2352 track02.raw 0\n"
        "3 %d 4 2352 track03.bin 0\n" % (TRACK1_SECTORS, HIGH_DENSITY)).encode("ascii"))
    write(os.path.join(out, "demo.cue"), (
        "REM SINGLE-DENSITY AREA\n"
        "FILE \"track01.bin\" BINARY\n"
        "  TRACK 01 MODE1/2352\n"
        "    INDEX 01 00:00:00\n"
        "FILE \"track02.raw\" BINARY\n"
        "  TRACK 02 AUDIO\n"
        "    INDEX 01 00:00:00\n"
        "REM HIGH-DENSITY AREA\n"
        "FILE \"track03.bin\" BINARY\n"
        "  TRACK 03 MODE1/2352\n"
        "    INDEX 01 00:00:00\n").encode("ascii"))
    chd = os.path.join(out, "demo.chd")
    run([chdman, "createcd", "-f", "-i", os.path.join(out, "demo.gdi"), "-o", chd])
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
