#!/usr/bin/python3
"""What fontTools reads from a font, for the exported-interface tests.

    font_oracle.py uvs PATH FACE CHAR SELECTOR   -> "nondefault GLYPH", "default" or "none"
    font_oracle.py vmetrics PATH FACE            -> unitsPerEm vhea-version ascent descent
                                                    lineGap numberOfVMetrics hhea-ascent
                                                    hhea-descent
    font_oracle.py aalt PATH FACE GLYPH          -> "bases B..." (glyphs whose 'aalt'
                                                    substitutes hold GLYPH), then one line
                                                    "subst B S..." per base (its substitutes
                                                    under every single and alternate lookup)
Characters and selectors are hexadecimal; glyphs are glyph numbers.
"""
import sys

from fontTools.ttLib import TTFont


def open_font(path, face):
    return TTFont(path, fontNumber=int(face), lazy=True)


def uvs(font, char, selector):
    for table in font["cmap"].tables:
        if table.format != 14:
            continue
        for base, glyph in table.uvsDict.get(selector, []):
            if base == char:
                return "default" if glyph is None else "nondefault %d" % font.getGlyphID(glyph)
    return "none"


def subtables(lookup):
    for sub in lookup.SubTable:
        kind = lookup.LookupType
        if kind == 7:
            kind, sub = sub.ExtensionLookupType, sub.ExtSubTable
        yield kind, sub


def substitutes(kind, sub, name):
    if kind == 1:
        return [sub.mapping[name]] if name in sub.mapping else []
    if kind == 3:
        return list(sub.alternates.get(name, []))
    return []


def aalt(font, glyph):
    gsub = font["GSUB"].table
    order = font.getGlyphOrder()
    name = order[glyph]
    aalt_lookups = set()
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag == "aalt":
            aalt_lookups.update(record.Feature.LookupListIndex)
    bases = set()
    for index in sorted(aalt_lookups):
        for kind, sub in subtables(gsub.LookupList.Lookup[index]):
            mapping = sub.mapping if kind == 1 else sub.alternates if kind == 3 else {}
            for base, out in mapping.items():
                outs = [out] if kind == 1 else out
                if name in outs:
                    bases.add(font.getGlyphID(base))
    lines = ["bases " + " ".join(str(b) for b in sorted(bases))]
    for base in sorted(bases):
        subs = set()
        for lookup in gsub.LookupList.Lookup:
            for kind, sub in subtables(lookup):
                subs.update(font.getGlyphID(s) for s in substitutes(kind, sub, order[base]))
        lines.append("subst %d %s" % (base, " ".join(str(s) for s in sorted(subs))))
    return "\n".join(lines)


def vmetrics(font):
    vhea, hhea = font["vhea"], font["hhea"]
    return "%d %d %d %d %d %d %d %d" % (font["head"].unitsPerEm, vhea.tableVersion, vhea.ascent, vhea.descent,
                                        vhea.lineGap, vhea.numberOfVMetrics, hhea.ascent, hhea.descent)


def main():
    what, path, face = sys.argv[1:4]
    font = open_font(path, face)
    if what == "uvs":
        print(uvs(font, int(sys.argv[4], 16), int(sys.argv[5], 16)))
    elif what == "vmetrics":
        print(vmetrics(font))
    elif what == "aalt":
        print(aalt(font, int(sys.argv[4])))
    else:
        sys.exit("unknown request " + what)


if __name__ == "__main__":
    main()
