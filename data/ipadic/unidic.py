"""UniDic costs as a frequency signal for the order of the main dictionary's records.

UniDic (Debian unidic-mecab, 1 GB) is never fetched by the build. `refresh-unidic.sh` reads its
lex_3_1.csv once and keeps, for every (lemma reading, lemma notation, word class) of our lexicon
that UniDic has, its costs in data/maindic/unidic-costs.tsv, which is committed and ships with
UniDic's notice (data/ipadic/LICENSE-unidic, the BSD-3-Clause option of its licence).
"""
import csv
import os

import ipadic
import tables

HERE = os.path.dirname(os.path.abspath(__file__))
COSTS = os.path.join(HERE, '..', 'maindic', 'unidic-costs.tsv')
HEADER = ('# reading\tnotation\tclass\tlemma cost\town cost\tkanji cost (lowest UniDic 3.1.1 word costs, lex_3_1.csv); '
          'see LICENSE-unidic\n')

# lex_3_1.csv columns
_COST, _LFORM, _LEMMA, _ORTH_BASE, _KANA_BASE = 3, 10, 11, 14, 25
# UniDic's part of speech -> the coarse class our codes map to (word_class below)
_POS = {'名詞': 'N', '代名詞': 'N', '形状詞': 'N', '動詞': 'V', '形容詞': 'A', '副詞': 'ADV', '連体詞': 'ADN',
        '接続詞': 'CONJ', '感動詞': 'INTJ', '接頭辞': 'PRE', '接尾辞': 'SUF'}


def word_class(code):
    """The coarse class of a part-of-speech code, to match a lemma with UniDic's."""
    if 269 <= code <= 272:
        return 'SUF'
    if 266 <= code <= 268:
        return 'PRE'
    if code <= 176:
        return 'V'
    if code in (177, 178, 179, 180, 181, 203, 289):
        return 'A'
    if code in (212, 219, 259):
        return 'ADV'
    return {260: 'ADN', 261: 'ADN', 262: 'CONJ', 263: 'CONJ', 264: 'INTJ', 265: 'INTJ'}.get(code, 'N')


def _katakana(s):
    return all(0x30A1 <= ord(c) <= 0x30FA or c == 'ー' for c in s)


def _kana(s):
    return all(0x3041 <= ord(c) <= 0x30FA or c == 'ー' for c in s)


def derive(lex_path, wanted):
    """(reading, notation, class) -> (lemma cost, own cost, kanji cost), for the triples in wanted.

    A lemma's cost is the lowest over its spellings but the katakana ones, whose costs UniDic
    sets far too low (トキ -3093, 時 2822); the own cost orders the spellings of one lemma, the
    kanji cost is the lowest of its spellings with a kanji."""
    own, lemmas_of, lemma_cost, kanji_cost = {}, {}, {}, {}
    with open(lex_path, encoding='utf-8', newline='') as fh:
        # Quoted fields hold commas (accent types "2,0", a comma's own row): read as CSV.
        for f in csv.reader(fh):
            if len(f) <= _KANA_BASE:
                continue
            try:
                c = int(f[_COST])
            except ValueError:
                continue
            # Names have their reading as lemma: their spellings are words of their own (the
            # whole row is the lemma).
            name = _katakana(f[_LEMMA])
            lemma = tuple(f) if name else (f[_LFORM], f[_LEMMA], f[4], f[5])
            if not _katakana(f[_ORTH_BASE]) or name:
                if lemma not in lemma_cost or c < lemma_cost[lemma]:
                    lemma_cost[lemma] = c
            if not _kana(f[_ORTH_BASE]):
                if lemma not in kanji_cost or c < kanji_cost[lemma]:
                    kanji_cost[lemma] = c
            cls = _POS.get(f[4])
            if cls is None:
                continue
            pair = (ipadic.kata_to_hira(f[_KANA_BASE]), f[_ORTH_BASE], cls)
            if pair not in wanted:
                continue
            if pair not in own or c < own[pair]:
                own[pair] = c
            lemmas_of.setdefault(pair, set()).add(lemma)
    out = {}
    for pair, c in own.items():
        lc = [lemma_cost[lm] for lm in lemmas_of[pair] if lm in lemma_cost]
        kc = [kanji_cost[lm] for lm in lemmas_of[pair] if lm in kanji_cost]
        out[pair] = (min(lc) if lc else c, c, min(kc) if kc else c)
    return out


def write(path, costs):
    tables.write(path, HEADER, (k + v for k, v in sorted(costs.items())))


def read(path=COSTS):
    return {(f[0], f[1], f[2]): (int(f[3]), int(f[4]), int(f[5])) for f in tables.rows(path, 6)}
