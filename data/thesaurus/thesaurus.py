"""The thesaurus's headword records from Sudachi's synonym groups.

Every word of a group whose reading and part of speech a lexicon gives is a synonym entry
(type 1) of the other such words of its group; those a conversion can give (the main lexicon's
words and words in kana alone) are headwords, keyed by their record notation (the stem for
verbs and adjectives): a synonym is looked up by the notation of a converted clause. The
readings and parts of speech come, in this order, from the main lexicon, the rest of
NAIST-JDIC, UniDic's cost table, EDICT, and for a word written in katakana alone from its own
kana; what none of them gives is left out and counted.
Output (ruigigo.src, read by zv-mkthesaurus): the format of edict.write_records.

  thesaurus.py --synonyms synonyms.json --main main.src --output ruigigo.src [--unidic FILE] [--edict FILE]
"""
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'waei'))
import edict  # noqa: E402

KATAKANA = re.compile(r'^[\u30A1-\u30FA\u30FC]+$')
KANA = re.compile(r'^[\u3041-\u3096\u30A1-\u30FA\u30FB\u30FC]+$')  # what any reading converts to
# NAIST-JDIC's parts of speech that make a record without conjugation, and their codes.
NAIST_CODES = [(('名詞', 'サ変接続'), 211), (('名詞', '形容動詞語幹'), 182), (('名詞', '固有名詞', '人名'), 245),
               (('名詞', '固有名詞', '地域'), 244), (('名詞', '固有名詞'), 243), (('名詞', '一般'), 228),
               (('名詞', '副詞可能'), 228), (('副詞',), 212), (('感動詞',), 264)]
UNIDIC_CODES = {'N': 228, 'ADV': 212, 'INTJ': 264}
UNIDIC_COSTS = os.path.join(HERE, '..', 'maindic', 'unidic-costs.tsv')


def naist_words():
    """written form -> {(reading, code)} of NAIST-JDIC's words without conjugation."""
    sys.path.insert(0, os.path.join(HERE, '..', 'ipadic'))
    import ipadic
    out = {}
    for surface, reading, pos, ctype, _ in ipadic.read_naist():
        if ctype:
            continue
        for prefix, code in NAIST_CODES:
            if pos[:len(prefix)] == prefix:
                out.setdefault(surface, set()).add((edict.to_hiragana(reading), code))
                break
    return out


def unidic_words(path):
    out = {}
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            if line.startswith('#'):
                continue
            f = line.rstrip('\n').split('\t')
            if len(f) >= 3 and f[2] in UNIDIC_CODES:
                out.setdefault(f[1], set()).add((f[0], UNIDIC_CODES[f[2]]))
    return out


def edict_words(path):
    out = {}
    if not os.path.exists(path):
        return out
    for e in edict.entries(path):
        if e.senses and e.written not in out:
            form = edict.record_form(e.written, e.reading, e.senses[0].pos)
            if form:
                out[e.written] = {form}
    return out


def synonym_heads(groups, record_of):
    """Headwords and their synonym entries from the groups, and the number of words read.
    record_of(word) gives ((notation, key, codes), whether the main lexicon has it) or None;
    the headwords are the words a conversion gives: the main lexicon's and those in kana alone."""
    heads, words = {}, 0
    for g in groups:
        members, converted = [], set()
        for it in g['items']:
            if it.get('expandControl') == 2:
                continue
            words += 1
            found = record_of(it['midashi'])
            if found and found[0] not in members:
                members.append(found[0])
            if found and (found[1] or KANA.match(found[0][0])):
                converted.add(found[0])
        if len(members) < 2:
            continue
        for m in members:
            if m not in converted:
                continue
            entries = heads.setdefault(m, [])
            for e in members:
                syn = (1,) + e
                if e != m and syn not in entries and len(entries) < 255:
                    entries.append(syn)
    return heads, words


def build(args, log):
    lemmas = edict.read_lemmas(args.main + '.lemmas')
    naist = naist_words()
    unidic = unidic_words(getattr(args, 'unidic', None) or UNIDIC_COSTS)
    ed = edict_words(getattr(args, 'edict', None) or edict.EDICT)
    with open(args.synonyms, encoding='utf-8') as fh:
        groups = json.load(fh)

    kept = {'main lexicon': 0, 'NAIST-JDIC': 0, 'UniDic': 0, 'EDICT': 0, 'katakana': 0}
    out = {'Latin letters': 0, 'no lexicon': 0}

    def record_of(word):
        """(notation, key, codes) of the word's best-known record and whether the main lexicon
        has it, or None."""
        found = lemmas.get(word)
        if found:
            kept['main lexicon'] += 1
            (notation, key), codes = sorted(found.items())[0]
            return (notation, key, tuple(sorted(codes))), True
        for name, table in (('NAIST-JDIC', naist), ('UniDic', unidic)):
            if word in table:
                kept[name] += 1
                reading = sorted(table[word])[0][0]
                return (word, reading, tuple(sorted(c for r, c in table[word] if r == reading))), False
        if word in ed:
            kept['EDICT'] += 1
            notation, key, code = sorted(ed[word])[0]
            return (notation, key, (code,)), False
        if KATAKANA.match(word):
            kept['katakana'] += 1
            return (word, edict.to_hiragana(word), (228,)), False
        out['Latin letters' if word.isascii() else 'no lexicon'] += 1
        return None

    heads, words = synonym_heads(groups, record_of)
    edict.write_records(args.output, heads)
    log('thesaurus: %d groups, %d words; kept %d (%s); left out %d (%s); %d headwords'
        % (len(groups), words, sum(kept.values()), ', '.join('%s %d' % kv for kv in kept.items()),
           sum(out.values()), ', '.join('%s %d' % kv for kv in out.items()), len(heads)))


def main():
    import argparse
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--synonyms', required=True)
    ap.add_argument('--main', required=True)
    ap.add_argument('--output', required=True)
    ap.add_argument('--unidic', default=UNIDIC_COSTS)
    ap.add_argument('--edict', default=edict.EDICT)
    build(ap.parse_args(), lambda m: sys.stderr.write('thesaurus.py: %s\n' % m))


if __name__ == '__main__':
    main()
