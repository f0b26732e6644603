"""SKK-JISYO.L's candidate order as a homophone order for the main dictionary's records.

skkdic (GPL-2+) is never read by the build. `refresh-skk.sh` reads the dictionary once and
keeps, for every kanji spelling of an uninflecting word of our lexicon, its rank among the
key's candidates in data/maindic/skk-order.tsv, which is committed and ships with the
dictionary's notice (data/ipadic/LICENSE-skkdic). SKK lists a reading's candidates commonest
first, by hand (かてい: 家庭, 過程, 課程, 仮定). The entries with okurigana are left out: they
rank the stems of all verbs of one okurigana letter together (ふr: 振, 触, 降), and as an order of
our verb stems they made the conversion worse.
"""
import os

import ipadic
import tables

HERE = os.path.dirname(os.path.abspath(__file__))
ORDER = os.path.join(HERE, '..', 'maindic', 'skk-order.tsv')
SOURCE = '/usr/share/skk/SKK-JISYO.L'
HEADER = ('# reading\tnotation\trank among the kanji spellings that SKK-JISYO.L lists under the reading '
          '(1 = its first); see LICENSE-skkdic\n')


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


def derive(lines, wanted):
    """(key, notation) -> rank among the key's kanji spellings that SKK lists, for the
    (key, notation) pairs in wanted."""
    wanted = {w for w in wanted if any(ipadic.is_kanji(ch) for ch in w[1])}
    out = {}
    for key, cands in entries(lines):
        r = 0
        for c in cands:
            if (key, c) in wanted:
                r += 1
                out[(key, c)] = min(out.get((key, c), r), r)
    return out


def read_source(path=SOURCE):
    with open(path, encoding='euc_jis_2004', errors='replace') as fh:
        return fh.readlines()


def write(order, path=ORDER):
    tables.write(path, HEADER, ((reading, notation, r) for (reading, notation), r in sorted(order.items())))


def read(path=ORDER):
    """(reading, notation) -> rank (1 = first); empty when the table is missing."""
    out = {}
    for reading, notation, r in tables.rows(path, 3):
        if int(r) < 1:
            raise ValueError('skk-order: rank below 1 for %s %s' % (reading, notation))
        out[(reading, notation)] = int(r)
    return out
