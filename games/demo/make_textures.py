#!/usr/bin/env python3
"""Makes the demo scene's textures: SCENE.TEX, the file the demo reads off
its disc and uploads into video memory, and beside it what each texture
must decode to.

The textures are drawn here from formulas, in the PowerVR's own formats:
16-bit texels (RGB565, ARGB1555, ARGB4444) twiddled, linear and in a
stride, vector-quantised, 4- and 8-bit palette indices and a mip chain.
Every image is made of colours its format holds exactly, so decoding gives
the image back bit for bit.

SCENE.TEX, little-endian throughout:
  0   "STEX", the texture count, the palette count, 0
  16  a 32-byte record per texture: its name (8 bytes, NUL-padded), the
      texture control word (the address field says where it goes in video
      memory, in 8-byte units of the 64-bit path), the TSP size bits, the
      offset and length of its data in the file, its width and height
  ..  a 16-byte record per palette: the first palette entry, the entry
      count, the offset of its words in the file, 0
  ..  the data, each piece 32-byte aligned and padded to 32 bytes, so it can
      be sent as it lies by channel-2 DMA or the store queues.

Beside it: NAME.rgba for each texture (its largest level, row by row, 4
bytes a texel: red, green, blue, alpha, as the texture decoder gives them)
and textures.txt, one line a texture: NAME TCW TSP WIDTH HEIGHT in
hexadecimal and decimal.

usage: make_textures.py OUTPUT_FOLDER
"""

import os
import struct
import sys

VRAM_START = 0x010000  # textures from here in the 64-bit path
VRAM_END = 0x200000    # the framebuffers follow

FMT_1555, FMT_565, FMT_4444, FMT_PAL4, FMT_PAL8 = 0, 1, 2, 5, 6
TCW_MIPMAP = 1 << 31
TCW_VQ = 1 << 30
TCW_LINEAR = 1 << 26
TCW_STRIDE = 1 << 25

PAL4_BANK = 1  # entries 16-31
PAL8_BANK = 1  # entries 256-511


def twiddle(x, y, w, h):
    """The position of texel (x, y) in a twiddled w x h texture: the bits of
    y and x interleaved from bit 0 up, y's first, while each dimension has
    bits left."""
    out = 0
    shift = 0
    while w > 1 or h > 1:
        if h > 1:
            out |= (y & 1) << shift
            shift += 1
            y >>= 1
            h >>= 1
        if w > 1:
            out |= (x & 1) << shift
            shift += 1
            x >>= 1
            w >>= 1
    return out


def size_code(n):
    return n.bit_length() - 4  # 8 -> 0, 1024 -> 7


# ---- texel formats: encode, and what the decoder makes of them ----

def widen5(c):
    return (c << 3) | (c >> 2)


def widen6(c):
    return (c << 2) | (c >> 4)


def rgba(r, g, b, a):
    return bytes((r, g, b, a))


def rgb565(r, g, b):
    return (r << 11) | (g << 5) | b, rgba(widen5(r), widen6(g), widen5(b), 255)


def argb1555(a, r, g, b):
    return (a << 15) | (r << 10) | (g << 5) | b, rgba(widen5(r), widen5(g), widen5(b), 255 if a else 0)


def argb4444(a, r, g, b):
    return (a << 12) | (r << 8) | (g << 4) | b, rgba(r * 17, g * 17, b * 17, a * 17)


