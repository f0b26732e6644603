#!/usr/bin/env python3
"""The emoji dictionaries' records from the CLDR Japanese annotations (Debian unicode-cldr-core).

  emoji.py --lemmas main.src.lemmas --output emoji.src [--cldr FOLDER] [--edict FILE]

Each emoji of the annotations (and of the derived annotations, without skin-tone variants)
is offered under the readings of its name and of its keywords: a keyword in kana is its own
reading, one in kanji takes EDICT's reading (its common entry first) or the main lexicon's.
A keyword that many emoji share (顔, 動物) stays out; the name always counts. Keywords whose
reading no lexicon gives are left out and counted. Output, one line each, tab-separated,
the emoji of a reading in the order they should be offered:
  rec <reading> <emoji> <name: 1 for a reading of the emoji's name>
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'waei'))
import edict  # noqa: E402

CLDR = '/usr/share/unicode/cldr/common'
MAX_SHARED = 12         # a keyword of more emoji than this is no reading of them
KANA = re.compile(r'^[\u3041-\u3096\u30A1-\u30FA\u30FC]+$')
SKIN = re.compile('[\U0001F3FB-\U0001F3FF]')


def annotations(folder):
    """[(emoji, name, keywords)] in file order: the annotations, then the derived ones."""
    out, seen = [], set()
    for sub in ('annotations', 'annotationsDerived'):
        path = os.path.join(folder, sub, 'ja.xml')
        if not os.path.exists(path):
            continue
        names, words, order = {}, {}, []
        for a in ET.parse(path).getroot().iter('annotation'):
            cp = a.get('cp')
            if not cp or SKIN.search(cp) or cp in seen:
                continue
            if cp not in names and cp not in words:
                order.append(cp)
            text = (a.text or '').strip()
            if a.get('type') == 'tts':
                names[cp] = text
            else:
                words[cp] = [w.strip() for w in text.split('|') if w.strip()]
        for cp in order:
            seen.add(cp)
            out.append((cp, names.get(cp, ''), words.get(cp, [])))
    return out


def reading_table(lemmas_path, edict_path):
    """written form -> reading, from EDICT (common entries first) and the main lexicon's
    words that do not conjugate."""
    table, common = {}, set()
    if os.path.exists(edict_path):
        for e in edict.entries(edict_path):
            if e.written not in table or (e.common and e.written not in common):
                table[e.written] = e.reading
                if e.common:
                    common.add(e.written)
    for lemma, forms in edict.read_lemmas(lemmas_path).items():
        if lemma in table:
            continue
        for (notation, key), codes in sorted(forms.items()):
            if notation == lemma and codes & {228, 211, 182, 212, 243, 244}:
                table[lemma] = key
                break
    return table


def build(args, log):
    emoji = annotations(args.cldr)
    readings = reading_table(args.lemmas, args.edict)
    shared = {}
    for cp, _, words in emoji:
        for w in words:
            shared[w] = shared.get(w, 0) + 1
    missing = set()

    def reading_of(word):
        if KANA.match(word):
            return edict.to_hiragana(word)
        r = readings.get(word)
        if r is None:
            missing.add(word)
        return r

    recs = {}  # reading -> [(not name, order, emoji)]
    for order, (cp, name, words) in enumerate(emoji):
        got = {}
        if name and reading_of(name):
            got[reading_of(name)] = 0
        for w in words:
            if shared[w] > MAX_SHARED or w == name:
                continue
            r = reading_of(w)
            if r and r not in got:
                got[r] = 1
        for r, rank in got.items():
            recs.setdefault(r, []).append((rank, order, cp))
    lines = []
    for r in sorted(recs):
        for rank, _, cp in sorted(recs[r]):
            lines.append('rec\t%s\t%s\t%d' % (r, cp, 1 - rank))
    tmp = args.output + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('\n'.join(lines) + '\n')
    os.replace(tmp, args.output)
    log('emoji: %d emoji, %d readings, %d records; %d keywords without a reading left out'
        % (len(emoji), len(recs), len(lines), len(missing)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--lemmas', required=True)
    ap.add_argument('--output', required=True)
    ap.add_argument('--cldr', default=CLDR)
    ap.add_argument('--edict', default=edict.EDICT)
    build(ap.parse_args(), lambda m: sys.stderr.write('emoji.py: %s\n' % m))


if __name__ == '__main__':
    main()
