#!/usr/bin/env python3
"""Writes the seed corpora of the disc fuzz targets into fuzz/seeds/.

Sheet seeds are small GDI and cue texts (first byte: '0' GDI, '1' cue). ISO
seeds come from real genisoimage images, encoded in the iso target's chunk
form: a layout byte, then [sector u8][offset u16][length u16][bytes] for the
non-zero span of each sector."""
import os, struct, subprocess, sys, tempfile

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
seeds = os.path.join(root, "fuzz", "seeds")

SHEETS = {
    "gdi_gdrom": "0" "3\n1 0 4 2352 t1.bin 0\n2 30 0 2352 t2.raw 0\n3 45000 4 2048 t3.iso 0\n",
    "gdi_quoted_crlf": "0" "2\r\n1 0 4 2048 \"t3.iso\" 0\r\n2 100 4 2336 t4.bin\r\n\r\n",
    "gdi_bad": "0" "1\n1 0 4 4096 t1.bin 0\n2 0 4 2352 odd.bin 2352\n",
    "cue_gdrom": "1" "REM SINGLE-DENSITY AREA\nFILE \"t1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                 "FILE \"t2.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n"
                 "REM HIGH-DENSITY AREA\nFILE \"t3.iso\" BINARY\n  TRACK 03 MODE1/2048\n    INDEX 01 00:00:00\n",
    "cue_single": "1" "FILE t1.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n"
                  "file t4.bin binary\ntrack 03 mode2/2336\nindex 01 00:00:00\n",
}

def iso_seed(base, layout):
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "tree")
        os.makedirs(os.path.join(tree, "DATA", "SUB"))
        for name, n in (("1ST_READ.BIN", 3000), ("DATA/FILE.BIN", 5000), ("DATA/SUB/X.TXT", 3), ("README.TXT", 40)):
            with open(os.path.join(tree, name), "wb") as f:
                f.write(bytes([0x41]) + bytes(n - 1))  # keeps the seed small
        ip = bytearray(32768)
        ip[0x60:0x70] = b"1ST_READ.BIN    "
        with open(os.path.join(tmp, "ip.bin"), "wb") as f:
            f.write(ip)
        cmd = ["genisoimage", "-quiet", "-l", "-no-pad", "-G", os.path.join(tmp, "ip.bin"), "-o", os.path.join(tmp, "x.iso")]
        if base:
            cmd[1:1] = ["-C", "0,%d" % base]
        subprocess.run(cmd + [tree], check=True, stderr=subprocess.DEVNULL)
        data = open(os.path.join(tmp, "x.iso"), "rb").read()
    out = bytearray([layout])
    for s in range(min(len(data) // 2048, 48)):
        sector = data[s * 2048:(s + 1) * 2048]
        nz = [i for i, b in enumerate(sector) if b]
        if not nz:
            continue
        lo, hi = nz[0], nz[-1] + 1
        out += struct.pack("<BHH", s, lo, hi - lo) + sector[lo:hi]
    return bytes(out)

def main():
    d = os.path.join(seeds, "gdrom_sheet_fuzz")
    os.makedirs(d, exist_ok=True)
    for name, text in SHEETS.items():
        with open(os.path.join(d, name), "w", newline="") as f:
            f.write(text)
    d = os.path.join(seeds, "gdrom_iso_fuzz")
    os.makedirs(d, exist_ok=True)
    # Layout byte: bits 0-1 track start (45000, 0, 11702, 150), bits 2-3 sector
    # size (2048, 2352, 2336), bit 4 a track after the data track.
    for name, base, layout in (("gd_lba", 45000, 0x00), ("cd_track_start", 0, 0x05), ("cdr_follower", 11702, 0x1A),
                               ("gd_fad", 45150, 0x04)):
        with open(os.path.join(d, name), "wb") as f:
            f.write(iso_seed(base, layout))

if __name__ == "__main__":
    sys.exit(main())
