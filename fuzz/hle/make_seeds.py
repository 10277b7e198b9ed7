#!/usr/bin/env python3
"""Writes the seed corpus of hle_bios_fuzz into fuzz/seeds/: sequences of the
target's 18-byte records (operation, spare byte, r4, r5, r6, r7)."""
import os, struct

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = os.path.join(root, "fuzz", "seeds", "hle_bios_fuzz")

SYSINFO, FONT, FLASH, GD, MISC, GD2, WAIT, BLOCK, DAMAGE, POKE = range(10)
PARAMS, RESULTS, BUF = 0x8C0E0000, 0x8C0E0100, 0x8C100000


def rec(op, r4=0, r5=0, r6=0, r7=0):
    return struct.pack("<BBIIII", op, 0, r4, r5, r6, r7)


def params(*words):
    return b"".join(rec(POKE, PARAMS + 4 * i, w) for i, w in enumerate(words))


SEEDS = {
    # a PIO read of twelve sectors run to its end, a TOC, abort and reset
    "gd_read": params(45150, 12, BUF, 0) + rec(GD, 16, PARAMS, 0, 0) + rec(GD, 0, 0, 0, 2) +
               rec(WAIT, 3999999) + rec(GD, 1, RESULTS, 0, 1) +
               params(1, BUF, 0, 0) + rec(GD2, 19, PARAMS, 0, 0) + rec(GD, 0, 0, 0, 2) + rec(GD, 2, RESULTS, 0, 1) +
               rec(GD, 1, 0, 0, 8) + rec(GD, 0, 0, 0, 9) + rec(GD, RESULTS, 0, 0, 4) + rec(GD, 0, 0, 0xFFFFFFFF, 1),
    "flash_calls": rec(FLASH, 2, PARAMS, 0, 0) + rec(FLASH, 0x1A000, BUF, 16, 1) +
                   rec(FLASH, 0x8000, BUF, 0xFFFFFFFF, 2) + rec(FLASH, 0x18010, 0, 0, 3),
    "sysinfo_font_misc": rec(SYSINFO) + rec(SYSINFO, 9, 0, 0, 2) + rec(FONT, 0) + rec(FONT, 3) + rec(MISC, 2),
    "damaged_flash_blocks": rec(DAMAGE, 0x1C000 + 255 * 64, 0) + rec(DAMAGE, 0x1C010, 9) +
                            rec(BLOCK, 2, 0x81, 0x55, 0) + rec(BLOCK, 3, 0x1234, 0, 0) +
                            rec(BLOCK, 0x10000, 0x1234, 0x8000, 2),
}

os.makedirs(out, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
