#!/usr/bin/env python3
"""Builds the interface's regular face: Roboto Regular with the Simplified
Chinese glyphs of Noto Sans CJK added, one TrueType face named
"Roboto + Noto Sans CJK SC" / "Regular".

    merge_cjk_face.py ROBOTO_REGULAR_TTF NOTO_CJK_TTC OUTPUT_TTF

The CJK face is picked out of the collection by its family name, its CFF
outlines are converted to quadratic TrueType outlines and scaled to Roboto's
units per em, and every code point of the CJK blocks that Roboto lacks is
mapped to its glyph. Exits non-zero (and writes nothing) when the result
would lack CJK glyphs, so a build never ships a face without them.
"""
import sys

from fontTools.ttLib import TTFont, TTCollection
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.cu2quPen import Cu2QuPen

FAMILY = "Roboto + Noto Sans CJK SC"
STYLE = "Regular"
CJK_FAMILY = "Noto Sans CJK SC"

# Blocks taken from the CJK face: radicals, CJK symbols and punctuation,
# kana, bopomofo, strokes, enclosed and compatibility forms, extension A,
# unified ideographs, compatibility ideographs, vertical and small forms,
# half- and full-width forms.
CJK_RANGES = [
    (0x2E80, 0x2FDF), (0x3000, 0x303F), (0x3040, 0x30FF), (0x3100, 0x312F),
    (0x31A0, 0x31FF), (0x3200, 0x33FF), (0x3400, 0x4DBF), (0x4E00, 0x9FFF),
    (0xF900, 0xFAFF), (0xFE10, 0xFE1F), (0xFE30, 0xFE4F), (0xFF00, 0xFFEF),
]
PROBES = [0x4E2D, 0x6587, 0x3002]  # 中 文 。


def family_of(font):
    name = font["name"]
    for nid in (16, 1):
        rec = name.getName(nid, 3, 1, 0x409) or name.getName(nid, 1, 0, 0)
        if rec is not None:
            return rec.toUnicode()
    return ""


def pick_cjk_face(path):
    if path.lower().endswith((".ttc", ".otc")):
        for font in TTCollection(path, lazy=True).fonts:
            if family_of(font) == CJK_FAMILY:
                return font
        raise SystemExit("no face named '%s' in %s" % (CJK_FAMILY, path))
    font = TTFont(path, lazy=True)
    if family_of(font) != CJK_FAMILY:
        raise SystemExit("%s is not '%s'" % (path, CJK_FAMILY))
    return font


def in_cjk_ranges(cp):
    return any(lo <= cp <= hi for lo, hi in CJK_RANGES)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    roboto_path, cjk_path, out_path = argv[1:]

    base = TTFont(roboto_path)
    cjk = pick_cjk_face(cjk_path)

    scale = base["head"].unitsPerEm / cjk["head"].unitsPerEm
    base_cmap = base.getBestCmap()
    cjk_cmap = cjk.getBestCmap()
    glyph_set = cjk.getGlyphSet()
    cjk_hmtx = cjk["hmtx"]

    glyf = base["glyf"]
    hmtx = base["hmtx"]
    order = list(base.getGlyphOrder())
    added = {}      # CJK glyph name -> new glyph name
    mapping = {}    # code point -> new glyph name

    for cp in sorted(cjk_cmap):
        if cp in base_cmap or not in_cjk_ranges(cp):
            continue
        src = cjk_cmap[cp]
        if src not in added:
            new_name = "cjk%05d" % len(added)
            tt_pen = TTGlyphPen(None)
            pen = TransformPen(Cu2QuPen(tt_pen, max_err=1.0, reverse_direction=True),
                               (scale, 0, 0, scale, 0, 0))
            glyph_set[src].draw(pen)
            glyph = tt_pen.glyph()
            glyf[new_name] = glyph
            glyph.recalcBounds(glyf)
            advance = int(round(cjk_hmtx[src][0] * scale))
            hmtx[new_name] = (advance, getattr(glyph, "xMin", 0))
            order.append(new_name)
            added[src] = new_name
        mapping[cp] = added[src]

    if len(order) > 65535:
        raise SystemExit("merged face would hold %d glyphs" % len(order))
    base.setGlyphOrder(order)
    glyf.glyphOrder = order

    for table in base["cmap"].tables:
        if table.isUnicode():
            for cp, name in mapping.items():
                if table.format != 4 or cp <= 0xFFFF:
                    table.cmap[cp] = name

    # Per-glyph device tables would no longer match the glyph count.
    for tag in ("hdmx", "LTSH", "VDMX"):
        if tag in base:
            del base[tag]
    base["post"].formatType = 3.0
    base["post"].extraNames = []
    base["post"].mapping = {}

    name = base["name"]
    for nid, text in ((1, FAMILY), (2, STYLE), (4, FAMILY + " " + STYLE),
                      (6, "RobotoNotoSansCJKSC-Regular"), (16, FAMILY), (17, STYLE)):
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)

    merged_cmap = base.getBestCmap()
    missing = [cp for cp in PROBES if cp not in merged_cmap]
    if missing or not mapping:
        raise SystemExit("merged face lacks CJK glyphs: %s" % ", ".join("U+%04X" % cp for cp in missing))

    base.save(out_path)
    print("merged %d CJK glyphs for %d code points into %s" % (len(added), len(mapping), out_path))


if __name__ == "__main__":
    main(sys.argv)