def argb8888(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b, rgba(r, g, b, a)


def words16(texels):
    return b"".join(struct.pack("<H", t) for t in texels)


def twiddled16(w, h, texel):
    """(data, image) of a twiddled 16-bit texture; texel(x, y) gives
    (word, decoded)."""
    data = [0] * (w * h)
    image = bytearray()
    for y in range(h):
        for x in range(w):
            word, decoded = texel(x, y)
            data[twiddle(x, y, w, h)] = word
            image += decoded
    return words16(data), bytes(image)


# ---- the textures ----

def checker():
    """64 x 64 RGB565, twiddled: a checkerboard with a grid, the floor's."""
    def texel(x, y):
        if x % 16 == 0 or y % 16 == 0:
            return rgb565(31, 63, 31)
        if ((x >> 3) ^ (y >> 3)) & 1:
            return rgb565(28, 44, 8)
        return rgb565(6, 20, 24)
    return twiddled16(64, 64, texel)


def vq():
    """64 x 64 RGB565, vector-quantised: 256 codebook entries of 2 x 2
    texels, each code used by a 4 x 4 patch."""
    def entry(code, i, j):  # texel (i, j) of the code's 2 x 2 block
        cx, cy = code & 15, code >> 4
        return rgb565(2 * cx + i, 4 * cy + 2 * j, 31 - 2 * cx - j)
    codebook = bytearray()
    for code in range(256):
        # The entry's four words in twiddled order: bit 0 of the position
        # is y, bit 1 x.
        for t in range(4):
            codebook += struct.pack("<H", entry(code, t >> 1, t & 1)[0])
    indices = bytearray(32 * 32)
    image = bytearray()
    for by in range(32):
        for bx in range(32):
            indices[twiddle(bx, by, 32, 32)] = (bx >> 1) + 16 * (by >> 1)
    for y in range(64):
        for x in range(64):
            code = (x >> 2) + 16 * (y >> 2)
            image += entry(code, x & 1, y & 1)[1]
    return bytes(codebook + indices), bytes(image)


def rings_palette():
    colours = [(255, 40, 40), (255, 140, 0), (255, 230, 0), (120, 220, 40), (0, 180, 120), (0, 160, 230),
               (40, 80, 240), (140, 60, 220), (230, 60, 180), (250, 250, 250), (170, 170, 170), (90, 90, 90),
               (20, 20, 20), (120, 60, 20), (200, 160, 120), (60, 120, 60)]
    return [argb8888(255, r, g, b) for r, g, b in colours]


def rings(palette):
    """32 x 32 4-bit palette indices, twiddled: concentric rings."""
    w = h = 32
    data = bytearray(w * h // 2)
    image = bytearray()
    for y in range(h):
        for x in range(w):
            dx, dy = 2 * x - 31, 2 * y - 31
            index = ((dx * dx + dy * dy) >> 7) & 15
            t = twiddle(x, y, w, h)
            data[t >> 1] |= index << (4 * (t & 1))
            image += palette[index][1]
    return bytes(data), bytes(image)


def swirl_palette():
    out = []
    for i in range(256):
        r = i if i < 128 else 255 - i
        out.append(argb8888(255, 2 * r if r < 128 else 255, (i * 3) & 255, 255 - i))
    return out


def swirl(palette):
    """64 x 64 8-bit palette indices, twiddled."""
    w = h = 64
    data = bytearray(w * h)
    image = bytearray()
    for y in range(h):
        for x in range(w):
            index = ((x * x + 3 * y * y + x * y) >> 4) & 255
            data[twiddle(x, y, w, h)] = index
            image += palette[index][1]
    return bytes(data), bytes(image)


MIP_TINTS = [(15, 15, 15), (15, 0, 15), (0, 0, 15), (0, 15, 15), (0, 15, 0), (15, 15, 0), (15, 8, 0)]


def mipmap():
    """64 x 64 ARGB4444, twiddled and mipmapped: each level its own tint in
    diagonal stripes, so the level drawn shows. The levels lie from the
    smallest up; the 1 x 1 level begins 6 bytes (three texels) in."""
    data = bytearray(6)
    image = b""
    for level in range(7):
        size = 1 << level
        tr, tg, tb = MIP_TINTS[level]

        def texel(x, y):
            half = ((x + y) & 3) >= 2
            return argb4444(15, tr >> half, tg >> half, tb >> half)
        level_data, level_image = twiddled16(size, size, texel)
        data += level_data
        image = level_image
    return bytes(data), image


def stride_image():
    """160 x 64 RGB565, linear in lines of 160 texels: a ramp with a marker
    column every 32 texels, so a wrong line length shows."""
    w, h = 160, 64
    data = []
    image = bytearray()
    for y in range(h):
        for x in range(w):
            if x % 32 == 0:
                word, decoded = rgb565(31, 63, 31)
            else:
                word, decoded = rgb565(x * 31 // 159, y, 8 + (y >> 3))
            data.append(word)
            image += decoded
    return words16(data), bytes(image)


def punch():
    """64 x 64 ARGB1555, twiddled: a disc with a ring cut out of it, opaque
    inside and fully transparent elsewhere, for the punch-through sprite."""
    def texel(x, y):
        dx, dy = 2 * x - 63, 2 * y - 63
        d = dx * dx + dy * dy
        if d < 60 * 60 and not (26 * 26 < d < 38 * 38):
            return argb1555(1, 31, 16 + (y >> 2), x >> 2)
        return argb1555(0, 0, 0, 0)
    return twiddled16(64, 64, texel)


def pad32(data):
    return data + bytes(-len(data) % 32)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    pal4 = rings_palette()
    pal8 = swirl_palette()
    pal4_data, pal4_image = rings(pal4)
    pal8_data, pal8_image = swirl(pal8)
    # name, format bits, width, height (of the TSP size), data, image, image width
    textures = [
        ("TWIDDLED", FMT_565 << 27, 64, 64) + checker() + (64,),
        ("VQ", TCW_VQ | FMT_565 << 27, 64, 64) + vq() + (64,),
        ("PAL4", FMT_PAL4 << 27 | PAL4_BANK << 21, 32, 32, pal4_data, pal4_image, 32),
        ("PAL8", FMT_PAL8 << 27 | PAL8_BANK << 25, 64, 64, pal8_data, pal8_image, 64),
        ("MIPMAP", TCW_MIPMAP | FMT_4444 << 27, 64, 64) + mipmap() + (64,),
        # The stride texture's TSP size is the power of two that holds it;
        # the stride register gives its line length.
        ("STRIDE", FMT_565 << 27 | TCW_LINEAR | TCW_STRIDE, 256, 64) + stride_image() + (160,),
        ("PUNCH", FMT_1555 << 27, 64, 64) + punch() + (64,),
    ]
    palettes = [(16 * PAL4_BANK, pal4), (256 * PAL8_BANK, pal8)]

    header_bytes = 16 + 32 * len(textures) + 16 * len(palettes)
    offset = (header_bytes + 31) & ~31
    vram = VRAM_START
    records = bytearray()
    body = bytearray()
    manifest = []
    for name, bits, w, h, data, image, image_w in textures:
        if vram + len(data) > VRAM_END:
            sys.exit("make_textures: the textures do not fit below the framebuffers")
        tcw = bits | (vram >> 3)
        tsp = size_code(w) << 3 | size_code(h)
        records += name.encode("ascii").ljust(8, b"\0")
        records += struct.pack("<6I", tcw, tsp, offset + len(body), len(data), image_w, h)
        body += pad32(data)
        vram = (vram + len(data) + 31) & ~31
        manifest.append("%s %08x %02x %d %d\n" % (name, tcw, tsp, image_w, h))
        with open(os.path.join(out, name + ".rgba"), "wb") as f:
            f.write(image)
    for first, entries in palettes:
        records += struct.pack("<4I", first, len(entries), offset + len(body), 0)
        body += pad32(b"".join(struct.pack("<I", word) for word, _ in entries))

    head = b"STEX" + struct.pack("<3I", len(textures), len(palettes), 0) + records
    with open(os.path.join(out, "SCENE.TEX"), "wb") as f:
        f.write(head + bytes(offset - len(head)) + body)
    with open(os.path.join(out, "textures.txt"), "w") as f:
        f.writelines(manifest)


if __name__ == "__main__":
    main()
