"""General-text word frequencies from libkkc-data's language model, as a signal for the order of
the main dictionary's records beside the corpus counts (which come mostly from software text
and put 空き before 好き, 送れる before 遅れる, 振る before 降る).

libkkc-data (GPL-3+) is never read by the build. `refresh-kkc.sh` reads the model's unigram
table once and keeps, for every (reading, notation) that is a record of our lexicon, the
model's value in data/maindic/kkc-counts.tsv, which is committed and ships with the model's
notice (data/ipadic/LICENSE-libkkc-data). The model's words are readings with notations
("ふ/降", "てんき/天気": verb stems as our records have them); each has a quantised cost, lower
for commoner words (47457 for a word seen once, the floor).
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
        agent.set_query('%s/%s' % (reading, notation))
        if trie.lookup(agent):
            at = agent.key_id() * _RECORD
            if at + 2 <= len(table):
                out[(reading, notation)] = struct.unpack_from('<H', table, at)[0]
    return out


def write(costs, path=COUNTS):
    tables.write(path, HEADER % FLOOR, ((reading, notation, c) for (reading, notation), c in sorted(costs.items())))


def read(path=COUNTS):
    """(reading, notation) -> nats of frequency above a word seen once (0 for those); empty when
    the table is missing."""
    return {(reading, notation): max(0, FLOOR - int(c)) / PER_NAT
            for reading, notation, c in tables.rows(path, 3)}
