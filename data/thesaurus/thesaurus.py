"""The thesaurus's headword records from Sudachi's synonym groups.

Every word of a group whose reading and part of speech the main lexicon gives becomes a
headword (keyed by its record notation: the stem for verbs and adjectives) with the other
such words of its group as synonym entries (type 1). Words the lexicon lacks are left out
and counted. Output (thesaurus.src, read by zv-mkthesaurus), one line each:
  head <notation> <reading> <codes,>        a headword; its entries follow
  syn <notation> <reading> <codes,>
"""
import json
import os


def build(args, log):
    lemmas = {}
    with open(args.main + '.lemmas', encoding='utf-8') as fh:
        for line in fh:
            lemma, key, notation, code = line.rstrip('\n').split('\t')
            lemmas.setdefault(lemma, {}).setdefault((notation, key), set()).add(int(code))
    with open(args.synonyms, encoding='utf-8') as fh:
        groups = json.load(fh)
    heads, words, missing, used = {}, 0, 0, 0
    for g in groups:
        members = []
        for it in g['items']:
            if it.get('expandControl') == 2:
                continue
            words += 1
            found = lemmas.get(it['midashi'])
            if not found:
                missing += 1
                continue
            # The lemma's best-known record: the first by notation, reading.
            (notation, key), codes = sorted(found.items())[0]
            members.append((notation, key, tuple(sorted(codes))))
        uniq = []
        for m in members:
            if m not in uniq:
                uniq.append(m)
        if len(uniq) < 2:
            continue
        for m in uniq:
            entries = [x for x in uniq if x != m][:255]
            heads.setdefault(m, [])
            for e in entries:
                if e not in heads[m] and len(heads[m]) < 255:
                    heads[m].append(e)
            used += 1
    out = []
    for (notation, key, codes) in sorted(heads):
        out.append('head %s %s %s' % (notation, key, ','.join(str(c) for c in codes)))
        for (n, k, cs) in heads[(notation, key, codes)]:
            out.append('syn %s %s %s' % (n, k, ','.join(str(c) for c in cs)))
    tmp = args.output + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as fh:
        fh.write('\n'.join(out) + '\n')
    os.replace(tmp, args.output)
    log('thesaurus: %d groups, %d words, %d left out (no reading or part of speech in the main lexicon), '
        '%d headwords' % (len(groups), words, missing, len(heads)))
