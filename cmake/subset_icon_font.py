#!/usr/bin/env python3
"""Writes the icon font cut down to the glyphs the sources name, under a family of its own.

usage: subset_icon_font.py FULL_FONT OUT_FONT FAMILY SOURCE_DIR...

The code points are the hexadecimal literals of the sources (0xF00C, "0xf164", \\uf00c)
that the full font maps. Exits with status 2 when fontTools is missing, so that the build
can fall back to the full font.
"""
import pathlib
import re
import sys

try:
    from fontTools import subset
    from fontTools.ttLib import TTFont
except ImportError:
    sys.exit(2)

LITERAL = re.compile(r"(?:0[xX]|\\u|\\U000)([0-9A-Fa-f]{2,5})\b")


def code_points(folders):
    found = set()
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in (".cpp", ".h") and path.is_file():
                for match in LITERAL.finditer(path.read_text(encoding="utf-8", errors="replace")):
                    found.add(int(match.group(1), 16))
    return found


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    full, out, family, folders = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    font = TTFont(full)
    mapped = set(font.getBestCmap())
    wanted = sorted(code_points(folders) & mapped)
    options = subset.Options()
    options.layout_features = []
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted)
    subsetter.subset(font)
    # A family of its own: the full font stays registered beside it for what it lacks.
    names = font["name"]
    style = names.getDebugName(2) or "Regular"
    for record in list(names.names):
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID in (3, 4):
            record.string = family + " " + style
        elif record.nameID == 6:
            record.string = family.replace(" ", "") + "-" + style.replace(" ", "")
    names.names = [r for r in names.names if r.nameID not in (16, 17)]
    font.save(out)
    print(f"{pathlib.Path(out).name}: {len(wanted)} of {len(mapped)} code points")


if __name__ == "__main__":
    main()
