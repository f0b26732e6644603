#!/usr/bin/env python3
"""Splits the everyday set once, by a fixed seed, into a tuning half and a checking half.

  python3 bench/everyday_split.py [--check]

Reads bench/everyday-set.tsv (register, reading, expected, reading agreement: `unidic` where
MeCab+UniDic gave the same reading, `hand` where the disagreement was judged, see
bench/reading_check.py) and writes, in the corpus format bench/conversion.sh scores (reading and
expected text, and a meta file beside it):
  bench/everyday-tuning.tsv    bench/everyday-corpus.tsv's sentences, then half of each register
  bench/everyday-checking.tsv  the other half of each register: never tuned on
--check writes nothing and fails when the committed halves differ from what the split gives.
"""
import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 'everyday-split:104'
HEADER = 'id\tsource\tpackage\tfile\treading\texpected\treading_agreement\tgenre'


def split():
    rows = [l.rstrip('\n').split('\t') for l in open(os.path.join(HERE, 'everyday-set.tsv'),
                                                     encoding='utf-8') if l.strip()]
    by_register = {}
    for reg, reading, expected, agreement in rows:
        by_register.setdefault(reg, []).append((reading, expected, agreement))
    rng = random.Random(SEED)
    tuning, checking = [], []
    for reg in sorted(by_register):
        lines = by_register[reg]
        order = list(range(len(lines)))
        rng.shuffle(order)
        half = set(order[:len(lines) // 2])
        for i, (reading, expected, agreement) in enumerate(lines):
            meta = [reg, '-', 'written for this set', reading, expected, agreement, reg]
            (tuning if i in half else checking).append(meta)
    base = os.path.join(HERE, 'everyday-corpus')
    old = [l.rstrip('\n').split('\t')[1:] for l in open(base + '.meta.tsv', encoding='utf-8')][1:]
    return {'tuning': old + tuning, 'checking': checking}


def files(name, metas):
    corpus = ''.join('%s\t%s\n' % (m[3], m[4]) for m in metas)
    meta = HEADER + '\n' + ''.join('%d\t%s\n' % (i, '\t'.join(m)) for i, m in enumerate(metas, 1))
    base = os.path.join(HERE, 'everyday-' + name)
    return {base + '.tsv': corpus, base + '.meta.tsv': meta}


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--check', action='store_true')
    a = ap.parse_args()
    out = {}
    for name, metas in split().items():
        out.update(files(name, metas))
    stale = []
    for path, text in out.items():
        if a.check:
            try:
                same = open(path, encoding='utf-8').read() == text
            except OSError:
                same = False
            if not same:
                stale.append(path)
        else:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
    if stale:
        sys.exit('everyday_split.py: not what the split gives: ' + ', '.join(stale))


if __name__ == '__main__':
    main()
