#!/usr/bin/env python3
"""Sorts the wrong sentences of a conversion run into five error classes.

  python3 bench/conversion_errors.py CORPUS.tsv OURS.out [PEER.out] [--examples N]

Each differing stretch of a wrong sentence (a character diff against the expected text,
widened to whole katakana and kanji runs) gets one class; a sentence counts once for every
class among its stretches:
  compound   a word of two or more kanji came out split, partly in kana (操作 → 総さ, 可能 → かのう)
  function   kana the author wrote came out as a content word (ときは → と気は)
  loanword   the stretch holds katakana (フォント → フォンと)
  homophone  other kanji, katakana or kana for kanji (召喚 → 召還, 降る → フル, 会う → あう)
  numeral    a numeral with its counter, or a name with its honorific (三個, 花子さん)
  other      anything else (kanji the author did not write, punctuation)
With PEER.out, the counts are also given over the sentences the peer has right.
"""
import argparse
import collections
import difflib
import unicodedata

CLASSES = ('compound', 'function', 'loanword', 'homophone', 'numeral', 'other')
NUMERALS = set('一二三四五六七八九十百千万億何数幾')
COUNTERS = set('個時枚人回話本匹台度歳年月日分秒円番階件杯冊頭羽軒隻着足通点')
HONORIFICS = ('さん', 'くん', '君', '様', 'さま', 'ちゃん', '殿', '氏')


def norm(s):
    return unicodedata.normalize('NFKC', s).strip()


def is_hira(c):
    return '\u3041' <= c <= '\u309f'


def is_kata(c):
    return '\u30a1' <= c <= '\u30fa' or c == 'ー'


def is_kanji(c):
    return '\u3400' <= c <= '\u9fff' or c in '々〆ヶ'


def _widen(s, a, b):
    """a:b widened to whole katakana and kanji runs at both ends."""
    for test in (is_kata, is_kanji):
        if a < len(s) and test(s[a]) or a > 0 and test(s[a - 1]) and a == b:
            while a > 0 and test(s[a - 1]):
                a -= 1
        if b > 0 and test(s[b - 1]) or b < len(s) and test(s[b]) and a == b:
            while b < len(s) and test(s[b]):
                b += 1
    return a, b


def classify(exp, out, a1, a2, b1, b2):
    ea, eb = _widen(exp, a1, a2)
    oa, ob = _widen(out, b1, b2)
    e, o = exp[ea:eb], out[oa:ob]
    around = exp[max(0, ea - 1):eb + 1]
    after = exp[eb:eb + 3]
    if any(c in NUMERALS for c in around) and any(c in COUNTERS for c in exp[ea:eb + 2]) or \
            any(after.startswith(h) for h in HONORIFICS):
        return 'numeral'
    if any(is_kata(c) for c in e):
        return 'loanword'
    if e and all(is_hira(c) for c in e):
        return 'function'
    if any(is_kanji(c) for c in e):
        if sum(map(is_kanji, e)) >= 2 and sum(map(is_hira, o)) > sum(map(is_hira, e)):
            return 'compound'
        return 'homophone'
    return 'other'


def sentence_classes(exp, out):
    sm = difflib.SequenceMatcher(None, exp, out, autojunk=False)
    found = []
    for op, a1, a2, b1, b2 in sm.get_opcodes():
        if op != 'equal':
            c = classify(exp, out, a1, a2, b1, b2)
            if c not in found:
                found.append(c)
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('corpus')
    ap.add_argument('ours')
    ap.add_argument('peer', nargs='?')
    ap.add_argument('--examples', type=int, default=0, help='show this many sentences of each class')
    args = ap.parse_args()
    expected = [norm(line.rstrip('\n').split('\t')[1]) for line in open(args.corpus, encoding='utf-8') if line.strip()]
    ours = [norm(line.rstrip('\n').replace('|', '')) for line in open(args.ours, encoding='utf-8')]
    peer = [norm(line.rstrip('\n')) for line in open(args.peer, encoding='utf-8')] if args.peer else None
    if len(ours) != len(expected) or peer is not None and len(peer) != len(expected):
        raise SystemExit('conversion_errors: the outputs do not have one line per corpus line')
    total, peer_right = collections.Counter(), collections.Counter()
    examples = collections.defaultdict(list)
    wrong = wrong_peer_right = 0
    for i, exp in enumerate(expected):
        if ours[i] == exp:
            continue
        wrong += 1
        classes = sentence_classes(exp, ours[i])
        total.update(classes)
        if peer is not None and peer[i] == exp:
            wrong_peer_right += 1
            peer_right.update(classes)
        for c in classes:
            if len(examples[c]) < args.examples:
                examples[c].append('%s → %s' % (exp, ours[i]))
    head = '| class | wrong sentences (%d) |' % wrong
    rule = '|---|---:|'
    if peer is not None:
        head += ' of those the peer has right (%d) |' % wrong_peer_right
        rule += '---:|'
    print(head)
    print(rule)
    for c in CLASSES:
        row = '| %s | %d |' % (c, total[c])
        if peer is not None:
            row += ' %d |' % peer_right[c]
        print(row)
    for c in CLASSES:
        if examples[c]:
            print('\n%s:' % c)
            for e in examples[c]:
                print('  ' + e)


if __name__ == '__main__':
    main()
