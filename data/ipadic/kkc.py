"""General-text word frequencies from libkkc-data's language model, as a signal for the order of
the main dictionary's records beside the corpus counts (which come mostly from software text
and put 空き before 好き, 送れる before 遅れる, 振る before 降る), and the model's noun + case
particle + predicate trigrams as usage examples beside the corpus's (服を着る, 火を消す), and the
nouns its bigrams put before a person suffix (店員さん, 患者様).

libkkc-data (GPL-3+) is never read by the build. `refresh-kkc.sh` reads the model's unigram
table once and keeps, for every (reading, notation) that is a record of our lexicon, the
model's value in data/maindic/kkc-counts.tsv, its trigrams of a lexicon noun, a case
particle and a lexicon verb or adjective stem in data/maindic/kkc-collocations.tsv, and the
lexicon's common nouns its bigrams put before さん, くん, ちゃん or さま in
data/maindic/kkc-person-nouns.tsv; all are committed and ship with the model's notice
(data/ipadic/LICENSE-libkkc-data). The model's words are readings with notations ("ふ/降",
"てんき/天気": verb stems as our records have them); each has a quantised cost, lower for
commoner words (47457 for a word seen once, the floor).
"""
import os
import struct
import tables

HERE = os.path.dirname(os.path.abspath(__file__))
COUNTS = os.path.join(HERE, '..', 'maindic', 'kkc-counts.tsv')
MODEL = '/usr/lib/x86_64-linux-gnu/libkkc/models/sorted3'
HEADER = ('# reading\tnotation\tcost (libkkc-data 0.2.7 sorted3 unigram costs, lower = commoner, %d = seen once); '
          'see LICENSE-libkkc-data\n')
FLOOR = 47457
# The cost falls by about this much for each nat of a word's frequency (2 occurrences are
# 1518 below the floor, 4 are 3721 below).
PER_NAT = 2500
_RECORD = 6  # u16 cost, u16 back-off weight, u16 zero; one per key id of the index trie
# data.2gram: u32 word id, u32 id of the word before, u16 cost, u16 back-off weight; data.3gram:
# u32 word id, u32 index of the data.2gram record of the two words before it, u16 cost.
_BIGRAM, _TRIGRAM = 12, 10
COLLOCATIONS = os.path.join(HERE, '..', 'maindic', 'kkc-collocations.tsv')
COLLOCATION_HEADER = ('# noun reading\tnoun\tparticle\tpredicate stem reading\tpredicate stem\tcost (libkkc-data '
                      '0.2.7 sorted3 trigram costs, lower = likelier); see LICENSE-libkkc-data\n')
CASE_PARTICLES = ('が', 'を', 'に', 'で', 'から', 'と', 'より', 'へ', 'まで')
PERSON_NOUNS = os.path.join(HERE, '..', 'maindic', 'kkc-person-nouns.tsv')
PERSON_NOUN_HEADER = ('# noun reading\tnoun\tcost (libkkc-data 0.2.7 sorted3 bigram costs of the noun before a person '
                      'suffix, the lowest; lower = likelier); see LICENSE-libkkc-data\n')
# The person suffixes that follow a person noun (店員さん, 妹ちゃん, 患者様).
PERSON_SUFFIXES = ('さん/さん', 'くん/くん', 'くん/君', 'ちゃん/ちゃん', 'さま/様', 'さま/さま')
SAHEN_NOUNS = os.path.join(HERE, '..', 'maindic', 'kkc-sahen-nouns.tsv')
SAHEN_NOUN_HEADER = ('# noun reading\tnoun\tcost of し or する after it above its likeliest follower\'s (libkkc-data '
                     '0.2.7 sorted3 bigram costs; 0 = likeliest); see LICENSE-libkkc-data\n')
# する's forms as the model writes them after a noun (無理/し, 安定/する).
SAHEN_FOLLOWERS = ('し/し', 'する/する')


def derive(model, wanted):
    """(reading, notation) -> cost for the pairs in wanted that the model has."""
    import marisa  # Debian python3-marisa
    trie = marisa.Trie()
    trie.load(os.path.join(model, 'data.1gram.index'))
    with open(os.path.join(model, 'data.1gram'), 'rb') as fh:
        table = fh.read()
    agent = marisa.Agent()
    out = {}
    for reading, notation in wanted:
        for spelling in dict.fromkeys((notation, spelled_out(notation))):
            agent.set_query('%s/%s' % (reading, spelling))
            if trie.lookup(agent):
                at = agent.key_id() * _RECORD
                if at + 2 <= len(table):
                    out[(reading, notation)] = struct.unpack_from('<H', table, at)[0]
                break
    return out


def spelled_out(notation):
    """The notation with each 々 written as the kanji it repeats: the model has 佐佐木, never 佐々木."""
    out = []
    for ch in notation:
        out.append(out[-1] if ch == '々' and out else ch)
    return ''.join(out)


def write(costs, path=COUNTS):
    tables.write(path, HEADER % FLOOR, ((reading, notation, c) for (reading, notation), c in sorted(costs.items())))


