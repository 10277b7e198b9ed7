#!/usr/bin/env python3
"""Checks a 131072-byte flash image on its own terms: the headers of the three
block partitions, their allocation bitmaps, and the check value of every
allocated block, computed with Python's binascii.crc_hqx (CRC-16, polynomial
0x1021, initial 0xFFFF, complemented). Prints one line per partition:
"partition N: B blocks, C checks ok, ids I1 I2 ..." and exits 1 on any fault."""

import binascii
import struct
import sys

PARTITIONS = {2: (0x1C000, 0x4000), 3: (0x10000, 0x8000), 4: (0x00000, 0x10000)}
MAGIC = b"MORLAN_FLASH____"


def main(path):
    data = open(path, "rb").read()
    if len(data) != 0x20000:
        print(f"{path}: {len(data)} bytes, not 131072")
        return 1
    bad = 0
    for number, (offset, size) in PARTITIONS.items():
        part = data[offset:offset + size]
        if part[:16] != MAGIC or part[16] != number or any(part[17:64]):
            print(f"partition {number}: bad header")
            bad += 1
            continue
        blocks = size // 64
        bitmap_blocks = (blocks + 511) // 512
        first_bitmap = blocks - bitmap_blocks
        bitmap = part[first_bitmap * 64:]
        allocated = []
        for k in range(1, first_bitmap):
            bit = k - 1
            if not (bitmap[bit // 8] >> (7 - bit % 8)) & 1:
                allocated.append(k)
        # Blocks are taken in ascending order: the allocated ones form 1..m.
        if allocated != list(range(1, len(allocated) + 1)):
            print(f"partition {number}: allocated blocks are not one run from 1")
            bad += 1
        ok = 0
        ids = []
        for k in allocated:
            block = part[k * 64:(k + 1) * 64]
            want = binascii.crc_hqx(block[:62], 0xFFFF) ^ 0xFFFF
            (have,) = struct.unpack_from("<H", block, 62)
            if want == have:
                ok += 1
            else:
                print(f"partition {number}: block {k} check {have:04x}, computed {want:04x}")
                bad += 1
            ids.append(struct.unpack_from("<H", block, 0)[0])
        print(f"partition {number}: {len(allocated)} blocks, {ok} checks ok, ids " +
              " ".join(f"{i:x}" for i in ids))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
