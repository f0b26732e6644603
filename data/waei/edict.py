"""EDICT and ENAMDICT as Debian packages them (one written form and one reading a line, EUC-JP).

  entries(path) -> Entry for each line:
    written   the written form (the reading itself for kana-only words)
    reading   the reading in hiragana (katakana turned to hiragana)
    senses    [Sense]: pos (tuple of tags such as 'n', 'v5k', 'adj-i'), tags (domain and usage
              tags such as 'comp', 'uk', 'arch'), glosses (English, in order)
    common    the entry's (P) mark
"""
import re

EDICT = '/usr/share/edict/edict'
ENAMDICT = '/usr/share/edict/enamdict'

# Part-of-speech tags of EDICT (the JMdict entities' short names).
POS = {
    'adj-f', 'adj-i', 'adj-ix', 'adj-kari', 'adj-ku', 'adj-na', 'adj-nari', 'adj-no', 'adj-pn', 'adj-shiku',
    'adj-t', 'adv', 'adv-to', 'aux', 'aux-adj', 'aux-v', 'conj', 'cop', 'cop-da', 'ctr', 'exp', 'int', 'iv', 'n',
    'n-adv', 'n-pr', 'n-pref', 'n-suf', 'n-t', 'num', 'pn', 'pref', 'prt', 'suf', 'unc', 'v-unspec', 'v1', 'v1-s',
    'v2a-s', 'v4h', 'v4r', 'v5aru', 'v5b', 'v5g', 'v5k', 'v5k-s', 'v5m', 'v5n', 'v5r', 'v5r-i', 'v5s', 'v5t',
    'v5u', 'v5u-s', 'v5uru', 'vi', 'vk', 'vn', 'vr', 'vs', 'vs-c', 'vs-i', 'vs-s', 'vt', 'vz',
}
# ENAMDICT's name types.
NAME_TYPES = {'s', 'p', 'u', 'g', 'f', 'm', 'h', 'pr', 'c', 'o', 'st', 'wk', 'company', 'person', 'place', 'unclass',
              'given', 'fem', 'masc', 'surname', 'station', 'product', 'organization', 'work'}

_LINE = re.compile(r'^(\S+) (?:\[(\S+)\] )?/(.*)/$')
_GROUP = re.compile(r'^\(([^()]*)\)\s*')


class Sense:
    __slots__ = ('pos', 'tags', 'glosses')

    def __init__(self, pos):
        self.pos = pos
        self.tags = set()
        self.glosses = []


class Entry:
    __slots__ = ('written', 'reading', 'senses', 'common')

    def __init__(self, written, reading, senses, common):
        self.written, self.reading, self.senses, self.common = written, reading, senses, common


def to_hiragana(s):
    return ''.join(chr(ord(c) - 0x60) if 'ァ' <= c <= 'ヶ' else c for c in s)


def parse_line(line, kinds=POS):
    """The Entry of one line, or None for the header and malformed lines."""
    m = _LINE.match(line.rstrip('\n'))
    if not m or m.group(1).startswith('\u3000'):
        return None
    written, reading = m.group(1), m.group(2) or m.group(1)
    senses, common, pos = [], False, ()
    for item in m.group(3).split('/'):
        if item == '(P)':
            common = True
            continue
        if not item or item.startswith('EntL'):
            continue
        tags, text = [], item
        while True:
            g = _GROUP.match(text)
            if not g:
                break
            tags.append(g.group(1))
            text = text[g.end():]
        new = not senses
        sense_tags = set()
        for t in tags:
            parts = t.split(',')
            if t.isdigit():
                new = True
            elif all(p in kinds for p in parts):
                pos = tuple(parts)
                new = new or bool(senses and senses[-1].glosses)
            else:
                sense_tags.update(parts)
        if new or not senses:
            senses.append(Sense(pos))
        senses[-1].tags |= sense_tags
        if text.strip():
            senses[-1].glosses.append(text.strip())
    return Entry(written, to_hiragana(reading), senses, common)


def entries(path=EDICT, kinds=POS):
    with open(path, encoding='euc_jp', errors='replace') as fh:
        for line in fh:
            e = parse_line(line, kinds)
            if e is not None:
                yield e


# Conjugation codes of the engine's grammar by EDICT verb tag (the main dictionary's codes).
VERB_CODES = {'v5k': 1, 'v5k-s': 17, 'v5g': 25, 'v5s': 33, 'v5t': 41, 'v5n': 49, 'v5b': 57, 'v5m': 65,
              'v5r': 73, 'v5r-i': 73, 'v5aru': 93, 'v5u': 105, 'v5u-s': 113, 'v1': 130}
NOUN_CODES = {'n': 228, 'n-adv': 228, 'n-t': 228, 'adj-no': 228, 'n-pr': 228, 'vs': 211, 'adj-na': 182,
              'adv': 212, 'adv-to': 212, 'int': 264, 'conj': 262}
_I_ROW = set('いきしちにひみりぎじぢびぴ')


def record_form(written, reading, pos):
    """(notation, key, code) of the record a word of these tags gets (the stem for verbs and
    adjectives), or None when no tag gives one."""
    for p in pos:
        if p in VERB_CODES or p in ('vs-s', 'vz', 'adj-i'):
            cut = {'vs-s': 2, 'vz': 2}.get(p, 1)
            if len(written) <= cut or len(reading) <= cut or written[-cut:] != reading[-cut:]:
                continue
            if p == 'adj-i':
                if written[-1] != 'い':
                    continue
                code = 178 if reading[-2] in _I_ROW else 177
            else:
                code = VERB_CODES.get(p, {'vs-s': 141, 'vz': 158}.get(p))
            return written[:-cut], reading[:-cut], code
    codes = [NOUN_CODES[p] for p in pos if p in NOUN_CODES]
    if not codes:
        return None
    # A サ変 or 形動 noun is that, not a plain noun too.
    for first in (211, 182):
        if first in codes:
            return written, reading, first
    return written, reading, codes[0]


def read_lemmas(path):
    """The main lexicon's lemmas: written form -> {(notation, key): {codes}}."""
    lemmas = {}
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            lemma, key, notation, code = line.rstrip('\n').split('\t')
            lemmas.setdefault(lemma, {}).setdefault((notation, key), set()).add(int(code))
    return lemmas


def write_records(path, heads):
    """The synonym-dictionary source: heads maps (notation, key, codes) to entries
    (type, notation, key, codes), written sorted, tab-separated:
      head <notation> <reading> <codes,>
      syn <type> <notation> <reading> <codes,>
    """
    import os
    out = []
    for (notation, key, codes) in sorted(heads):
        out.append('head\t%s\t%s\t%s' % (notation, key, ','.join(str(c) for c in codes)))
        for (t, n, k, cs) in heads[(notation, key, codes)]:
            out.append('syn\t%d\t%s\t%s\t%s' % (t, n, k, ','.join(str(c) for c in cs)))
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('\n'.join(out) + '\n')
    os.replace(tmp, path)
