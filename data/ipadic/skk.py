"""SKK-JISYO.L's candidate order as a homophone order for the main dictionary's records.

skkdic (GPL-2+) is never read by the build. `refresh-skk.sh` reads the dictionary once and
keeps, for every kanji spelling that is a record of our lexicon, its rank among the key's
candidates in data/maindic/skk-order.tsv, which is committed and ships with the dictionary's
notice (data/ipadic/LICENSE-skkdic). SKK lists a reading's candidates commonest first, by hand
(かてい: 家庭, 過程, 課程, 仮定). Entries with okurigana ("おくr /送/贈/遅/") stand for the
verb and adjective records whose key and notation give that stem and okurigana: 送 and 遅れ.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ORDER = os.path.join(HERE, '..', 'maindic', 'skk-order.tsv')
SOURCE = '/usr/share/skk/SKK-JISYO.L'
HEADER = ('# reading\tnotation\tstem (1: a verb or adjective stem, ranked by the entries with okurigana)\t'
          'rank among the kanji spellings that SKK-JISYO.L lists (1 = its first); see LICENSE-skkdic\n')

# The okurigana letter of a kana, as SKK spells a key (ち and っ are t, じ is j, ふ is h).
_ROWS = {
    'あいうえお': '', 'かきくけこ': 'k', 'がぎぐげご': 'g', 'さしすせそ': 's', 'ざずぜぞ': 'z', 'じ': 'j',
    'たちつてとっ': 't', 'だぢづでど': 'd', 'なにぬねのん': 'n', 'はひふへほ': 'h', 'ばびぶべぼ': 'b',
    'ぱぴぷぺぽ': 'p', 'まみむめも': 'm', 'やゆよ': 'y', 'らりるれろ': 'r', 'わを': 'w',
}
_VOWEL = dict(zip('あいうえお', 'aiueo'))
LETTER = {}
for _kana, _letter in _ROWS.items():
    for _ch in _kana:
        LETTER[_ch] = _letter or _VOWEL[_ch]

# The okurigana letters of a stem record that has no kana of its own (書 of 書く: k), by its
# first part-of-speech code; ワ行 verbs are keyed both ways (かu, かw).
_CODE_LETTERS = {1: 'k', 9: 'k', 17: 'k', 25: 'g', 33: 's', 41: 't', 49: 'n', 57: 'b', 65: 'm', 73: 'r',
                 81: 'r', 93: 'r', 105: 'uw', 113: 'uw', 122: 'h', 130: 'r', 136: 'r', 140: 'r', 141: 's',
                 147: 's', 158: 'z', 163: 'z', 177: 'i', 178: 'i', 179: 'i', 180: 'i', 181: 'i'}


def _kanji(ch):
    return 0x3400 <= ord(ch) <= 0x9FFF or 0xF900 <= ord(ch) <= 0xFAFF


def entries(lines):
    """(SKK key, candidates in order) of each entry line; annotations and Lisp candidates left out."""
    for line in lines:
        if line.startswith(';') or ' /' not in line:
            continue
        key, rest = line.rstrip('\n').split(' /', 1)
        cands = []
        for c in rest.split('/'):
            c = c.split(';', 1)[0]
            if c and not c.startswith('(') and c not in cands:
                cands.append(c)
        if cands:
            yield key, cands


def skk_keys(key, notation, code):
    """The SKK keys and candidate under which a verb or adjective stem is listed: the stem without the kana the key and
    notation end with, plus the okurigana's letter (遅れ/おくれ: おくr 遅; 書/か of 書く: かk 書)."""
    if 168 <= code <= 176:  # する and 来る, split by kana
        return []
    t = 0
    while t < len(key) - 1 and t < len(notation) - 1 and key[-1 - t] == notation[-1 - t]:
        t += 1
    if t:
        letter = LETTER.get(key[-t])
        return [(key[:-t] + letter, notation[:-t])] if letter else []
    return [(key + letter, notation) for letter in _CODE_LETTERS.get(code, '')]


def derive(lines, wanted):
    """(key, notation, stem) -> rank among the key's kanji spellings that SKK lists, for the
    records in wanted ((key, notation, part-of-speech code) triples); stem is 1 for the ranks of
    verb and adjective stems (entries with okurigana), 0 for the other words'. A candidate with
    okurigana is the record of the shortest key it can be: おくr's 送 is 送る (送), not 送れる."""
    by_skk = {}
    for key, notation, code in sorted(wanted):
        if not any(_kanji(ch) for ch in notation):
            continue
        if code <= 181:
            for sk in skk_keys(key, notation, code):
                by_skk.setdefault(sk, set()).add((key, notation, 1))
        else:
            by_skk.setdefault((key, notation), set()).add((key, notation, 0))
    out = {}
    for skk_key, cands in entries(lines):
        ranks = {}
        for c in cands:
            recs = by_skk.get((skk_key, c), ())
            if not recs:
                continue
            shortest = min(len(r[0]) for r in recs)
            for key, notation, stem in sorted(recs):
                if len(key) != shortest:
                    continue
                of_key = ranks.setdefault((key, stem), {})
                if notation not in of_key:
                    of_key[notation] = len(of_key) + 1
        for (key, stem), by_notation in ranks.items():
            for notation, r in by_notation.items():
                k = (key, notation, stem)
                out[k] = min(out.get(k, r), r)
    return out


def read_source(path=SOURCE):
    with open(path, encoding='euc_jis_2004', errors='replace') as fh:
        return fh.readlines()


def write(order, path=ORDER):
    with open(path + '.tmp', 'w', encoding='utf-8', newline='\n') as fh:
        fh.write(HEADER)
        for (reading, notation, stem), r in sorted(order.items()):
            fh.write('%s\t%s\t%d\t%d\n' % (reading, notation, stem, r))
    os.replace(path + '.tmp', path)


def read(path=ORDER):
    """(reading, notation, stem) -> rank (1 = first); empty when the table is missing."""
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            if line.startswith('#'):
                continue
            reading, notation, stem, r = line.rstrip('\n').split('\t')
            if int(r) < 1 or stem not in ('0', '1'):
                raise ValueError('skk-order: bad row for %s %s' % (reading, notation))
            out[(reading, notation, int(stem))] = int(r)
    return out
