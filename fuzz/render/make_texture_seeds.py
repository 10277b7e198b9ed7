#!/usr/bin/env python3
"""Writes the seed corpus of texture_fuzz into fuzz/seeds/texture_fuzz/: one
small texture of each format in each form (twiddled, linear, stride, VQ,
mipmapped), its address folded into the video memory that follows."""
import os, random, struct

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = os.path.join(root, "fuzz", "seeds", "texture_fuzz")
os.makedirs(out, exist_ok=True)

FORMS = {"twiddled": 0, "linear": 1 << 26, "stride": 1 << 25, "vq": 1 << 30, "mip": 1 << 31, "vqmip": 3 << 30}
NAMES = ["1555", "565", "4444", "yuv", "bump", "pal4", "pal8", "reserved"]
rng = random.Random(23)
for fmt, name in enumerate(NAMES):
    for form, bits in FORMS.items():
        tcw = (fmt << 27) | bits | (rng.randrange(64) << 21) | 0x10
        tsp = (1 << 3) | 2  # 16 x 32
        body = bytes(rng.randrange(256) for _ in range(2600))
        with open(os.path.join(out, f"{name}_{form}"), "wb") as f:
            f.write(struct.pack("<IIBB", tcw, tsp, 3, 1 | (fmt % 4) << 2) + body)
