#!/usr/bin/env python3
"""Builds the CHD test images with the real tools, once per test run.

Usage: make_fixtures.py OUTDIR

Discs: a GD-ROM sheet (.gdi) with a raw data track, an audio track and a
high-density raw data track at LBA 45000; the same with a cooked 2048-byte
high-density track; a cue sheet with a stored audio pregap, a mode 2 track
behind a PREGAP command, and a postgap; an ISO behind a cue sheet; a toc with
raw subcode. Raw data sectors carry correct EDC and P/Q parity (a few are
damaged on purpose), so the writer drops and flags their parity.

Each image NAME.chd comes with NAME.sha1 (SHA-1 of `chdman extractraw`),
NAME.info (`chdman info`), NAME.meta.TAG.INDEX (`chdman dumpmeta`) and, for small images, NAME.raw (the extracted
data itself). `list.txt` names every image with its kind.
"""

import hashlib
import os
import random
import re
import subprocess
import sys

FRAME = 2448
SECTOR = 2352


# ---- CD sector framing -----------------------------------------------------

def edc_table():
    table = []
    for i in range(256):
        v = i
        for _ in range(8):
            v = (v >> 1) ^ (0xD8018001 if v & 1 else 0)
        table.append(v)
    return table


EDC = edc_table()


def edc(data):
    v = 0
    for b in data:
        v = (v >> 8) ^ EDC[(v ^ b) & 0xFF]
    return v.to_bytes(4, "little")


MUL2 = [((x << 1) ^ (0x11D if x & 0x80 else 0)) & 0xFF for x in range(256)]
DIV3 = [0] * 256
for _x in range(256):
    DIV3[_x ^ MUL2[_x]] = _x


def parity(words):
    a = b = 0
    for d in words:
        a = MUL2[a ^ d]
        b ^= d
    p = DIV3[MUL2[a] ^ b]
    return p, p ^ b


