#!/usr/bin/env python3
"""Second reader for a written corpus: compares each sentence's hand reading with the one MeCab
and UniDic give (the `kana` feature: particles は and へ stay as written) and lists the lines that
differ, for a judgement on each.

  python3 bench/reading_check.py FILE.tsv [--dic /var/lib/mecab/dic/unidic] [--agreement OUT]

FILE.tsv holds reading and expected text in its last two columns (a corpus file, or the everyday
set's register, reading, expected[, agreement]). Prints `line<TAB>ours<TAB>unidic<TAB>text` for
each disagreement and a count; --agreement writes, a line per input line, `unidic` where the two
readings agree and `hand` where they do not. Needs `mecab` and `unidic-mecab` (Debian).
"""
import argparse
import csv
import subprocess
import sys

KANA = 20  # UniDic's orthographic kana form


def hira(s):
    return ''.join(chr(ord(c) - 0x60) if '\u30a1' <= c <= '\u30f6' else c for c in s)


def unidic_readings(texts, dic):
    out = subprocess.run(['mecab', '-d', dic], input='\n'.join(texts) + '\n', text=True,
                         capture_output=True, check=True).stdout
    readings, cur = [], []
    for line in out.split('\n'):
        if line == 'EOS':
            readings.append(''.join(cur))
            cur = []
            continue
        if not line:
            continue
        surface, _, feats = line.partition('\t')
        f = next(csv.reader([feats]))  # quoted fields hold commas
        # Unknown words and symbols carry no kana: they stay as written.
        cur.append(hira(f[KANA]) if len(f) > KANA and f[KANA] and f[KANA] != '*' else hira(surface))
    return readings


def norm(s):
    return s.replace('ー', '').replace('う', '').replace('お', '')


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('file')
    ap.add_argument('--dic', default='/var/lib/mecab/dic/unidic')
    ap.add_argument('--agreement', metavar='OUT')
    a = ap.parse_args()
    rows = [l.rstrip('\n').split('\t') for l in open(a.file, encoding='utf-8') if l.strip()]
    rows = [(r[-3], r[-2]) if len(r) >= 4 else (r[-2], r[-1]) for r in rows]
    theirs = unidic_readings([t for _, t in rows], a.dic)
    if len(theirs) != len(rows):
        sys.exit('reading_check.py: mecab gave %d analyses for %d lines' % (len(theirs), len(rows)))
    agree = []
    for n, ((ours, text), uni) in enumerate(zip(rows, theirs), 1):
        agree.append('unidic' if ours == uni else 'hand')
        if ours != uni:
            # A long vowel UniDic spells out (こーひー / こうひい) is marked, not hidden.
            kind = 'vowel' if norm(ours) == norm(uni) else 'differs'
            print('%d\t%s\t%s\t%s\t%s' % (n, kind, ours, uni, text))
    print('%d of %d readings differ from MeCab+UniDic' % (agree.count('hand'), len(rows)),
          file=sys.stderr)
    if a.agreement:
        with open(a.agreement, 'w', encoding='utf-8') as f:
            f.write('\n'.join(agree) + '\n')


if __name__ == '__main__':
    main()
