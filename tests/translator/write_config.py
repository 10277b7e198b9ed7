#!/usr/bin/env python3
"""Writes title configurations with a TOML writer of its own, checks each file
against Python's TOML reader, and writes beside it the fields the loader must
read back, one per line, worked out here from the data rather than from the
loader.

usage: write_config.py OUTDIR   (writes OUTDIR/<case>.toml and <case>.expected)
"""
import os
import re
import sys
import tomllib


class Hex(int):
    """An integer written in hexadecimal."""


class Oct(int):
    """An integer written in octal (0o...)."""


class Bin(int):
    """An integer written in binary (0b...)."""


class Literal(str):
    """A string written as a TOML literal string ('...')."""


def toml_string(s):
    if isinstance(s, Literal):
        assert "'" not in s and "\n" not in s
        return "'" + s + "'"
    out = []
    for ch in s:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u%04X" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def toml_key(k):
    return k if re.fullmatch(r"[A-Za-z0-9_-]+", k) else toml_string(k)


def toml_value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, Hex):
        return "0x%X" % v
    if isinstance(v, Oct):
        return "0o%o" % v
    if isinstance(v, Bin):
        return "0b%s" % format(v, "b")
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, str):
        return toml_string(v)
    if isinstance(v, list):
        return "[" + ", ".join(toml_value(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ", ".join(toml_key(k) + " = " + toml_value(x) for k, x in v.items()) + "}"
    raise TypeError(v)


def dump(doc):
    lines = []
    tables = []
    arrays = []
    for k, v in doc.items():
        if isinstance(v, dict):
            tables.append((k, v))
        elif isinstance(v, list) and v and all(isinstance(x, dict) for x in v):
            arrays.append((k, v))
        else:
            lines.append("%s = %s" % (toml_key(k), toml_value(v)))
    for name, table in tables:
        lines += ["", "[%s]" % toml_key(name)]
        lines += ["%s = %s" % (toml_key(k), toml_value(v)) for k, v in table.items()]
    for name, items in arrays:
        for item in items:
            lines += ["", "[[%s]]" % toml_key(name)]
            lines += ["%s = %s" % (toml_key(k), toml_value(v)) for k, v in item.items()]
    return "\n".join(lines) + "\n"


# What the loader makes of the data.

def address(v):
    return int(v)  # int, bool and integral float alike


def flag(v, default):
    if isinstance(v, bool):
        return v
    if isinstance(v, int):
        return v != 0
    return default


def c_number(text):
    """strtoul with base 0, the whole text, reduced modulo 2^32."""
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", text):
        n = int(text, 16)
    elif re.fullmatch(r"0[0-7]*", text):
        n = int(text, 8)
    else:
        n = int(text, 10)
    return n % (1 << 32)


def addr_map(table):
    out = {}
    for k in sorted(table, key=lambda k: k.encode()):
        out[c_number(k)] = table[k]
    return out


def escape(text):
    """Keeps one field to a line."""
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def hexes(values):
    return ",".join("0x%08x" % address(v) for v in values)


def expected(doc, base):
    game = doc["game"]
    disc = doc.get("disc", {})
    binary = doc["binary"]
    functions = doc.get("functions", {})
    load = address(binary["load_address"])
    lines = [
        "id " + game["id"],
        "title " + game["title"],
        "region " + game.get("region", ""),
        "product " + game.get("product", ""),
        "sha1_1st_read " + disc.get("sha1_1st_read", ""),
        "chd_sha1 " + disc.get("chd_sha1", ""),
        "disc_image " + (os.path.join(base, disc["image"]) if disc.get("image") else "-"),
        "binary_path " + os.path.join(base, binary["path"]),
        "load_address 0x%08x" % load,
        "link_address 0x%08x" % address(binary.get("link_address", load)),
        "entry 0x%08x" % address(binary["entry"]),
    ]
    for i, r in enumerate(doc.get("relocations", [])):
        entries = ([r["entry"]] if "entry" in r else []) + r.get("entries", [])
        lines.append("relocation %d 0x%08x 0x%08x 0x%08x [%s] %d %d" % (
            i, address(r["source"]), address(r["size"]), address(r["dest"]), hexes(entries),
            flag(r.get("no_fold"), False), flag(r.get("overlay"), False)))
    lines += [
        "extra [%s]" % hexes(functions.get("extra", [])),
        "exclude [%s]" % hexes(functions.get("exclude", [])),
        "symbols " + (os.path.join(base, functions["symbols"]) if functions.get("symbols") else "-"),
        "pointers %d" % flag(functions.get("pointers"), True),
        "sweep %d" % flag(functions.get("sweep"), True),
    ]
    for name in ("hle", "hooks"):
        for a, n in sorted(addr_map(doc.get(name, {})).items()):
            lines.append("%s 0x%08x %s" % (name, a, n))
    return "\n".join(escape(line) for line in lines) + "\n"


CASES = {
    "full": {
        "game": {"id": "quillvane_online-1", "title": "Quillvane \u00a0Online \"\u2605\"",
                 "region": "Europe", "product": Literal("T-1234N\\raw")},
        "disc": {"sha1_1st_read": "0123456789abcdef0123456789abcdef01234567",
                 "chd_sha1": "", "image": "discs/game.gdi"},
        "binary": {"path": "data/1ST_READ.BIN", "load_address": Hex(0x8C010000),
                   "link_address": Hex(0x0C010000), "entry": 2348875776 + 0x100},
        "relocations": [
            {"source": Hex(0x8C0F0000), "size": Hex(0x2000), "dest": Hex(0x8C300000),
             "entry": Hex(0x8C300010), "entries": [Hex(0x8C300100), 2.0, True],
             "no_fold": True, "overlay": 1},
            {"source": Oct(0o1000), "size": Bin(0b1000), "dest": 4294967295.0,
             "no_fold": "maybe", "overlay": 0},
        ],
        "functions": {"extra": [Hex(0x8C010200), 0, 4294967295, 1e3],
                      "exclude": [False, Hex(0xACFFFFFE)], "symbols": "/opt/syms/game.map",
                      "pointers": 0, "sweep": 2.5},
        "hle": {"0x8C0000B0": "sysinfo", "0x8c0000b4": "romfont", "016": "octal",
                "14": "later", "0X100000010": "wrapped"},
        "hooks": {"2348875776": "entry", "0x8C010004": ""},
    },
    "minimal": {
        "game": {"id": "t", "title": ""},
        "binary": {"path": "boot.bin", "load_address": Hex(0xAC008000), "entry": Hex(0xAC008300)},
    },
    "tabs_and_floats": {
        "game": {"id": "T_9", "title": "line\tone\nline two"},
        "disc": {"image": "", "chd_sha1": "x\u0001y"},
        "binary": {"path": "/abs/boot.bin", "load_address": 4096.0, "link_address": Hex(0xA0001000),
                   "entry": False},
        "functions": {"symbols": "", "pointers": False, "sweep": "yes"},
    },
}


def main():
    out = sys.argv[1]
    for name, doc in CASES.items():
        text = dump(doc)
        # The writer itself is checked by an independent reader.
        assert tomllib.loads(text) == doc, name
        with open(os.path.join(out, name + ".toml"), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        with open(os.path.join(out, name + ".expected"), "w", encoding="utf-8", newline="\n") as f:
            f.write(expected(doc, out))
    print(" ".join(CASES))


main()