def add_ecc(s):
    """Fills P (2076..2247) and Q (2248..2351) of a bytearray sector."""
    mode2 = s[15] == 2
    d = bytearray(s[12:2248])
    if mode2:
        d[0:4] = b"\0\0\0\0"
    for i in range(86):
        p, q = parity(d[i + 86 * j] for j in range(24))
        s[2076 + i], s[2076 + 86 + i] = p, q
        d[2064 + i], d[2064 + 86 + i] = p, q
    for i in range(52):
        p, q = parity(d[((i // 2) * 86 + (i % 2) + 88 * j) % 2236] for j in range(43))
        s[2248 + i], s[2248 + 52 + i] = p, q


SYNC = bytes([0] + [0xFF] * 10 + [0])


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def header(lba, mode):
    fad = lba + 150
    return bytes([bcd(fad // 4500), bcd(fad // 75 % 60), bcd(fad % 75), mode])


def mode1_sector(lba, user):
    s = bytearray(SECTOR)
    s[0:12] = SYNC
    s[12:16] = header(lba, 1)
    s[16:2064] = user
    s[2064:2068] = edc(s[0:2064])
    add_ecc(s)
    return bytes(s)


def mode2_form1_sector(lba, user):
    s = bytearray(SECTOR)
    s[0:12] = SYNC
    s[12:16] = header(lba, 2)
    s[16:24] = bytes([0, 0, 8, 0, 0, 0, 8, 0])
    s[24:2072] = user
    s[2072:2076] = edc(s[16:2072])
    add_ecc(s)
    return bytes(s)


def mode2_form2_sector(lba, user):
    s = bytearray(SECTOR)
    s[0:12] = SYNC
    s[12:16] = header(lba, 2)
    s[16:24] = bytes([0, 0, 0x20, 0, 0, 0, 0x20, 0])
    s[24:2348] = user
    s[2348:2352] = edc(s[16:2348])
    return bytes(s)


def damage(sectors):
    """Sector 10 gets a wrong Q byte, 11 a wrong sync byte: the writer must
    keep both as they are instead of dropping their parity."""
    if len(sectors) > 11:
        s = bytearray(sectors[10])
        s[2300] ^= 0x01
        sectors[10] = bytes(s)
        s = bytearray(sectors[11])
        s[5] = 0x7F
        sectors[11] = bytes(s)


# ---- inputs ----------------------------------------------------------------

def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300, **kw)


def make_iso(out, folder, sectors_wanted, seed, session_lba=0):
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "readme.txt"), "w") as f:
        f.write("A test disc for the CHD reader.\n" * 200)
    # Part noise, part repeated text, part zeros: every codec gets work.
    size = max(0, sectors_wanted - 200) * 2048
    blob = bytearray()
    while len(blob) < size:
        kind = rng.randrange(3)
        n = rng.randrange(4096, 65536)
        if kind == 0:
            blob += rng.randbytes(n)
        elif kind == 1:
            blob += (b"The quick brown fox %d " % rng.randrange(1000)) * (n // 24)
        else:
            blob += bytes(n)
    with open(os.path.join(folder, "data.bin"), "wb") as f:
        f.write(blob[:size])
    args = ["genisoimage", "-quiet", "-l", "-o", out]
    if session_lba:
        args[2:2] = ["-C", "0,%d" % session_lba]
    run(*args, folder)


def iso_blocks(path):
    data = open(path, "rb").read()
    return [data[i:i + 2048] for i in range(0, len(data), 2048)]


def raw_track(iso, first_lba, mode2=False):
    sectors = []
    for i, user in enumerate(iso_blocks(iso)):
        lba = first_lba + i
        if mode2 and i % 7 == 6:
            sectors.append(mode2_form2_sector(lba, (user * 2)[:2324]))
        elif mode2:
            sectors.append(mode2_form1_sector(lba, user))
        else:
            sectors.append(mode1_sector(lba, user))
    damage(sectors)
    return b"".join(sectors)


def audio(out, seconds, tones):
    args = ["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw", out,
            "synth", str(seconds)] + [w for t in tones for w in ("sine", str(t))]
    run(*args)


# ---- images ----------------------------------------------------------------

def write(path, data, mode="wb"):
    with open(path, mode) as f:
        f.write(data)


def build_inputs(d):
    tmp = os.path.join(d, "src")
    os.makedirs(tmp, exist_ok=True)

    # GD-ROM: track 1 raw data at 0 (300 sectors), track 2 audio at 450
    # (4 s = 300 sectors), track 3 raw data at 45000.
    make_iso(os.path.join(tmp, "lo.iso"), os.path.join(tmp, "lo"), 300, 1)
    make_iso(os.path.join(tmp, "hi.iso"), os.path.join(tmp, "hi"), 700, 2, session_lba=45000)
    lo = iso_blocks(os.path.join(tmp, "lo.iso"))
    lo_bytes = b"".join(lo)[:300 * 2048].ljust(300 * 2048, b"\0")
    write(os.path.join(tmp, "lo300.iso"), lo_bytes)
    write(os.path.join(d, "track01.bin"), raw_track(os.path.join(tmp, "lo300.iso"), 0))
    audio(os.path.join(d, "track02.raw"), 4, (440, 660))
    write(os.path.join(d, "track03.bin"), raw_track(os.path.join(tmp, "hi.iso"), 45000))
    write(os.path.join(d, "track03.iso"), open(os.path.join(tmp, "hi.iso"), "rb").read())
    write(os.path.join(d, "disc.gdi"), "3\n1 0 4 2352 track01.bin 0\n2 450 0 2352 track02.raw 0\n"
          "3 45000 4 2352 track03.bin 0\n", "w")
    write(os.path.join(d, "cooked.gdi"), "3\n1 0 4 2352 track01.bin 0\n2 450 0 2352 track02.raw 0\n"
          "3 45000 4 2048 track03.iso 0\n", "w")

    # CD from a cue sheet: a mode 1 track, an audio track whose file starts
    # with its 2 s pregap (INDEX 00), a mode 2 track behind a PREGAP
    # command, and an audio track with a postgap.
    write(os.path.join(d, "cue_t1.bin"), raw_track(os.path.join(tmp, "lo300.iso"), 0))
    audio(os.path.join(d, "cue_t2.raw"), 6, (330,))
    make_iso(os.path.join(tmp, "m2.iso"), os.path.join(tmp, "m2"), 250, 3)
    write(os.path.join(d, "cue_t3.bin"), raw_track(os.path.join(tmp, "m2.iso"), 1200, mode2=True))
    audio(os.path.join(d, "cue_t4.raw"), 2, (550, 220))
    write(os.path.join(d, "disc.cue"),
          'FILE "cue_t1.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
          'FILE "cue_t2.raw" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n'
          'FILE "cue_t3.bin" BINARY\n  TRACK 03 MODE2/2352\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n'
          'FILE "cue_t4.raw" BINARY\n  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n    POSTGAP 00:01:00\n', "w")

    # A cooked ISO behind a cue sheet.
    write(os.path.join(d, "iso.cue"), 'FILE "track03.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n',
          "w")

    # Raw subcode (96 bytes after each sector) from a toc.
    rng = random.Random(4)
    frames = []
    track = open(os.path.join(d, "cue_t1.bin"), "rb").read()
    for i in range(120):
        frames.append(track[i * SECTOR:(i + 1) * SECTOR] + rng.randbytes(96))
    write(os.path.join(d, "sub.bin"), b"".join(frames))
    write(os.path.join(d, "sub.toc"), 'CD_ROM\n\nTRACK MODE1_RAW RW_RAW\nNO COPY\nDATAFILE "sub.bin" 00:01:45\n',
          "w")

    # Plain data for raw images: repeated blocks give copies of hunks.
    rng = random.Random(5)
    block = rng.randbytes(65536)
    data = block + bytes(65536) + block + rng.randbytes(3 * 65536) + block + block
    write(os.path.join(d, "plain.bin"), data)
    write(os.path.join(d, "plain_child.bin"), data[:65536] + rng.randbytes(65536) + data[131072:])


def images():
    """(name, kind, chdman arguments) of every image."""
    cd = []
    for codec in ["default", "cdlz", "cdzl", "cdfl", "zlib", "lzma", "huff", "flac", "none", "cdlz,cdzl,cdfl,huff",
                  "zlib,lzma,huff,flac"]:
        cd.append(("gdi_" + codec.replace(",", "_"), "disc.gdi", codec, None))
    for frames in (1, 6, 32):
        cd.append(("gdi_cdlz_hs%d" % frames, "disc.gdi", "cdlz", frames))
    cd.append(("gdi_cdfl_hs32", "disc.gdi", "cdfl", 32))
    cd.append(("gdi_cdzl_hs6", "disc.gdi", "cdzl", 6))
    cd.append(("cooked_default", "cooked.gdi", "default", None))
    cd.append(("cue_default", "disc.cue", "default", None))
    cd.append(("cue_cdzl_hs32", "disc.cue", "cdzl", 32))
    cd.append(("cue_none", "disc.cue", "none", None))
    cd.append(("iso_default", "iso.cue", "default", None))
    cd.append(("sub_default", "sub.toc", "default", None))
    cd.append(("sub_cdfl", "sub.toc", "cdfl", None))
    out = []
    for name, src, codec, frames in cd:
        args = ["createcd", "-i", src]
        if codec != "default":
            args += ["-c", codec]
        if frames:
            args += ["-hs", str(frames * FRAME)]
        out.append((name, "cd", args))
    for codec in ["lzma", "zlib", "huff", "flac", "none", "lzma,zlib,huff,flac"]:
        for hs in (4096, 16384, 65536):
            if hs != 4096 and codec not in ("lzma,zlib,huff,flac", "flac"):
                continue
            out.append(("raw_%s_%d" % (codec.replace(",", "_"), hs), "raw",
                        ["createraw", "-i", "plain.bin", "-hs", str(hs), "-us", "512", "-c", codec]))
    return out


def main():
    d = os.path.abspath(sys.argv[1])
    os.makedirs(d, exist_ok=True)
    stamp = os.path.join(d, "list.txt")
    if os.path.exists(stamp) and os.path.getmtime(stamp) >= os.path.getmtime(__file__):
        return
    build_inputs(d)
    listing = []
    for name, kind, args in images():
        chd = name + ".chd"
        run("chdman", *args, "-o", chd, "-f", cwd=d)
        info = subprocess.run(["chdman", "info", "-i", chd], cwd=d, check=True, capture_output=True, text=True)
        write(os.path.join(d, name + ".info"), info.stdout, "w")
        for line in info.stdout.splitlines():
            m = re.search(r"Tag='(....)'\s+Index=(\d+)", line)
            if m:
                run("chdman", "dumpmeta", "-i", chd, "-t", m.group(1), "-ix", m.group(2), "-o",
                    "%s.meta.%s.%s" % (name, m.group(1), m.group(2)), "-f", cwd=d)
        raw = os.path.join(d, name + ".raw")
        run("chdman", "extractraw", "-i", chd, "-o", raw, "-f", cwd=d)
        data = open(raw, "rb").read()
        write(os.path.join(d, name + ".sha1"), hashlib.sha1(data).hexdigest() + "\n", "w")
        if len(data) > 8 << 20:
            os.remove(raw)
        listing.append("%s %s\n" % (name, kind))
    # A parent and a child that refers to it.
    run("chdman", "createraw", "-i", "plain.bin", "-o", "parent.chd", "-hs", "4096", "-us", "512", "-f", cwd=d)
    run("chdman", "createraw", "-i", "plain_child.bin", "-o", "child.chd", "-op", "parent.chd", "-hs", "4096", "-us",
        "512", "-f", cwd=d)
    write(stamp, "".join(listing), "w")


if __name__ == "__main__":
    main()
