#!/usr/bin/env python3
"""The main field dictionary's source: the hand-written fields.txt and the words EDICT tags
with a field, as main-dictionary word ids.

  fields.py --hand fields.txt --ids ids.tsv --output fields.src [--edict FILE] [--report FILE]

A word of EDICT whose senses carry a field tag (FIELDS below) gets that field for the records
the main dictionary's id registry holds for its notation and reading (the stem for verbs and
adjectives). When every sense of the word is of the field it is a strong sign of the field
(score STRONG, weight STRONG_WEIGHT); when only some are, a weak one. A word keeps at most
four fields, strongest first. The hand-written words of fields.txt come first and win.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'waei'))
import edict  # noqa: E402

# Field code, name, EDICT field tags. Codes 1001-1008 and 1168 are those of fields.txt.
FIELDS = [
    (1001, '情報', {'comp'}), (1002, '医療', {'med', 'anat', 'physiol'}), (1003, '法律', {'law'}),
    (1004, '経済', {'finc', 'econ', 'bus'}), (1005, 'スポーツ', {'sports', 'baseb', 'sumo', 'MA'}),
    (1006, '音楽', {'music'}), (1007, '料理', {'food'}), (1009, '数学', {'math'}), (1010, '物理', {'physics'}),
    (1011, '化学', {'chem'}), (1012, '生物', {'biol', 'bot', 'zool'}), (1013, '天文', {'astron'}),
    (1014, '地学', {'geol'}), (1015, '言語', {'ling'}), (1016, '仏教', {'Buddh'}),
    (1017, '宗教', {'Shinto', 'Christn'}), (1018, '軍事', {'mil'}), (1019, '相撲', {'sumo'}),
    (1020, '野球', {'baseb'}), (1021, '武道', {'MA'}), (1022, '麻雀', {'mahj'}), (1023, '花札', {'hanaf'}),
    (1024, '将棋', {'shogi'}), (1025, '建築', {'archit'}), (1026, '工学', {'engr'}),
]
STRONG, STRONG_WEIGHT = 3, 4    # every sense of the word is of the field
WEAK, WEAK_WEIGHT = 1, 2        # some are
MAX_FIELDS = 4


def read_ids(path):
    """(key, notation) -> [word id] of the main dictionary's registry."""
    out = {}
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            if line.startswith('#'):
                continue
            f = line.rstrip('\n').split('\t')
            out.setdefault((f[1], f[2]), []).append(0x01000000 | int(f[0], 16))
    return out


def read_hand(path):
    """The hand-written source's text and the (word id, field name or code) pairs it sets."""
    text, taken, names = open(path, encoding='utf-8').read(), set(), {}
    for line in text.splitlines():
        f = line.split('#')[0].split()
        if f[:1] == ['field']:
            names[f[2]] = int(f[1])
        elif f[:1] == ['word']:
            taken.add((int(f[1], 0) & ~0xF, names.get(f[4]) or int(f[4], 0)))
    return text, taken, names


def build(args, log):
    hand, taken, names = read_hand(args.hand)
    for code, name, _ in FIELDS:
        if names.get(name, code) != code:
            sys.exit('fields.py: %s is field %d in %s, not %d' % (name, names[name], args.hand, code))
    ids = read_ids(args.ids)
    by_tag = {}
    for code, _, tags in FIELDS:
        for t in tags:
            by_tag.setdefault(t, []).append(code)
    words = {}   # word id -> {code: (score, weight)}, plus its reading and notation
    text = {}
    matched = unmatched = 0
    for e in edict.entries(args.edict):
        senses = [s for s in e.senses if s.glosses]
        codes = {}
        for s in senses:
            for t in s.tags:
                for c in by_tag.get(t, ()):
                    codes[c] = codes.get(c, 0) + 1
        if not codes:
            continue
        form = edict.record_form(e.written, e.reading, senses[0].pos if senses else ())
        found = ids.get((form[1], form[0]), []) if form else []
        if not found:
            unmatched += 1
            continue
        matched += 1
        for wid in found:
            text[wid] = (form[1], form[0])
            mine = words.setdefault(wid, {})
            for c, n in codes.items():
                sw = (STRONG, STRONG_WEIGHT) if n == len(senses) else (WEAK, WEAK_WEIGHT)
                mine[c] = max(mine.get(c, (0, 0)), sw)
    out = [hand.rstrip('\n'), '', '# Generated from EDICT\'s field tags by fields.py.']
    for code, name, _ in FIELDS:
        if name not in names:
            out.append('field %d %s' % (code, name))
    counts = {code: 0 for code, _, _ in FIELDS}
    for wid in sorted(words):
        have = sum(1 for (w, _) in taken if w == wid)
        chosen = sorted(((-s, -w, c) for c, (s, w) in words[wid].items() if (wid, c) not in taken))
        for s, w, c in chosen[:max(0, MAX_FIELDS - have)]:
            out.append('word 0x%08X %s %s %d %d %d' % (wid, text[wid][0], text[wid][1], c, -s, -w))
            counts[c] += 1
    tmp = args.output + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('\n'.join(out) + '\n')
    os.replace(tmp, args.output)
    report = ['%d %s %d' % (code, name, counts[code]) for code, name, _ in FIELDS]
    if args.report:
        with open(args.report, 'w', encoding='utf-8') as fh:
            fh.write('# field code, name, words from EDICT (beside those of fields.txt)\n' + '\n'.join(report) + '\n')
    log('fields: %d EDICT words with a field tag found in the main dictionary, %d not; %d field entries '
        'for %d words: %s' % (matched, unmatched, sum(counts.values()), len(words), ', '.join(report)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--hand', required=True)
    ap.add_argument('--ids', required=True)
    ap.add_argument('--output', required=True)
    ap.add_argument('--edict', default=edict.EDICT)
    ap.add_argument('--report')
    build(ap.parse_args(), lambda m: sys.stderr.write('fields.py: %s\n' % m))


if __name__ == '__main__':
    main()
