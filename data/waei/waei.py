#!/usr/bin/env python3
"""The Japanese-English dictionary's records from EDICT, with names from ENAMDICT.

  waei.py --lemmas main.src.lemmas --output waei.src [--edict FILE] [--enamdict FILE]

A headword is the record notation a word gets in the main dictionary (the stem of a verb or
adjective), with its reading and parts of speech: the main lexicon's when it holds the word,
else, for EDICT's common words (P), those its tags give; other words the main lexicon lacks
are left out (a clause's notation is made of the main dictionary's words). A word EDICT does
not mark common is kept only when the counted text or libkkc's model writes it (--written):
the main lexicon holds far more words than the dictionary's index takes. Its entries are the English glosses of its senses (type 1,
noun code: the converter re-inflects the clause's ending onto them). People's names of the
main lexicon also get their romanised form from ENAMDICT. Obsolete, archaic, slang and vulgar
senses are left out, and so are phrases, proverbs and glosses longer than a candidate shows.
Output: the source zv-mkthesaurus --kind waei reads (format in edict.write_records).
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edict  # noqa: E402

ENGLISH_CODE = 228          # an English entry is a noun
MAX_ENTRIES = 8             # entries a headword keeps
MAX_GLOSS = 40              # characters of a gloss
SKIP_TAGS = {'arch', 'obs', 'obsc', 'sl', 'derog', 'vulg', 'X', 'rare', 'proverb', 'yoji', 'id'}
PERSON_CODES = {245, 246, 247, 248, 249}
NAME_TYPES = {'s', 'g', 'f', 'm', 'u'}   # people's names (places come from EDICT)
_PAREN = re.compile(r'\s*\([^()]*\)')


def clean_gloss(text, verb):
    g = _PAREN.sub('', text).strip()
    if verb and g.startswith('to '):
        g = g[3:]
    if not g or len(g) > MAX_GLOSS or not g.isascii() or ';' in g:
        return None
    return g


def read_written(paths):
    """The notations the given count tables hold (reading, notation first), or None."""
    if not paths:
        return None
    seen = set()
    for path in paths:
        with open(path, encoding='utf-8') as f:
            for line in f:
                if line.startswith('#'):
                    continue
                fields = line.rstrip('\n').split('\t')
                if len(fields) >= 2 and '+' not in fields[1]:
                    seen.add(fields[1])
    return seen


def build(args, log):
    lemmas = edict.read_lemmas(args.lemmas)
    seen = read_written(args.written)
    heads = {}
    sources = {'main lexicon': 0, 'EDICT tags': 0, 'no part of speech': 0, 'uncommon, not in the main lexicon': 0,
               'uncommon, written nowhere': 0}

    def head_of(written, reading, pos, common):
        found = [(n, k, tuple(sorted(cs))) for (n, k), cs in sorted(lemmas.get(written, {}).items())
                 if reading.startswith(k)]
        if found and not common and seen is not None and written not in seen:
            sources['uncommon, written nowhere'] += 1
            return []
        if found:
            sources['main lexicon'] += 1
            return found
        if not common:
            sources['uncommon, not in the main lexicon'] += 1
            return []
        form = edict.record_form(written, reading, pos)
        if form is None:
            sources['no part of speech'] += 1
            return []
        sources['EDICT tags'] += 1
        return [(form[0], form[1], (form[2],))]

    def add(head, text):
        entries = heads.setdefault(head, [])
        if len(entries) >= MAX_ENTRIES or any(e[1].lower() == text.lower() for e in entries):
            return
        entries.append((1, text, head[1], (ENGLISH_CODE,)))

    words = 0
    for e in edict.entries(args.edict):
        if len(e.written) > 32 or not e.senses:
            continue
        pos = e.senses[0].pos
        if 'exp' in pos and not any(p in edict.NOUN_CODES for p in pos):
            continue
        words += 1
        glosses = []
        for s in e.senses:
            if s.tags & SKIP_TAGS:
                continue
            verb = any(p.startswith('v') for p in s.pos)
            glosses += [g for g in (clean_gloss(t, verb) for t in s.glosses) if g]
        if not glosses:
            continue
        for head in head_of(e.written, e.reading, pos, e.common):
            for g in glosses:
                add(head, g)

    # Names: a person's name of the main lexicon gets ENAMDICT's romanisation of it.
    names = 0
    for e in edict.entries(args.enamdict, edict.NAME_TYPES):
        if not e.senses or not set(e.senses[0].pos) & NAME_TYPES:
            continue
        for (notation, key), codes in lemmas.get(e.written, {}).items():
            if key != e.reading or not codes & PERSON_CODES:
                continue
            g = clean_gloss(e.senses[0].glosses[0], False) if e.senses[0].glosses else None
            if g:
                before = len(heads.get((notation, key, tuple(sorted(codes))), []))
                add((notation, key, tuple(sorted(codes))), g)
                names += len(heads[(notation, key, tuple(sorted(codes)))]) - before
    edict.write_records(args.output, heads)
    log('waei: %d EDICT words; headwords by %s; %d names from ENAMDICT; %d headwords, %d entries'
        % (words, ', '.join('%s %d' % kv for kv in sources.items()), names, len(heads),
           sum(len(v) for v in heads.values())))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--lemmas', required=True)
    ap.add_argument('--output', required=True)
    ap.add_argument('--edict', default=edict.EDICT)
    ap.add_argument('--enamdict', default=edict.ENAMDICT)
    ap.add_argument('--written', action='append', default=[],
                    help='a count table (reading, notation, ...): an uncommon word must be in one')
    args = ap.parse_args()
    build(args, lambda m: sys.stderr.write('waei.py: %s\n' % m))


if __name__ == '__main__':
    main()
