#!/usr/bin/env python3
"""Writes the collector's single-kanji reading table (m_UKTanTbl) as C++ source.

Keys: the kanji of JIS X 0208 rows 16 to 84 (kIRG_JSource J0-xxxx), ascending by code
point. Readings: Unihan's upper-case romaji turned into hiragana by a fixed table; the
first reading is the first kJapaneseOn (else the first kJapaneseKun), the second the first
kJapaneseKun. A reading longer than 5 units is left empty. A few rows are fixed by hand.

Usage: mkuktan.py --irg Unihan_IRGSources.txt[.bz2] --readings Unihan_Readings.txt[.bz2]
                  --output file.cpp
"""
import argparse
import bz2
import sys

# Rows written as given, whatever Unihan says.
FIXED = {
    0x4E00: ("いち", "いち"),
    0x4E01: ("ちょう", "ちょう"),
    0x4ED8: ("ふ", "つき"),
    0x9FA0: ("やく", "やく"),
}

VOWELS = "AIUEO"
KANA = {
    "A": "あ", "I": "い", "U": "う", "E": "え", "O": "お",
    "KA": "か", "KI": "き", "KU": "く", "KE": "け", "KO": "こ",
    "GA": "が", "GI": "ぎ", "GU": "ぐ", "GE": "げ", "GO": "ご",
    "SA": "さ", "SHI": "し", "SU": "す", "SE": "せ", "SO": "そ",
    "ZA": "ざ", "JI": "じ", "ZU": "ず", "ZE": "ぜ", "ZO": "ぞ",
    "TA": "た", "CHI": "ち", "TSU": "つ", "TE": "て", "TO": "と",
    "DA": "だ", "DE": "で", "DO": "ど",
    "NA": "な", "NI": "に", "NU": "ぬ", "NE": "ね", "NO": "の",
    "HA": "は", "HI": "ひ", "FU": "ふ", "HE": "へ", "HO": "ほ",
    "BA": "ば", "BI": "び", "BU": "ぶ", "BE": "べ", "BO": "ぼ",
    "PA": "ぱ", "PI": "ぴ", "PU": "ぷ", "PE": "ぺ", "PO": "ぽ",
    "MA": "ま", "MI": "み", "MU": "む", "ME": "め", "MO": "も",
    "YA": "や", "YU": "ゆ", "YO": "よ",
    "RA": "ら", "RI": "り", "RU": "る", "RE": "れ", "RO": "ろ",
    "WA": "わ", "WO": "を",
    "FA": "ふぁ", "FI": "ふぃ", "FE": "ふぇ", "FO": "ふぉ",
    "SHA": "しゃ", "SHU": "しゅ", "SHO": "しょ",
    "CHA": "ちゃ", "CHU": "ちゅ", "CHO": "ちょ",
    "JA": "じゃ", "JU": "じゅ", "JO": "じょ",
}
for c, k in (("K", "き"), ("G", "ぎ"), ("N", "に"), ("H", "ひ"), ("B", "び"), ("P", "ぴ"),
             ("M", "み"), ("R", "り")):
    KANA[c + "YA"] = k + "ゃ"
    KANA[c + "YU"] = k + "ゅ"
    KANA[c + "YO"] = k + "ょ"


def to_hiragana(romaji):
    """Hiragana of one Unihan reading, or None when a part has no kana."""
    out = []
    i = 0
    n = len(romaji)
    while i < n:
        c = romaji[i]
        if c == "N" and (i + 1 == n or romaji[i + 1] not in VOWELS + "Y"):
            out.append("ん")
            i += 1
            continue
        # A doubled consonant (or T before CH) is a small tsu.
        if i + 1 < n and c not in VOWELS and c != "N" and (romaji[i + 1] == c or (c == "T" and romaji[i + 1] == "C")):
            out.append("っ")
            i += 1
            continue
        for size in (3, 2, 1):
            part = romaji[i:i + size]
            if part in KANA:
                out.append(KANA[part])
                i += size
                break
        else:
            return None
    return "".join(out)


def open_text(path):
    if path.endswith(".bz2"):
        return bz2.open(path, "rt", encoding="utf-8")
    return open(path, encoding="utf-8")


def first_reading(value):
    if not value:
        return ""
    kana = to_hiragana(value.split()[0])
    if kana is None:
        sys.exit("mkuktan: no kana for reading %r" % value.split()[0])
    return kana if len(kana) <= 5 else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--irg", required=True)
    ap.add_argument("--readings", required=True)
    ap.add_argument("--output", required=True)
    args = ap.parse_args()

    kanji = set()
    with open_text(args.irg) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3 or parts[1] != "kIRG_JSource" or not parts[2].startswith("J0-"):
                continue
            row = int(parts[2][3:5], 16) - 0x20
            if 16 <= row <= 84:
                kanji.add(int(parts[0][2:], 16))
    on, kun = {}, {}
    with open_text(args.readings) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                continue
            if parts[1] == "kJapaneseOn":
                on[int(parts[0][2:], 16)] = parts[2]
            elif parts[1] == "kJapaneseKun":
                kun[int(parts[0][2:], 16)] = parts[2]
    if len(kanji) != 6355:
        sys.exit("mkuktan: %d kanji in rows 16-84, expected 6355" % len(kanji))

    rows = []
    for cp in sorted(kanji):
        if cp in FIXED:
            first, second = FIXED[cp]
        else:
            k = first_reading(kun.get(cp, ""))
            first = first_reading(on.get(cp, "")) if cp in on else k
            second = k
        units = [cp] if cp < 0x10000 else [0xD800 + ((cp - 0x10000) >> 10), 0xDC00 + ((cp - 0x10000) & 0x3FF)]
        key = units[0] << 16 | (units[1] if len(units) > 1 else 0)
        rows.append((key, first, second))
    rows.sort()

    def units(text):
        u = [ord(ch) for ch in text] + [0] * (5 - len(text))
        return "{" + ", ".join("0x%04X" % x for x in u) + "}"

    with open(args.output, "w", encoding="utf-8", newline="\n") as out:
        out.write("// Generated by Frameworks/QEL/uktan/mkuktan.py from the Unihan database; do not edit.\n")
        out.write('#include "qeluktan.h"\n\n')
        out.write("const QUKTanRec m_UKTanTbl[] = {\n")
        for key, first, second in rows:
            out.write("    {0x%08Xu, %s, %s},\n" % (key, units(first), units(second)))
        out.write("};\n")
        out.write("const uint32_t m_UKTanTblMax = %d;\n" % len(rows))


if __name__ == "__main__":
    main()
