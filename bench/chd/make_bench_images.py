#!/usr/bin/env python3
"""Builds the benchmark images: a GD-ROM whose high-density track holds
SECTORS raw data sectors (default 20000, about 47 MB), written once with each
codec the reference tool accepts. Not part of the test run.

Usage: make_bench_images.py OUTDIR [SECTORS]
"""

import os
import subprocess
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "chd"))
import make_fixtures as fx  # noqa: E402

CODECS = ["cdlz", "cdzl", "cdfl", "lzma", "zlib", "huff", "flac"]


def sectors_of(args):
    blocks, first = args
    return b"".join(fx.mode1_sector(first + i, b) for i, b in enumerate(blocks))


def main():
    d = os.path.abspath(sys.argv[1])
    sectors = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    os.makedirs(d, exist_ok=True)
    src = os.path.join(d, "src")
    fx.make_iso(os.path.join(src, "lo.iso"), os.path.join(src, "lo"), 300, 11)
    fx.make_iso(os.path.join(src, "hi.iso"), os.path.join(src, "hi"), sectors, 12, session_lba=45000)
    with Pool() as pool:
        for name, iso, lba in (("track01.bin", "lo.iso", 0), ("track03.bin", "hi.iso", 45000)):
            blocks = fx.iso_blocks(os.path.join(src, iso))
            chunks = [(blocks[i:i + 500], lba + i) for i in range(0, len(blocks), 500)]
            with open(os.path.join(d, name), "wb") as f:
                for part in pool.map(sectors_of, chunks):
                    f.write(part)
    fx.audio(os.path.join(d, "track02.raw"), 4, (440, 660))
    lo_sectors = os.path.getsize(os.path.join(d, "track01.bin")) // fx.SECTOR
    with open(os.path.join(d, "disc.gdi"), "w") as f:
        f.write("3\n1 0 4 2352 track01.bin 0\n2 %d 0 2352 track02.raw 0\n3 45000 4 2352 track03.bin 0\n"
                % (lo_sectors + 150))
    for codec in CODECS:
        subprocess.run(["chdman", "createcd", "-i", "disc.gdi", "-o", "bench_%s.chd" % codec, "-c", codec, "-f"],
                       cwd=d, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("bench_%s.chd" % codec)


if __name__ == "__main__":
    main()