def read(path=COUNTS):
    """(reading, notation) -> nats of frequency above a word seen once (0 for those); empty when
    the table is missing."""
    return {(reading, notation): max(0, FLOOR - int(c)) / PER_NAT
            for reading, notation, c in tables.rows(path, 3)}


def trigrams(bigram, trigram):
    """(first, second, third word id, cost) of every trigram of the model's two tables (bytes)."""
    pairs = len(bigram) // _BIGRAM
    for at in range(0, len(trigram) - _TRIGRAM + 1, _TRIGRAM):
        word, pair, cost = struct.unpack_from('<IIH', trigram, at)
        if pair < pairs:
            second, first = struct.unpack_from('<II', bigram, pair * _BIGRAM)
            yield first, second, word, cost


def derive_collocations(model, nouns, stems):
    """(noun reading, noun, particle, stem reading, stem, cost) of the model's trigrams of a noun
    in nouns, a case particle and a verb or adjective stem in stems (sets of (reading, notation))."""
    lookup, word, bigram = _names(model)
    particles = {lookup('%s/%s' % (p, p)): p for p in CASE_PARTICLES}
    particles.pop(None, None)
    with open(os.path.join(model, 'data.3gram'), 'rb') as fh:
        trigram = fh.read()
    out, names = set(), {}
    for first, second, third, cost in trigrams(bigram, trigram):
        if second not in particles:
            continue
        for i in (first, third):
            if i not in names:
                names[i] = word(i)
        noun, stem = names[first], names[third]
        if noun in nouns and stem in stems:
            out.add(noun + (particles[second],) + stem + (cost,))
    return sorted(out)


def _names(model):
    """The model's trie as (look up 'reading/notation' -> id or None, id -> (reading, notation))
    and its bigram table (bytes)."""
    import marisa  # Debian python3-marisa
    trie = marisa.Trie()
    trie.load(os.path.join(model, 'data.1gram.index'))
    agent = marisa.Agent()

    def lookup(s):
        agent.set_query(s)
        return agent.key_id() if trie.lookup(agent) else None

    def name(i):
        agent.set_query(i)
        trie.reverse_lookup(agent)
        reading, _, notation = agent.key_str().partition('/')
        return reading, notation
    with open(os.path.join(model, 'data.2gram'), 'rb') as fh:
        return lookup, name, fh.read()


def bigrams(bigram):
    """(word id, id of the word before, cost) of every record of the model's bigram table (bytes)."""
    for at in range(0, len(bigram) - _BIGRAM + 1, _BIGRAM):
        yield struct.unpack_from('<IIH', bigram, at)


def derive_person_nouns(model, nouns):
    """(noun reading, noun, cost) of the nouns in nouns (a set of (reading, notation)) that the
    model's bigrams put before a person suffix, with the lowest such cost."""
    lookup, name, bigram = _names(model)
    suffixes = {i for i in map(lookup, PERSON_SUFFIXES) if i is not None}
    best = {}
    for word, before, cost in bigrams(bigram):
        if word in suffixes and cost < best.get(before, 1 << 16):
            best[before] = cost
    named = ((name(i), cost) for i, cost in best.items())
    return sorted(n + (cost,) for n, cost in named if n in nouns)


def derive_sahen_nouns(model, nouns):
    """(noun reading, noun, gap) of the nouns in nouns (a set of (reading, notation)) that the
    model's bigrams put before し or する: gap is that bigram's lowest cost above the lowest of
    any word after the noun (0: し or する is its likeliest follower)."""
    lookup, name, bigram = _names(model)
    wanted = {i: n for i, n in ((lookup('%s/%s' % n), n) for n in nouns) if i is not None}
    sahen = {i for i in map(lookup, SAHEN_FOLLOWERS) if i is not None}
    best, best_sahen = {}, {}
    for word, before, cost in bigrams(bigram):
        if before in wanted:
            best[before] = min(best.get(before, cost), cost)
            if word in sahen:
                best_sahen[before] = min(best_sahen.get(before, cost), cost)
    return sorted(wanted[i] + (cost - best[i],) for i, cost in best_sahen.items())


def write_person_nouns(rows, path=PERSON_NOUNS):
    tables.write(path, PERSON_NOUN_HEADER, rows)


def read_person_nouns(path=PERSON_NOUNS):
    """The (reading, notation) of the nouns general text writes before a person suffix; empty
    when the table is missing."""
    return {(f[0], f[1]) for f in tables.rows(path, 3)}


def write_sahen_nouns(rows, path=SAHEN_NOUNS):
    tables.write(path, SAHEN_NOUN_HEADER, rows)


def read_sahen_nouns(path=SAHEN_NOUNS):
    """(reading, notation) -> gap of each row (derive_sahen_nouns); empty when the table is missing."""
    return {(f[0], f[1]): int(f[2]) for f in tables.rows(path, 3)}


def write_collocations(rows, path=COLLOCATIONS):
    tables.write(path, COLLOCATION_HEADER, rows)


def read_collocations(path=COLLOCATIONS):
    """(noun reading, noun, particle, stem reading, stem, cost) of each trigram; empty when the
    table is missing."""
    return [tuple(f[:5]) + (int(f[5]),) for f in tables.rows(path, 6)]
